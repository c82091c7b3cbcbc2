/*
 * Turns a provider's JSON text into plain structs with Qt's parser. Each reader goes through
 * ObjectOf, StringOf and IntOf, which answer bad JSON, absent members and wrong types with empty
 * or fallback values, so callers test fields instead of catching parse errors.
 */
#include "oauth/TokenAnswer.h"

#include <QJsonDocument>
#include <QJsonObject>

namespace {

QJsonObject ObjectOf(const std::string& json)
{
    const QJsonDocument document = QJsonDocument::fromJson(QByteArray(json.data(), static_cast<qsizetype>(json.size())));
    return document.isObject() ? document.object() : QJsonObject();
}

// An absent member or one that is not a string gives "", because toString converts no other type.
std::string StringOf(const QJsonObject& object, const char* name)
{
    return object.value(QLatin1String(name)).toString().toStdString();
}

// Some providers send numbers as strings ("expires_in": "3599").
int IntOf(const QJsonObject& object, const char* name, int fallback)
{
    const QJsonValue value = object.value(QLatin1String(name));
    if (value.isDouble()) {
        // A number that is not whole or does not fit an int gives the fallback too.
        return value.toInt(fallback);
    }
    // An absent member arrives here as an empty string, which fails to convert: a missing
    // "interval" becomes the caller's 5, while "3599" becomes 3599.
    bool ok = false;
    const int number = value.toString().toInt(&ok);
    return ok ? number : fallback;
}

} // namespace

TokenAnswer ReadTokenAnswer(const std::string& json)
{
    const QJsonObject object = ObjectOf(json);
    // The values are matched to TokenAnswer by position, so their order must follow the order of
    // its fields.
    return TokenAnswer{StringOf(object, "access_token"), StringOf(object, "refresh_token"),
                       IntOf(object, "expires_in", 0), StringOf(object, "error"),
                       StringOf(object, "error_description"), IdTokenAccount(StringOf(object, "id_token"))};
}

std::string IdTokenAccount(const std::string& idToken)
{
    // header.payload.signature, each base64url without padding.
    const std::size_t first = idToken.find('.');
    // A missing first dot is passed on as npos, so the one test below covers both dots. In
    // "aa.bbb.c" they are at 2 and 6, and the payload is the 3 characters from position 3.
    const std::size_t second = first == std::string::npos ? first : idToken.find('.', first + 1);
    if (second == std::string::npos) {
        return std::string();
    }
    const QByteArray payload = QByteArray::fromBase64(
        QByteArray::fromStdString(idToken.substr(first + 1, second - first - 1)),
        QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
    const QJsonObject claims = ObjectOf(payload.toStdString());
    // The order is the preference: names a person can recognise come before "sub", which may be an
    // opaque identifier. An empty claim is passed over like an absent one.
    for (const char* claim : {"preferred_username", "email", "sub"}) {
        std::string account = StringOf(claims, claim);
        if (!account.empty()) {
            return account;
        }
    }
    return std::string();
}

DeviceAuthorization ReadDeviceAuthorization(const std::string& json)
{
    const QJsonObject object = ObjectOf(json);
    DeviceAuthorization device{StringOf(object, "device_code"), StringOf(object, "user_code"),
                               StringOf(object, "verification_uri"), StringOf(object, "verification_uri_complete"),
                               IntOf(object, "expires_in", 0), IntOf(object, "interval", 5)};
    // Microsoft's older endpoint names the address verification_url.
    if (device.verificationUri.empty()) {
        device.verificationUri = StringOf(object, "verification_url");
    }
    return device;
}

std::string ReadJsonString(const std::string& json, const char* name)
{
    return StringOf(ObjectOf(json), name);
}

// Goes from the most basic failure upwards: without an answer there is only the transport's text,
// and the bare status, such as "HTTP 503", serves when the body named no error.
std::string FailureReason(const HttpAnswer& answer, const TokenAnswer& token)
{
    if (!answer.received) {
        return answer.error;
    }
    if (!token.error.empty()) {
        return token.errorDescription.empty() ? token.error : token.error + ": " + token.errorDescription;
    }
    return "HTTP " + std::to_string(answer.status);
}
