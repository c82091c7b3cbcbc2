// The JIS X 0208 row/cell arithmetic and the converters built on it. Each converter walks its
// input once and writes one output buffer; bench_japanese compares them with glibc iconv.

#include "protocols/JapaneseCodes.h"

#include <cstring>
#include <string>
#include <utility>

namespace {

constexpr char kToTwoByte[] = "\x1B$B";
constexpr char kToOneByte[] = "\x1B(B";
constexpr int kEscapeLength = 3;
constexpr unsigned char kEsc = 0x1B;
constexpr int kDelete = 0x7F; // the first byte that no 7-bit message text carries

// "〓" (geta mark), written for a character with no 7-bit JIS form.
constexpr int kGetaSjis = 0x81AC;

// Sequences that switch the reading mode of ISO-2022-JP text.
struct Escape {
    const char* bytes;
    int length;
    bool twoByte;
};
constexpr Escape kEscapes[] = {
    {"\x1B$B", 3, true},
    {"\x1B$@", 3, true},
    {"\x1B&@\x1B$B", 6, true},
    {"\x1B$(D", 4, true},
    {"\x1B(B", 3, false},
    {"\x1B(J", 3, false},
};

// Half-width katakana 0xA1-0xDF have no JIS X 0208 form; code page 50220 writes their full-width
// counterparts, one for one (a voiced mark stays a separate ゛ or ゜).
constexpr int kFirstHalfWidth = 0xA1;
constexpr int kLastHalfWidth = 0xDF;
constexpr unsigned short kFullWidthOfHalfWidth[kLastHalfWidth - kFirstHalfWidth + 1] = {
    0x8142, 0x8175, 0x8176, 0x8141, 0x8145, 0x8392, 0x8340, 0x8342, // ｡｢｣､･ｦｧｨ
    0x8344, 0x8346, 0x8348, 0x8383, 0x8385, 0x8387, 0x8362, 0x815B, // ｩｪｫｬｭｮｯｰ
    0x8341, 0x8343, 0x8345, 0x8347, 0x8349, 0x834A, 0x834C, 0x834E, // ｱｲｳｴｵｶｷｸ
    0x8350, 0x8352, 0x8354, 0x8356, 0x8358, 0x835A, 0x835C, 0x835E, // ｹｺｻｼｽｾｿﾀ
    0x8360, 0x8363, 0x8365, 0x8367, 0x8369, 0x836A, 0x836B, 0x836C, // ﾁﾂﾃﾄﾅﾆﾇﾈ
    0x836D, 0x836E, 0x8371, 0x8374, 0x8377, 0x837A, 0x837D, 0x837E, // ﾉﾊﾋﾌﾍﾎﾏﾐ
    0x8380, 0x8381, 0x8382, 0x8384, 0x8386, 0x8388, 0x8389, 0x838A, // ﾑﾒﾓﾔﾕﾖﾗﾘ
    0x838B, 0x838C, 0x838D, 0x838F, 0x8393, 0x814A, 0x814B,         // ﾙﾚﾛﾜﾝﾞﾟ
};

// Code page 932 places 188 codes behind each lead byte: trails 0x40-0x7E and 0x80-0xFC.
constexpr int kCodesPerLead = 188;
constexpr bool IsTrail(int s2) { return s2 >= 0x40 && s2 <= 0xFC && s2 != 0x7F; }
constexpr int TrailIndex(int s2) { return s2 - 0x40 - (s2 > 0x7F ? 1 : 0); }
constexpr int CodeAt(int firstLead, int index)
{
    const int trail = index % kCodesPerLead;
    return ((firstLead + index / kCodesPerLead) << 8) | (trail + 0x40 + (trail >= 0x3F ? 1 : 0));
}

// The IBM extensions (FA40-FC4B) all have duplicates in code page 932 with a 7-bit JIS form: the
// kanji and four symbols in the NEC-selected rows (ED40-EEFC), the rest in NEC row 13 or in JIS
// X 0208. Code page 50220 writes these duplicates. The IBM kanji and their NEC-selected twins
// come in the same order, so the kanji map by position.
constexpr int kIbmFirstLead = 0xFA;
constexpr int kNecSelectedFirstLead = 0xED;
constexpr int kIbmSmallRomanCount = 10;                  // ⅰ-ⅹ FA40-FA49 -> EEEF-EEF8
constexpr int kNecSmallRomanIndex = kCodesPerLead + TrailIndex(0xEF);
constexpr int kIbmRomanCount = 10;                       // Ⅰ-Ⅹ FA4A-FA53 -> 8754-875D (row 13)
constexpr int kNecRomanCode = 0x8754;
constexpr int kIbmSymbolFirst = kIbmSmallRomanCount + kIbmRomanCount;
constexpr int kIbmSymbols[] = {0x81CA, 0xEEFA, 0xEEFB, 0xEEFC, 0x878A, 0x8782, 0x8784, 0x81E6}; // ￢￤＇＂㈱№℡∵
constexpr int kIbmKanjiFirst = kIbmSymbolFirst + static_cast<int>(sizeof kIbmSymbols / sizeof kIbmSymbols[0]);
constexpr int kIbmKanjiCount = 360;                      // FA5C-FC4B -> ED40-EEEC

// The NEC-selected or NEC row-13 duplicate of an IBM extension code, or 0 when there is none.
int NecDuplicateOfIbm(int s1, int s2)
{
    if (!IsTrail(s2)) {
        return 0;
    }
    const int index = (s1 - kIbmFirstLead) * kCodesPerLead + TrailIndex(s2);
    if (index < kIbmSmallRomanCount) {
        return CodeAt(kNecSelectedFirstLead, kNecSmallRomanIndex + index);
    }
    if (index < kIbmSymbolFirst) {
        return kNecRomanCode + index - kIbmSmallRomanCount;
    }
    if (index < kIbmKanjiFirst) {
        return kIbmSymbols[index - kIbmSymbolFirst];
    }
    if (index < kIbmKanjiFirst + kIbmKanjiCount) {
        return CodeAt(kNecSelectedFirstLead, index - kIbmKanjiFirst);
    }
    return 0;
}

// The result of a converter that never writes more bytes than it reads, written straight into
// the CStr it returns (no second copy of a large body).
class BoundedOutput {
public:
    explicit BoundedOutput(int bound) : m_end(m_text.GetBuffer(bound)) {}
    void Put(int byte) { *m_end++ = static_cast<char>(byte); }
    CStr Finish()
    {
        *m_end = '\0';
        return std::move(m_text);
    }

private:
    CStr m_text;
    char* m_end;
};

void PutJisAsSjis(int j1, int j2, BoundedOutput& out)
{
    const int a = j1 - 0x21;
    const int half = a / 2;
    const int lead = half < 31 ? half + 0x81 : half + 0xC1;
    int trail = (a & 1) == 0 ? j2 + 0x1F : j2 + 0x7E;
    if (trail >= 0x7F && trail <= 0x9D) {
        ++trail;
    }
    out.Put(lead);
    out.Put(trail);
}

void SjisToJisPair(int s1, int s2, int& j1, int& j2)
{
    j1 = s1 <= 0x9F ? 2 * (s1 - 0x71) + 1 : 2 * (s1 - 0xB1) + 1;
    const int trail = s2 > 0x7F ? s2 - 1 : s2;
    if (trail >= 0x9E) {
        ++j1;
        j2 = trail - 0x7D;
    } else {
        j2 = trail - 0x1F;
    }
}

bool IsSevenBitJis(int j) { return j >= 0x21 && j <= 0x7E; }

// Writes ISO-2022-JP: the escape before each run, and back to one-byte mode at the end.
class JisWriter {
public:
    explicit JisWriter(std::string& out) : m_out(out) {}

