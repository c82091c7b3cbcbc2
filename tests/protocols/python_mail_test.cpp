// What the system writes (SetHeader, EncodeHeaderWord, ToJis, Serialize, as the mail composer does)
// is read back by Python's email package - an independent parser - as the same subject, names and
// body. Needs Debian's /usr/bin/python3 (scripts/packages.txt).

#include "protocols/HeaderWords.h"
#include "protocols/JapaneseCodes.h"
#include "protocols/MimeMessage.h"
#include "protocols/TestText.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <string>

namespace {

// Each case is composed into a raw mail, written to a temporary file and parsed by a Python
// script, whose output is compared field by field with the case. Values cross the process border
// as hex of their UTF-8 bytes, so neither a locale nor a line break inside a body can disturb the
// comparison. The expected subject and body stand apart from the sent ones because the conversion
// to ISO-2022-JP widens half-width katakana and Python reports line ends as LF.
struct Outgoing {
    const char* name;
    std::string fromName; // UTF-8 here; the message is built from their Shift_JIS form
    std::string toName;
    std::string subject;
    std::string expectedSubject; // as Python shows it
    std::string body;
    std::string expectedBody;
};

// The digits are lower case, and the comparison with the script's output is exact. Going through
// unsigned char keeps bytes from 0x80 up from becoming negative indexes.
std::string Hex(const std::string& text)
{
    static const char kDigits[] = "0123456789abcdef";
    std::string hex;
    for (unsigned char c : text) {
        hex += kDigits[c >> 4];
        hex += kDigits[c & 0x0F];
    }
    return hex;
}

std::string Compose(const Outgoing& mail)
{
    CMimeMessage message;
    // Only the display name is encoded. The address stays outside the encoded word, as a mail
    // parser would not recognise it inside one.
    message.SetHeader("From", EncodeHeaderWord(Sjis(mail.fromName).c_str()) + " <from@example.jp>");
    message.SetHeader("To", EncodeHeaderWord(Sjis(mail.toName).c_str()) + " <to@example.jp>");
    message.SetHeader("Date", "Tue, 15 Dec 2026 09:30:00 +0900");
    message.SetHeader("Subject", EncodeHeaderWord(Sjis(mail.subject).c_str()));
    message.SetHeader("Content-Type", "text/plain; charset=\"ISO-2022-JP\"");
    message.SetHeader("Content-Transfer-Encoding", "7bit");
    const CStr body = ToJis(Sjis(mail.body).c_str());
    message.AppendBody(body.GetText(), body.GetLength());
    // Headers and body must be complete before this call, and the bytes are read from the message
    // after it. The returned string is a copy, since the message ends with this function.
    message.Serialize();
    return std::string(reinterpret_cast<const char*>(message.GetData()), static_cast<std::size_t>(message.GetLength()));
}

// Python's reading of the raw message: field name -> hex of its UTF-8 text. Empty on failure.
std::map<std::string, std::string> ReadWithPython(const std::string& raw)
{
    // mkstemp writes the chosen name over the X characters, so this must be a writable array. It
    // also creates the file; the descriptor is closed at once because the stream below opens the
    // file by name.
    char path[] = "/tmp/memora-mail-XXXXXX";
    const int fd = mkstemp(path);
    if (fd < 0) {
        return {};
    }
    close(fd);
    // The stream is a temporary, so it is flushed and closed at the end of this statement, before
    // Python opens the file.
    std::ofstream(path, std::ios::binary) << raw;
    const char* source = std::getenv("MEMORA_SOURCE_DIR");
    const std::string command = std::string("/usr/bin/python3 ") + (source != nullptr ? source : ".") +
                                "/tests/protocols/read_mail.py " + path;
    std::map<std::string, std::string> fields;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        char line[65536];
        while (std::fgets(line, sizeof line, pipe) != nullptr) {
            std::string text(line);
            const std::size_t tab = text.find('\t');
            if (tab != std::string::npos) {
                // The length leaves out the line end. For "subject\t4f4b\n" the tab is at 7 and
                // the last other character at 11, which gives 4 characters. With an empty value
                // that last character is the tab itself, so the length is 0.
                fields[text.substr(0, tab)] = text.substr(tab + 1, text.find_last_not_of("\r\n") - tab);
            }
        }
        // pclose waits for the script and returns its exit status, so a script that fails midway
        // is noticed even if it printed some fields.
        EXPECT_EQ(pclose(pipe), 0) << command;
    }
    std::remove(path);
    return fields;
}

class PythonReadsOurMail : public testing::TestWithParam<Outgoing> {};

void PrintTo(const Outgoing& mail, std::ostream* out)
{
    *out << mail.name;
}

} // namespace

TEST_P(PythonReadsOurMail, SameSubjectNamesAndBody)
{
    const Outgoing& mail = GetParam();
    const std::string raw = Compose(mail);
    // The mail declares 7bit, so names, subject and body must all have left their 8-bit Shift_JIS
    // form by now.
    for (unsigned char c : raw) {
        ASSERT_LE(c, 0x7E) << "8-bit byte in a 7bit message";
    }
    std::map<std::string, std::string> fields = ReadWithPython(raw);
    ASSERT_FALSE(fields.empty()) << "/usr/bin/python3 did not read the mail";
    EXPECT_EQ(fields["subject"], Hex(mail.expectedSubject));
    EXPECT_EQ(fields["from_name"], Hex(mail.fromName));
    EXPECT_EQ(fields["from_address"], Hex("from@example.jp"));
    EXPECT_EQ(fields["to_name"], Hex(mail.toName));
    EXPECT_EQ(fields["to_address"], Hex("to@example.jp"));
    EXPECT_EQ(fields["content_type"], Hex("text/plain"));
    EXPECT_EQ(fields["charset"], Hex("iso-2022-jp"));
    EXPECT_EQ(fields["body"], Hex(mail.expectedBody));
    EXPECT_EQ(fields["defects"], "");
}

INSTANTIATE_TEST_SUITE_P(
    Mails, PythonReadsOurMail,
    testing::Values(
        Outgoing{"notice", "山田 太郎", "鈴木", "伝言がありました [MEMORA-ID#12]", "伝言がありました [MEMORA-ID#12]",
                 "鈴木さん\r\n山田さんから伝言です。\r\n明日の会議は10時からです。\r\n",
                 "鈴木さん\n山田さんから伝言です。\n明日の会議は10時からです。\n"},
        // Half-width katakana have no ISO-2022-JP form; they arrive full-width.
        Outgoing{"half-width katakana", "片仮名", "テスト", "ｱｲｳ ABC", "アイウ ABC", "ｶﾀｶﾅです。\r\n", "カタカナです。\n"},
        Outgoing{"long subject in one word", "差出人", "宛先",
                 "これはとても長い件名です。一つの符号化語として送られ、途中で折り返されることはありません。それでも受け取る側では元の件名に戻ります。",
                 "これはとても長い件名です。一つの符号化語として送られ、途中で折り返されることはありません。それでも受け取る側では元の件名に戻ります。",
                 "本文\r\n", "本文\n"},
        Outgoing{"ASCII only", "Board", "Phone", "Re: [MEMORA-ID#7]", "Re: [MEMORA-ID#7]", "ok\r\n", "ok\n"}),
    [](const testing::TestParamInfo<Outgoing>& info) {
        // Case names hold spaces and hyphens, which GoogleTest does not accept: "half-width
        // katakana" becomes "half_width_katakana".
        std::string name;
        for (char c : std::string(info.param.name)) {
            name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
        }
        return name;
    });
