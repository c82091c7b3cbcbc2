// Charset labels and the conversion of labelled text to Shift_JIS. UTF-8 goes through glibc's
// code page 932 converter (which also takes the Unicode forms Apple and others use for 〜, −, ‖);
// the Japanese encodings use the table-free converters.

#include "protocols/Charset.h"

#include "protocols/JapaneseCodes.h"
#include "runtime/ByteString.h"

#include <algorithm>
#include <cerrno>
#include <iconv.h>
#include <string>

namespace {

constexpr char kGeta[] = "\x81\xAC"; // 〓
constexpr int kIconvChunk = 4096;    // output bytes per iconv call

struct Label {
    const char* name;
    MailCharset charset;
};
constexpr Label kLabels[] = {
    {"ISO-2022-JP", MailCharset::Iso2022Jp}, {"Shift_JIS", MailCharset::ShiftJis},
    {"ShiftJIS", MailCharset::ShiftJis},     {"Shift-JIS", MailCharset::ShiftJis},
    {"CP932", MailCharset::ShiftJis},        {"Windows-31J", MailCharset::ShiftJis},
    {"x-sjis", MailCharset::ShiftJis},       {"EUC-JP", MailCharset::EucJp},
    {"UTF-8", MailCharset::Utf8},            {"UTF8", MailCharset::Utf8},
};

// Bytes to step over for a sequence iconv refused at `in`: the whole sequence when its
// continuation bytes are there (a character with no code page 932 form, or one cut short by the
// end of the text), else the one bad byte.
std::size_t RefusedSequenceLength(const unsigned char* in, std::size_t left)
{
    const unsigned char lead = in[0];
    const std::size_t expected = lead >= 0xF0 && lead <= 0xF4 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC2 ? 2 : 1;
    const std::size_t count = lead > 0xF4 ? 1 : std::min(expected, left);
    for (std::size_t i = 1; i < count; ++i) {
        if ((in[i] & 0xC0) != 0x80) {
            return 1;
        }
    }
    return count;
}

class Utf8Converter {
public:
    Utf8Converter() : m_cd(iconv_open("CP932", "UTF-8")) {}
    ~Utf8Converter()
    {
        if (Usable()) {
            iconv_close(m_cd);
        }
    }
    Utf8Converter(const Utf8Converter&) = delete;
    Utf8Converter& operator=(const Utf8Converter&) = delete;

    // Converts all of in to out; without a converter every non-ASCII sequence becomes "〓".
    void Convert(const unsigned char* in, std::size_t left, std::string& out)
    {
        char chunk[kIconvChunk];
        while (left > 0) {
            if (!Usable()) {
                if (in[0] < 0x80) {
                    out += static_cast<char>(*in++);
                    --left;
                } else {
                    Refuse(in, left, out);
                }
                continue;
            }
            char* inPtr = reinterpret_cast<char*>(const_cast<unsigned char*>(in));
            char* outPtr = chunk;
            std::size_t outLeft = sizeof chunk;
            const std::size_t rc = iconv(m_cd, &inPtr, &left, &outPtr, &outLeft);
            const int error = errno;
            out.append(chunk, static_cast<std::size_t>(outPtr - chunk));
            in = reinterpret_cast<const unsigned char*>(inPtr);
            if (rc == static_cast<std::size_t>(-1) && error != E2BIG) {
                // EILSEQ (no code page 932 form, or malformed) or EINVAL (cut short at the end).
                Refuse(in, left, out);
                iconv(m_cd, nullptr, nullptr, nullptr, nullptr);
            }
        }
    }

private:
    bool Usable() const { return m_cd != reinterpret_cast<iconv_t>(-1); }

    static void Refuse(const unsigned char*& in, std::size_t& left, std::string& out)
    {
        const std::size_t skip = RefusedSequenceLength(in, left);
        in += skip;
        left -= skip;
        out += kGeta;
    }

    iconv_t m_cd;
};

} // namespace

MailCharset CharsetOfLabel(const char* label)
{
    for (const Label& l : kLabels) {
        if (StrCompareNoCase(label, l.name) == 0) {
            return l.charset;
        }
    }
    return MailCharset::Other;
}

CStr Utf8ToSjis(const char* bytes, int length)
{
    if (bytes == nullptr || length <= 0) {
        return CStr();
    }
    const auto* in = reinterpret_cast<const unsigned char*>(bytes);
    std::size_t left = static_cast<std::size_t>(length);
    if (left >= 3 && in[0] == 0xEF && in[1] == 0xBB && in[2] == 0xBF) {
        in += 3;
        left -= 3;
    }
    std::string out;
    out.reserve(left);
    Utf8Converter().Convert(in, left, out);
    return CStr(out.data(), static_cast<int>(out.size()));
}

CStr CharsetToSjis(MailCharset charset, const char* bytes, int length)
{
    switch (charset) {
    case MailCharset::Iso2022Jp:
        return JisToSjis(bytes, length);
    case MailCharset::EucJp:
        return EucToSjis(bytes, length);
    case MailCharset::Utf8:
        return Utf8ToSjis(bytes, length);
    case MailCharset::ShiftJis:
    case MailCharset::Other:
        break;
    }
    return bytes != nullptr && length > 0 ? CStr(bytes, length) : CStr();
}
