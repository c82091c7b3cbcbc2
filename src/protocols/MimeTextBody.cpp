// Taking the text of a received mail: the last text/plain leaf that decodes to usable text.

#include "protocols/Base64.h"
#include "protocols/Charset.h"
#include "protocols/JapaneseCodes.h"
#include "protocols/MimeMessage.h"
#include "protocols/MimePartList.h"
#include "protocols/MimeParameter_p.h"
#include "protocols/QuotedPrintable.h"
#include "runtime/ByteString.h"

#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace {

constexpr std::string_view kWhiteSpace = " \t\r\n";

// First value of a field, or the empty text when the field is absent.
CStr FirstValue(const CMimeMessage& part, const char* name)
{
    const CStrList* values = part.Lookup(name);
    return values != nullptr ? *values->GetAt(0) : CStr();
}

// The part's body text after its transfer encoding, up to the first NUL.
CStr DecodedBody(const CMimeMessage& part)
{
    const CByteBuffer& body = part.GetBody();
    const char* bytes = reinterpret_cast<const char*>(body.GetData());
    const int length = body.GetLength();
    const CStr encoding = FirstValue(part, "Content-Transfer-Encoding");
    const std::string_view name = TrimmedOf(std::string_view(encoding.GetText(), static_cast<std::size_t>(encoding.GetLength())), kWhiteSpace);
    const std::string trimmed(name);
    if (StrCompareNoCase(trimmed.c_str(), "base64") == 0) {
        std::vector<char> decoded(static_cast<std::size_t>(length) + 1, '\0');
        const int n = length > 0 ? Base64Decode(decoded.data(), bytes, length) : 0;
        return CStr(decoded.data(), n);
    }
    const CStr text = length > 0 ? CStr(bytes, length) : CStr();
    if (StrCompareNoCase(trimmed.c_str(), "quoted-printable") == 0) {
        return QpDecode(text);
    }
    return text;
}

// The part's text in Shift_JIS, or false when the part gives no usable text.
bool PartText(const CMimeMessage& part, CStr& result)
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
    CStr text = DecodedBody(part);
    const MailCharset charset = CharsetOfLabel(label.c_str());
    if (charset == MailCharset::Other) {
        result = text;
        return true;
    }
    text = CharsetToSjis(charset, text.GetText(), text.GetLength());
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
    result = text;
    return true;
}

} // namespace

CStr CMimeMessage::GetTextBody(const char* rawMail)
{
    CMimeMessage message(rawMail, StrLength(rawMail));
    if (!message.ParseHeaders(true)) {
        return CStr();
    }
    CMimePartList parts;
    message.SplitParts(parts);
    CStr result;
    for (int i = 0; i < parts.GetCount(); ++i) {
        CStr text;
        if (PartText(*parts.GetAt(i), text)) {
            result = text;
        }
    }
    return result;
}
