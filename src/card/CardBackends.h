#pragma once
// The card backends by the name memora.conf gives them in [card] backend: "pcsc" (a CCID reader
// through pcsc-lite), "rcs380" (Sony's RC-S380 over USB) or "sim" (the simulated reader that
// memora-card drives, its state file in the var directory).

#include "card/CardBackend.h"

#include <memory>
#include <string>

// The backend of that name; null for an empty or unknown name (start-up shows
// CardBackendErrorText and ends).
[[nodiscard]] std::unique_ptr<ICardBackend> MakeCardBackend(const std::string& name, const std::string& varDir);

// The start-up error for a name MakeCardBackend refuses, in Japanese and English (UTF-8).
[[nodiscard]] std::string CardBackendErrorText(const std::string& name);
