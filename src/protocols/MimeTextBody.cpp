// Taking the text of a received mail: the last text/plain leaf that decodes to usable text.

#include "protocols/Base64.h"
#include "protocols/Charset.h"
#include "protocols/JapaneseCodes.h"
#include "protocols/MimeLeaves_p.h"
#include "protocols/MimeMessage.h"
#include "protocols/MimeParameter_p.h"
#include "protocols/QuotedPrintable.h"
#include "runtime/ByteString.h"

#include <cstring>
#include <string>
#include <string_view>
#include <utility>

namespace {

constexpr std::string_view kWhiteSpace = " \t\r\n";

// First value of a field, or the empty text when the field is absent.
CStr FirstValue(const CMimeMessage& part, const char* name)
{
    const CStrList* values = part.Lookup(name);
    return values != nullptr ? *values->GetAt(0) : CStr();
}

// The part's body text after its transfer encoding, up to the first NUL. Undecoded text is not
// copied: `view` then points into the part's body.
struct BodyText {
    CStr decoded;
    std::string_view view;
};

BodyText DecodedBody(const CMimeMessage& part, std::string_view body)
{
    const char* bytes = body.data();
    const int length = static_cast<int>(body.size());
    BodyText text;
    if (bytes == nullptr || length <= 0) {
        return text;
    }
    const CStr encoding = FirstValue(part, "Content-Transfer-Encoding");
    const std::string name(TrimmedOf(std::string_view(encoding.GetText(), static_cast<std::size_t>(encoding.GetLength())), kWhiteSpace));
    if (StrCompareNoCase(name.c_str(), "base64") == 0) {
        // The area comes zero-filled, so the decoded text ends at its first NUL.
        Base64Decode(text.decoded.GetBuffer(length), bytes, length);
    } else if (StrCompareNoCase(name.c_str(), "quoted-printable") == 0) {
        text.decoded = QpDecode(CStr(bytes, length));
    } else {
        text.view = std::string_view(bytes, strnlen(bytes, static_cast<std::size_t>(length)));
        return text;
    }
    text.view = std::string_view(text.decoded.GetText(), static_cast<std::size_t>(text.decoded.GetLength()));
    return text;
}

// The part's text in Shift_JIS, or false when the part gives no usable text.
bool PartText(const CMimeMessage& part, std::string_view partBody, CStr& result)
{
    const CStrList* types = part.Lookup("Content-Type");
    if (types == nullptr) {
        return false;
    }
    CStr lower(*types->GetAt(0));
    lower.MakeLower();
    const std::string type = std::string(TrimmedOf(std::string_view(lower.GetText(), static_cast<std::size_t>(lower.GetLength())), " ")) + ";";
    const std::string label(ParameterOf(type, type, "charset="));
    if (type.find("text/plain;") == std::string::npos) {
        return false;
    }
    const BodyText body = DecodedBody(part, partBody);
    const MailCharset charset = CharsetOfLabel(label.c_str());
    CStr text = CharsetToSjis(charset, body.view.data(), static_cast<int>(body.view.size()));
    if (charset == MailCharset::Other) {
        result = std::move(text);
        return true;
    }
    if (charset == MailCharset::Iso2022Jp) {
        // Some senders label EUC-JP text as ISO-2022-JP; text that cannot be told apart is skipped.
        const TextCode code = DetectCode(text.GetText(), text.GetLength());
        if (code == TextCode::EucJp) {
            text = EucToSjis(text);
        } else if (code == TextCode::Undecided) {
            return false;
        }
    }
    if (text.IsEmpty()) {
        return false;
    }
    result = std::move(text);
    return true;
}

} // namespace

CStr CMimeMessage::GetTextBody(std::string_view rawMail)
{
    CMimeMessage headers;
    std::string_view body;
    if (!headers.ParseHeaderBlock(rawMail, true, body)) {
        return CStr();
    }
    // The leaves are looked at one by one as they are found; a later usable text replaces an
    // earlier one.
    CStr result;
    ForEachLeaf(headers, body, rawMail, [&result](const MimeLeaf& leaf) { PartText(leaf.headers, leaf.body, result); });
    return result;
}

CStr CMimeMessage::GetTextBody(const char* rawMail)
{
    return GetTextBody(std::string_view(rawMail != nullptr ? rawMail : ""));
}
