/*
 * Converts texts between code page 932 and UTF-8 with two iconv converters, one for each
 * direction, opened once and kept for the object's lifetime. Plain ASCII is copied without them;
 * all other text goes through one shared loop, which refuses bad input on the way to the server
 * and may substitute characters on the way back. A converter carries state between calls, so one
 * object must not be used by two threads at once.
 */
#include "store/MdbServerText_p.h"

#include <cerrno>

namespace {

const iconv_t kNoConverter = reinterpret_cast<iconv_t>(-1);
constexpr std::string_view kGeta = "\x81\xAC";  // 〓

bool IsAscii(std::string_view text)
{
    // Looking for high bytes is enough for both encodings: the second byte of a code page 932
    // character may lie below 0x80, but its first never does.
    for (const char c : text) {
        if (static_cast<unsigned char>(c) >= 0x80) {
            return false;
        }
    }
    return true;
}

// Length of the UTF-8 sequence a lead byte starts; 0 for no lead byte.
std::size_t Utf8Length(unsigned char lead)
{
    return lead < 0x80 ? 1 : (lead >> 5) == 0x6 ? 2 : (lead >> 4) == 0xE ? 3 : (lead >> 3) == 0x1E ? 4 : 0;
}

// Converts all of `text`; unmappable input is replaced when `substitute`, else refused.
bool Convert(iconv_t converter, std::string_view text, std::string& out, bool substitute)
{
    out.clear();
    if (converter == kNoConverter) {
        return false;
    }
    // Puts the converter back to its initial state, since an earlier text may have failed halfway.
    iconv(converter, nullptr, nullptr, nullptr, nullptr);
    char* in = const_cast<char*>(text.data());
    std::size_t inLeft = text.size();
    char buffer[1024];
    while (inLeft > 0) {
        char* to = buffer;
        std::size_t toLeft = sizeof buffer;
        const std::size_t done = iconv(converter, &in, &inLeft, &to, &toLeft);
        out.append(buffer, static_cast<std::size_t>(to - buffer));
        // E2BIG only means that the 1024-byte buffer is full. Its content has been appended and
        // `in` has moved on, so the next round continues from there.
        if (done != static_cast<std::size_t>(-1) || errno == E2BIG) {
            continue;
        }
        const std::size_t length = Utf8Length(static_cast<unsigned char>(*in));
        // Only EILSEQ can be replaced. A sequence cut off at the end of the text gives EINVAL and
        // is refused, as is a byte that starts no UTF-8 sequence, because there is no telling how
        // much to skip.
        if (!substitute || errno != EILSEQ || length == 0 || length > inLeft) {
            return false;
        }
        out.append(kGeta);
        in += length;
        inLeft -= length;
    }
    return true;
}

}  // namespace

CMdbServerText::CMdbServerText()
    : m_toServer(iconv_open("UTF-8", "CP932")), m_fromServer(iconv_open("CP932", "UTF-8"))
{
}

CMdbServerText::~CMdbServerText()
{
    for (const iconv_t converter : {m_toServer, m_fromServer}) {
        // iconv_open answers -1 when it does not know the encoding. Such a converter must not be
        // closed; Convert refuses its texts, while ASCII still passes.
        if (converter != kNoConverter) {
            iconv_close(converter);
        }
    }
}

bool CMdbServerText::ToServer(std::string_view text, std::string& out)
{
    if (IsAscii(text)) {
        out.assign(text);
        return true;
    }
    return Convert(m_toServer, text, out, false);
}

bool CMdbServerText::FromServer(std::string_view text, std::string& out)
{
    if (IsAscii(text)) {
        out.assign(text);
        return true;
    }
    return Convert(m_fromServer, text, out, true);
}
