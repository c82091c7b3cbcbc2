// Real mails written by Python's email package (tests/data/mail/make_fixtures.py): the subject,
// the sender and the text body each reach the system as the expected Shift_JIS text.

#include "protocols/HeaderWords.h"
#include "protocols/MimeMessage.h"
#include "protocols/TestText.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

namespace {

struct MailFixture {
    const char* file;
    const char* subject; // UTF-8 here, Shift_JIS in the system
    const char* from;
    const char* body;
};

std::string ReadFixture(const std::string& file)
{
    const char* source = std::getenv("MEMORA_SOURCE_DIR");
    std::ifstream in(std::string(source != nullptr ? source : ".") + "/tests/data/mail/" + file, std::ios::binary);
    std::ostringstream content;
    content << in.rdbuf();
    return content.str();
}

std::string DecodedField(const CMimeMessage& message, const char* name)
{
    const CStrList* values = message.Lookup(name);
    return values != nullptr ? Bytes(DecodeHeaderWords(*values->GetAt(0))) : "<absent>";
}

void PrintTo(const MailFixture& fixture, std::ostream* out)
{
    *out << fixture.file;
}

class MailFixtureTest : public testing::TestWithParam<MailFixture> {};

} // namespace

TEST_P(MailFixtureTest, SubjectSenderAndBody)
{
    const MailFixture& f = GetParam();
    const std::string raw = ReadFixture(f.file);
    ASSERT_FALSE(raw.empty()) << f.file;
    CMimeMessage message(raw.data(), static_cast<int>(raw.size()));
    ASSERT_TRUE(message.ParseHeaders(true));
    EXPECT_EQ(Utf8(DecodedField(message, "Subject")), f.subject);
    EXPECT_EQ(DecodedField(message, "Subject"), Sjis(std::string_view(f.subject)));
    EXPECT_EQ(Utf8(DecodedField(message, "FROM")), f.from);
    EXPECT_EQ(DecodedField(message, "date"), "Tue, 15 Dec 2026 09:30:00 +0900");
    const std::string body = Bytes(CMimeMessage::GetTextBody(raw.c_str()));
    EXPECT_EQ(Utf8(body), f.body);
    EXPECT_EQ(body, Sjis(std::string_view(f.body)));
}

INSTANTIATE_TEST_SUITE_P(
    Mails, MailFixtureTest,
    testing::Values(
        MailFixture{"iso2022jp_7bit.eml", "会議の件", "山田 太郎 <yamada@example.jp>",
                    "明日の会議は１０時からです。\r\nよろしくお願いします。\r\n"},
        // NEC row 13 in ISO-2022-JP, as Windows and iPhone mail send it.
        MailFixture{"iso2022jp_nec_row13.eml", "①確認", "tanaka@example.jp", "番号①の件、㈱山田商事より。\r\n"},
        MailFixture{"sjis_base64.eml", "伝言", "鈴木 <suzuki@example.jp>", "伝言です。\r\n折り返しお願いします。\r\n"},
        MailFixture{"eucjp_qp.eml", "資料", "sato@example.jp", "資料を送ります。\r\n"},
        // The mail's 〜 (U+301C, as Apple writes it) becomes 8160, which code page 932 reads back as
        // ～ (U+FF5E); 😀 has no code page 932 form and becomes 〓.
        MailFixture{"utf8_base64.eml", "了解", "高橋 <takahashi@example.jp>", "了解です～〓\r\n①番で。\r\n"},
        MailFixture{"utf8_qp.eml", "Re: 既読 [MEMORA-ID#12]", "伊藤 <ito@example.jp>", "既読にしました。\r\nよろしく。\r\n"},
        MailFixture{"alternative_html.eml", "お知らせ", "info@example.jp", "本文です。\r\n"},
        MailFixture{"nested_mixed_attachment.eml", "資料送付", "kato@example.jp", "添付をご確認ください。\r\n"},
        MailFixture{"folded_mixed_subject.eml", "Re: 先日お送りした伝言の件について確認しました [MEMORA-ID#345]",
                    "watanabe@example.jp", "OK\r\n"}),
    [](const testing::TestParamInfo<MailFixture>& info) {
        std::string name = info.param.file;
        return name.substr(0, name.find('.'));
    });
