/*
 * Builds the text a client sends when it logs in with an access token, and turns the server's
 * refusal into a short printable line; it does no I/O and keeps no state between calls.
 * ChooseBearerMechanism comes first, and its result should go to both BearerClientMessage and
 * BearerErrorAnswer, because login.mechanism is not consulted here. If the login fails,
 * BearerFailureText joins the final line with the decoded challenge.
 */
#include "protocols/BearerAuth.h"

#include "protocols/Base64.h"
#include "runtime/AsciiText.h"

#include <vector>

namespace {

constexpr char kSeparator = '\x01';

std::string Base64Of(std::string_view bytes)
{
    // The size includes a NUL that the encoder does not write, so the resize trims to the returned
    // count: 4 bytes give a buffer of 9 and a text of 8.
    std::string out(static_cast<std::size_t>(Base64EncodedSize(static_cast<int>(bytes.size()))), '\0');
    out.resize(static_cast<std::size_t>(Base64Encode(out.data(), bytes.data(), static_cast<int>(bytes.size()))));
    return out;
}

std::string Printable(std::string_view text)
{
    std::string out;
    for (const char c : text) {
        if (c == '\r' || c == '\n') {
            continue;
        }
        out += c >= 0x20 && c <= 0x7E ? c : '?';
    }
    return out;
}

bool Offers(std::string_view offered, std::string_view name)
{
    while (!offered.empty()) {
        const std::size_t space = offered.find(' ');
        const std::string_view word = offered.substr(0, space);
        // The length test turns the prefix comparison into a whole-word match, so "XOAUTH2X" does
        // not count as "XOAUTH2". Doubled spaces yield an empty word, which matches nothing.
        if (word.size() == name.size() && StartsWithAsciiNoCase(word, name)) {
            return true;
        }
        if (space == std::string_view::npos) {
            break;
        }
        offered.remove_prefix(space + 1);
    }
    return false;
}

} // namespace

const char* BearerMechanismName(BearerMechanism mechanism)
{
    return mechanism == BearerMechanism::XOAuth2 ? "XOAUTH2" : "OAUTHBEARER";
}

std::optional<BearerMechanism> ChooseBearerMechanism(BearerMechanism preferred, std::string_view offered)
{
    const BearerMechanism other =
        preferred == BearerMechanism::XOAuth2 ? BearerMechanism::OAuthBearer : BearerMechanism::XOAuth2;
    for (const BearerMechanism mechanism : {preferred, other}) {
        if (Offers(offered, BearerMechanismName(mechanism))) {
            return mechanism;
        }
    }
    return std::nullopt;
}

std::string BearerClientMessage(BearerMechanism mechanism, const BearerLogin& login, std::string_view host, int port)
{
    std::string message;
    if (mechanism == BearerMechanism::XOAuth2) {
        message = "user=" + login.account + kSeparator + "auth=Bearer " + login.token + kSeparator + kSeparator;
    } else {
        // The GS2 header names the account (",", "=" escaped as RFC 5801 asks), then key=value pairs.
        std::string account;
        // Escaping in one pass keeps the "=" of an inserted "=2C" from being escaped again:
        // "a,b=c" becomes "a=2Cb=3Dc".
        for (const char c : login.account) {
            account += c == ',' ? std::string("=2C") : c == '=' ? std::string("=3D") : std::string(1, c);
        }
        message = "n,a=" + account + "," + kSeparator + "host=" + std::string(host) + kSeparator +
                  "port=" + std::to_string(port) + kSeparator + "auth=Bearer " + login.token + kSeparator + kSeparator;
    }
    return Base64Of(message);
}

const char* BearerErrorAnswer(BearerMechanism mechanism)
{
    return mechanism == BearerMechanism::XOAuth2 ? "" : "AQ==";
}

std::string BearerFailureText(std::string_view finalLine, std::string_view challengeBase64)
{
    std::string text = Printable(finalLine);
    if (!challengeBase64.empty()) {
        std::vector<char> decoded(challengeBase64.size() + 1, '\0');
        // Length 0 makes Base64Decode read up to a NUL, which a string_view need not have; the
        // copy supplies one.
        const std::string challenge(challengeBase64);
        const int length = Base64Decode(decoded.data(), challenge.c_str(), 0);
        text += ' ';
        text += Printable(std::string_view(decoded.data(), static_cast<std::size_t>(length)));
    }
    const std::size_t first = text.find_first_not_of(' ');
    text = first == std::string::npos ? std::string() : text.substr(first);
    // The cut comes last, so it covers both parts, and it cannot split a character because
    // Printable left only single-byte ones.
    return text.substr(0, kBearerFailureTextBytes);
}
