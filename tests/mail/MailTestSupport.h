#pragma once
// Helpers of the mail tests: Japanese texts written readably (UTF-8 here, Shift_JIS in the system)
// and an independent reading of a sent mail by Debian's Python email package.

#include "peers/PeerProcess.h"
#include "peers/SmtpServer.h"
#include "store/FieldMap.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <iconv.h>

#include <cstdlib>
#include <string>
#include <vector>

// Converts between UTF-8 and Shift_JIS (CP932); the test texts are all convertible.
inline std::string ConvertText(const std::string& text, const char* to, const char* from)
{
    iconv_t cd = iconv_open(to, from);
    if (cd == reinterpret_cast<iconv_t>(-1))
        return "<iconv unavailable>";
    std::string in = text;
    std::string out(text.size() * 4 + 16, '\0');
    char* inPtr = in.data();
    char* outPtr = out.data();
    size_t inLeft = in.size();
    size_t outLeft = out.size();
    const size_t converted = iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft);
    iconv_close(cd);
    if (converted == static_cast<size_t>(-1))
        return "<not convertible>";
    out.resize(out.size() - outLeft);
    return out;
}

inline std::string Sjis(const char8_t* utf8) { return ConvertText(reinterpret_cast<const char*>(utf8), "CP932", "UTF-8"); }
inline std::string Sjis(const std::string& utf8) { return ConvertText(utf8, "CP932", "UTF-8"); }
inline std::string Utf8(const char8_t* text) { return reinterpret_cast<const char*>(text); }

// What Python's email package reads from a mail, in UTF-8.
struct DecodedMail {
    bool ok = false;
    std::string error;
    std::string from, to, subject, date, dateUtc, charset, body;
    std::vector<std::string> fields;  // header field names in order
};

inline DecodedMail DecodeWithPython(const std::string& rawMail)
{
    DecodedMail decoded;
    const std::string dir = peers::MakeTempDir("memora-decode-");
    const std::string source = std::getenv("MEMORA_SOURCE_DIR") ? std::getenv("MEMORA_SOURCE_DIR") : ".";
    if (dir.empty() || !peers::WriteFile(dir + "/mail.eml", rawMail)) {
        decoded.error = "cannot write the mail";
        return decoded;
    }
    const bool ran = peers::RunProgram({"/usr/bin/python3", source + "/tests/mail/decode_mail.py", dir + "/mail.eml"},
                                       dir + "/out.json");
    const std::string output = peers::ReadFile(dir + "/out.json");
    peers::RemoveTree(dir);
    const QJsonDocument json = QJsonDocument::fromJson(QByteArray::fromStdString(output));
    if (!ran || !json.isObject()) {
        decoded.error = "python3 could not read it: " + output;
        return decoded;
    }
    const QJsonObject object = json.object();
    auto text = [&](const char* key) { return object.value(QLatin1String(key)).toString().toStdString(); };
    decoded.ok = true;
    decoded.from = text("from");
    decoded.to = text("to");
    decoded.subject = text("subject");
    decoded.date = text("date");
    decoded.dateUtc = text("date_utc");
    decoded.charset = text("charset");
    decoded.body = text("body");
    for (const auto& field : object.value(QLatin1String("fields")).toArray())
        decoded.fields.push_back(field.toString().toStdString());
    return decoded;
}

// The sender settings of the board for mail through the test server: "管理者" <board@memora.test>,
// authenticating with the server's account. `more` adds or replaces settings.
inline FieldMap SenderSettings(const CSmtpServer& server, const FieldMap& more = {})
{
    FieldMap settings = {{"mail_user", Sjis(u8"管理者")},
                         {"mail_address", "board@memora.test"},
                         {"mail_smtp_ip", "127.0.0.1"},
                         {"mail_smtp_port", std::to_string(server.GetPort())},
                         {"mail_smtp_acount", server.GetOptions().user},
                         {"mail_smtp_password", server.GetOptions().password}};
    for (const auto& [key, value] : more)
        settings[key] = value;
    return settings;
}