    void OneByte(char c)
    {
        if (m_twoByte || m_first) {
            m_out.append(kToOneByte, kEscapeLength);
            m_twoByte = false;
        }
        m_first = false;
        m_out += c;
    }

    // A Shift_JIS code as its JIS pair, or as "〓" when it has no 7-bit JIS form.
    void TwoByte(int code)
    {
        int j1 = 0;
        int j2 = 0;
        SjisToJisPair(code >> 8, code & 0xFF, j1, j2);
        if (code == 0 || !IsTrail(code & 0xFF) || !IsSevenBitJis(j1) || !IsSevenBitJis(j2)) {
            SjisToJisPair(kGetaSjis >> 8, kGetaSjis & 0xFF, j1, j2);
        }
        if (!m_twoByte) {
            m_out.append(kToTwoByte, kEscapeLength);
            m_twoByte = true;
        }
        m_first = false;
        m_out += static_cast<char>(j1);
        m_out += static_cast<char>(j2);
    }

    void Finish()
    {
        if (m_twoByte) {
            m_out.append(kToOneByte, kEscapeLength);
        }
    }

private:
    std::string& m_out;
    bool m_twoByte = false;
    bool m_first = true;
};

// The mode a recognised escape sequence at `at` sets, with its length; 0 when none starts there.
int MatchEscape(const unsigned char* in, int at, int length, bool& twoByte)
{
    for (const Escape& e : kEscapes) {
        if (length - at >= e.length && std::memcmp(in + at, e.bytes, static_cast<std::size_t>(e.length)) == 0) {
            twoByte = e.twoByte;
            return e.length;
        }
    }
    return 0;
}

} // namespace

