#pragma once
// Key handling for store files. Deriving the key from the password costs about 29 ms with
// SQLCipher 3.4.1 (PBKDF2 on every open), while opening with the raw 256-bit key costs about
// 0.19 ms; a worker request opens a connection every second. So each (password, file salt) pair is
// derived once per process, the way SQLCipher derives it, and later opens hand over the raw key.
// Internal to the store library.

#include <array>
#include <cstdint>
#include <optional>
#include <string>

using MdbSalt = std::array<std::uint8_t, 16>;

// True when the password is itself a raw key as SQLCipher writes one, x'<64 or 96 hex digits>':
// SQLCipher then uses it as the key without deriving anything, and so do we.
bool IsRawKeyText(const std::string& password);

enum class MdbSaltRead { Ok, Missing, Unreadable, TooShort };

// The salt SQLCipher keeps in the first 16 bytes of the file.
MdbSaltRead ReadMdbSalt(const std::string& path, MdbSalt& salt);

// The key text that opened a file with this password and salt before (normally the raw key
// "x'<64 hex>'"), or nullopt when none is remembered yet.
std::optional<std::string> RememberedKeyText(const std::string& password, const MdbSalt& salt);

// Derives the raw key text the way SQLCipher derives it from a passphrase (PBKDF2-HMAC-SHA1,
// 64000 rounds, 32 bytes); empty on failure.
std::string DeriveRawKey(const std::string& password, const MdbSalt& salt);

// Records that `keyText` opened a file with this password and salt.
void RememberKeyText(const std::string& password, const MdbSalt& salt, const std::string& keyText);
