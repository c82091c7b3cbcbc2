/*
 * Converts between QString and code page 932 by way of UTF-8 and iconv. FromSjis puts up with
 * broken input and marks the bad places, while ToSjis takes the whole text or nothing.
 * TakeSjisText adds the user's side: after a failed ToSjis it has NoSjisFormText search for the
 * character to name.
 */
#include "ui/common/WidgetText.h"

#include "ui/common/MessageBox.h"

#include <iconv.h>

#include <cerrno>

namespace {

// Converts with glibc iconv; false when a character could not be converted.
bool Convert(const char* to, const char* from, const std::string& in, std::string& out)
{
    iconv_t cd = ::iconv_open(to, from);
    if (cd == reinterpret_cast<iconv_t>(-1)) {
        return false;
    }
    std::string result;
    // Four bytes for each input byte are enough in both directions, so one iconv call does and no
    // loop for a full buffer is needed. Three bytes of input get 3 * 4 + 16 = 28.
    result.resize(in.size() * 4 + 16);
    char* inPtr = const_cast<char*>(in.data());
    std::size_t inLeft = in.size();
    char* outPtr = result.data();
    std::size_t outLeft = result.size();
    const std::size_t rc = ::iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft);
    // Success needs all input consumed. The second call, with null input, writes whatever closing
    // sequence the target encoding may need.
    const bool ok = rc != static_cast<std::size_t>(-1) && inLeft == 0 &&
                    ::iconv(cd, nullptr, nullptr, &outPtr, &outLeft) != static_cast<std::size_t>(-1);
    ::iconv_close(cd);
    if (!ok) {
        return false;
    }
    // Cuts the buffer to the bytes written. The caller's string is assigned just here, so a
    // failure leaves it as it was.
    result.resize(result.size() - outLeft);
    out = std::move(result);
    return true;
}

}  // namespace

QString FromSjis(const std::string& bytes)
{
    std::string utf8;
    if (Convert("UTF-8", "CP932", bytes, utf8)) {
        return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
    }
    // Text that is not all code page 932: convert it piece by piece, marking what cannot be read.
    QString text;
    std::size_t i = 0;
    while (i < bytes.size()) {
        const unsigned char lead = static_cast<unsigned char>(bytes[i]);
        // A lead byte takes the next byte with it, unless it is the last one. The bytes 82 A0 82
        // give あ for the pair and U+FFFD for the lone 82.
        const bool twoBytes = ((lead >= 0x81 && lead <= 0x9F) || (lead >= 0xE0 && lead <= 0xFC)) &&
                              i + 1 < bytes.size();
        const std::size_t len = twoBytes ? 2 : 1;
        std::string piece;
        if (Convert("UTF-8", "CP932", bytes.substr(i, len), piece)) {
            text += QString::fromUtf8(piece.data(), static_cast<qsizetype>(piece.size()));
        } else {
            // One mark stands for the whole piece, so an unreadable pair gives one U+FFFD, not
            // two.
            text += QChar(0xFFFD);
        }
        i += len;
    }
    return text;
}

bool ToSjis(const QString& text, std::string& bytes)
{
    const QByteArray utf8 = text.toUtf8();
    return Convert("CP932", "UTF-8", std::string(utf8.constData(), static_cast<std::size_t>(utf8.size())),
                   bytes);
}

QString NoSjisFormText(const QString& text)
{
    QString bad;
    std::string ignored;
    for (qsizetype i = 0; i < text.size();) {
        // A surrogate pair is one character and must be tested whole, as its halves mean nothing
        // alone.
        const qsizetype len = text.at(i).isHighSurrogate() && i + 1 < text.size() ? 2 : 1;
        const QString one = text.mid(i, len);
        if (!ToSjis(one, ignored)) {
            bad = one;
            break;
        }
        i += len;
    }
    // For a text that converts completely the loop finds nothing and the name in the message is
    // empty, so call this after ToSjis has failed.
    return QStringLiteral("使用できない文字「%1」が含まれています。この文字を削除してください。").arg(bad);
}

bool TakeSjisText(QWidget* parent, const QString& text, std::string& bytes, const QString& caption)
{
    if (ToSjis(text, bytes)) {
        return true;
    }
    CMessageBox::Show(parent, NoSjisFormText(text), caption);
    return false;
}