CStr ToJis(const char* bytes, int length)
{
    if (bytes == nullptr || length <= 0) {
        return CStr();
    }
    if (static_cast<unsigned char>(bytes[0]) == kEsc) {
        return CStr(bytes, length);
    }
    const auto* in = reinterpret_cast<const unsigned char*>(bytes);
    std::string out;
    out.reserve(static_cast<std::size_t>(length) + length / 2 + 2 * kEscapeLength);
    JisWriter writer(out);
    for (int i = 0; i < length; ++i) {
        const int c = in[i];
        if (CStr::IsLeadByte(static_cast<unsigned char>(c)) && i + 1 < length) {
            const int s2 = in[++i];
            const bool ibm = c >= kIbmFirstLead;
            writer.TwoByte(ibm ? NecDuplicateOfIbm(c, s2) : (c << 8) | s2);
        } else if (c < kDelete) {
            writer.OneByte(static_cast<char>(c));
        } else if (c >= kFirstHalfWidth && c <= kLastHalfWidth) {
            writer.TwoByte(kFullWidthOfHalfWidth[c - kFirstHalfWidth]);
        } else {
            writer.TwoByte(kGetaSjis);
        }
    }
    writer.Finish();
    return CStr(out.data(), static_cast<int>(out.size()));
}

CStr JisToSjis(const char* bytes, int length)
{
    if (bytes == nullptr || length <= 0) {
        return CStr();
    }
    const auto* in = reinterpret_cast<const unsigned char*>(bytes);
    BoundedOutput out(length);
    bool twoByte = false;
    int i = 0;
    while (i < length) {
        if (in[i] == kEsc) {
            const int consumed = MatchEscape(in, i, length, twoByte);
            if (consumed > 0) {
                i += consumed;
                continue;
            }
        }
        // A lone byte before an escape or at the end cannot form a pair and is copied.
        if (twoByte && i + 1 < length && in[i + 1] != kEsc) {
            PutJisAsSjis(in[i], in[i + 1], out);
            i += 2;
        } else {
            out.Put(in[i]);
            ++i;
        }
    }
    return out.Finish();
}

CStr EucToSjis(const char* bytes, int length)
{
    if (bytes == nullptr || length <= 0) {
        return CStr();
    }
    constexpr unsigned char kSingleShift2 = 0x8E;
    const auto* in = reinterpret_cast<const unsigned char*>(bytes);
    BoundedOutput out(length);
    int i = 0;
    while (i < length) {
        const int c = in[i];
        const bool hasNext = i + 1 < length;
        if (c == kSingleShift2 && hasNext) {
            out.Put(in[i + 1]);
            i += 2;
        } else if (c >= 0xA1 && c <= 0xFE && hasNext) {
            PutJisAsSjis(c & 0x7F, in[i + 1] & 0x7F, out);
            i += 2;
        } else {
            out.Put(c);
            ++i;
        }
    }
    return out.Finish();
}

TextCode DetectCode(const char* bytes, int length)
{
    if (bytes == nullptr || length <= 0) {
        return TextCode::ShiftJis;
    }
    const auto* in = reinterpret_cast<const unsigned char*>(bytes);
    bool highSeen = false;
    for (int i = 0; i < length; ++i) {
        const int c = in[i];
        if (c == 0 && i % 2 == 0) {
            return TextCode::TwoByteNul;
        }
        if (c == kEsc) {
            return TextCode::Iso2022Jp;
        }
        if (c < 0x80) {
            continue;
        }
        highSeen = true;
        if (c >= 0x81 && c <= 0x9F && c != 0x8E) {
            return TextCode::ShiftJis;
        }
        if (c == 0x8E || (c >= 0xE0 && c <= 0xFC)) {
            if (++i < length && in[i] >= 0x7E) {
                return TextCode::ShiftJis;
            }
        } else if (c >= 0xA1 && c <= 0xDF) {
            if (++i < length && in[i] >= 0xA0 && in[i] <= 0xFE) {
                return TextCode::EucJp;
            }
        }
    }
    return highSeen ? TextCode::Undecided : TextCode::ShiftJis;
}
