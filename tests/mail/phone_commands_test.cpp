// The phone command grammar of subjects, sender addresses and POP3 multi-line contents.

#include "mail/PhoneCommands.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

namespace {

// Shift_JIS words as an administrator sets them.
#define W_CREATE "\x8d\xec\x90\xac"                 // 作成
#define W_NONOTICE "\x92\xca\x92\x6d\x95\x73\x97\x76" // 通知不要
#define W_SEP "\x81\x46"                            // ： (full-width colon)
#define W_USERSEP "\x81\x41"                        // 、
#define W_READ "\x8a\xf9\x93\xc7"                   // 既読
#define W_SENT "\x91\x97\x90\x4d\x97\x9a\x97\xf0"   // 送信履歴
#define W_RECV "\x8e\xf3\x90\x4d\x97\x9a\x97\xf0"   // 受信履歴
#define W_NAMES "\x96\xbc\x91\x4f\x88\xea\x97\x97"  // 名前一覧
#define USER_A "\x83\x86\x81\x5b\x83\x55\x41"       // ユーザA
#define USER_B "\x83\x86\x81\x5b\x83\x55\x42"       // ユーザB
// With "\" set as the separator, a plain byte search would find one inside this character. The
// tests use it to check that matching keeps to whole Shift_JIS characters.
#define HYOU "\x95\x5c"                             // 表 (its second byte is "\")

// Gives back a fresh, fully filled set, so a test can blank or replace one word in its own copy
// without touching the other tests.
PhoneCommandWords Words()
{
    PhoneCommandWords words;
    words.create = W_CREATE;
    words.noNotice = W_NONOTICE;
    words.sepExtra = W_SEP;
    words.sepUser = W_USERSEP;
    words.read = W_READ;
    words.sentHistory = W_SENT;
    words.receivedHistory = W_RECV;
    words.nameList = W_NAMES;
    return words;
}

// Copies the list into a vector so that one EXPECT_EQ compares count, order and text together, and
// prints both sides when they differ.
std::vector<std::string> Pieces(const CStrList& list)
{
    std::vector<std::string> pieces;
    for (int i = 0; i < list.GetCount(); ++i) {
        pieces.emplace_back(list.GetAt(i)->GetText());
    }
    return pieces;
}

// The names are compared for rejected subjects too, so those cases also demand an empty list. The
// notice flag is compared only where isCreate is true.
struct CreateCase {
    const char* name;
    const char* subject;
    bool isCreate;
    std::vector<std::string> names;
    bool noticeWanted;

    // The case's name in the test log instead of its bytes.
    friend void PrintTo(const CreateCase& c, std::ostream* out) { *out << c.name; }
};

class CreateCommandTest : public testing::TestWithParam<CreateCase> {};

TEST_P(CreateCommandTest, Parses)
{
    const CreateCase& c = GetParam();
    CStrList names;
    // Starts as true, so the NoNoticeWord case can pass only if the parser itself clears the flag.
    bool noticeWanted = true;
    ASSERT_EQ(ParseCreateCommand(c.subject, Words(), names, noticeWanted), c.isCreate);
    EXPECT_EQ(Pieces(names), c.names);
    if (c.isCreate) {
        EXPECT_EQ(noticeWanted, c.noticeWanted);
    }
}

// The first separator divides the subject: the create word and the no-notice word count only
// before it, and what follows is the names. "作成：ユーザA、" therefore gives two pieces, ユーザA and an
// empty one, while "作成：" with nothing behind it is still a create command but gives no piece at
// all.
const CreateCase kCreateCases[] = {
    {"TwoNames", W_CREATE W_SEP USER_A W_USERSEP USER_B, true, {USER_A, USER_B}, true},
    {"TrailingSeparatorGivesEmptyName", W_CREATE W_SEP USER_A W_USERSEP, true, {USER_A, ""}, true},
    {"NoNoticeWord", W_CREATE W_NONOTICE W_SEP USER_A, true, {USER_A}, false},
    {"NoNoticeWordAfterSeparatorBelongsToNames", W_CREATE W_SEP W_NONOTICE, true, {W_NONOTICE}, true},
    {"TextBeforeCommandIgnored", "Re: " W_CREATE W_SEP USER_A, true, {USER_A}, true},
    {"SecondSeparatorBelongsToNames", W_CREATE W_SEP USER_A W_SEP USER_B, true, {USER_A W_SEP USER_B}, true},
    // The ready-made subject of the notice for "read and answer".
    {"ReadAndAnswer", W_READ "[MEMORA-ID#12]" W_CREATE W_SEP USER_A, true, {USER_A}, true},
    {"HalfWidthSeparatorNotSplit", W_CREATE ":" USER_A, false, {}, true},
    {"CreateWordOnlyAfterSeparator", "x" W_SEP W_CREATE, false, {}, true},
    {"NoSeparator", W_CREATE USER_A, false, {}, true},
    {"EmptyNamePart", W_CREATE W_SEP, true, {}, true},
};

INSTANTIATE_TEST_SUITE_P(Subjects, CreateCommandTest, testing::ValuesIn(kCreateCases),
                         [](const testing::TestParamInfo<CreateCase>& info) { return std::string(info.param.name); });

// 表 is the bytes 95 5C and the separator here is 5C. In 作成表 that byte is only the second half of a
// character, so the subject has no separator and is rejected. With a real "\" after 表 the names
// start behind it, which leaves ユーザA alone.
TEST(CreateCommand, TrailByteIsNoSeparator)
{
    PhoneCommandWords words = Words();
    words.sepExtra = "\\";
    CStrList names;
    bool noticeWanted = true;
    EXPECT_FALSE(ParseCreateCommand(W_CREATE HYOU, words, names, noticeWanted));
    EXPECT_TRUE(ParseCreateCommand(W_CREATE HYOU "\\" USER_A, words, names, noticeWanted));
    EXPECT_EQ(Pieces(names), std::vector<std::string>{USER_A});
}

TEST(CreateCommand, NeedsCreateWordAndBothSeparators)
{
    // Walks over pointers to members, so that each turn blanks exactly one of the three words in a
    // fresh set. The subject is a valid command with the full set, so the blank word alone causes
    // the refusal.
    for (CStr PhoneCommandWords::*emptied : {&PhoneCommandWords::create, &PhoneCommandWords::sepExtra,
                                             &PhoneCommandWords::sepUser}) {
        PhoneCommandWords words = Words();
        words.*emptied = "";
        CStrList names;
        bool noticeWanted = true;
        EXPECT_FALSE(ParseCreateCommand(W_CREATE W_SEP USER_A, words, names, noticeWanted));
        EXPECT_EQ(names.GetCount(), 0);
    }
}

// The number text is compared for each outcome, so Incomplete and None must leave it empty.
struct ReadCase {
    const char* name;
    const char* subject;
    ReadCommand expected;
    const char* numberText;

    // The case's name in the test log instead of its bytes.
    friend void PrintTo(const ReadCase& c, std::ostream* out) { *out << c.name; }
};

class ReadCommandTest : public testing::TestWithParam<ReadCase> {};

TEST_P(ReadCommandTest, Parses)
{
    CStr numberText;
    EXPECT_EQ(ParseReadCommand(GetParam().subject, Words(), numberText), GetParam().expected);
    EXPECT_STREQ(numberText.GetText(), GetParam().numberText);
}

// Tagged promises only that the read word and a closed tag are there. The text between "#" and "]"
// comes back as written, even "1 OR 1=1" or nothing, so a caller has to put it through
// IsMessageNumber before using it as a number. Without the read word the result is None even if a
// tag is present.
const ReadCase kReadCases[] = {
    {"ReadyMadeSubject", W_READ "[MEMORA-ID#12]", ReadCommand::Tagged, "12"},
    {"ReplyPrefix", "Re: " W_READ "[MEMORA-ID#7]", ReadCommand::Tagged, "7"},
    {"TagBeforeWord", "[MEMORA-ID#7] " W_READ, ReadCommand::Tagged, "7"},
    {"FirstTagWins", W_READ "[MEMORA-ID#7][MEMORA-ID#8]", ReadCommand::Tagged, "7"},
    {"NotANumber", W_READ "[MEMORA-ID#1 OR 1=1]", ReadCommand::Tagged, "1 OR 1=1"},
    {"EmptyNumber", W_READ "[MEMORA-ID#]", ReadCommand::Tagged, ""},
    {"NoTag", W_READ, ReadCommand::Incomplete, ""},
    {"UnclosedTag", W_READ "[MEMORA-ID#12", ReadCommand::Incomplete, ""},
    {"LowerCaseTag", W_READ "[memora-id#12]", ReadCommand::Incomplete, ""},
    {"NoReadWord", "[MEMORA-ID#12]", ReadCommand::None, ""},
};

INSTANTIATE_TEST_SUITE_P(Subjects, ReadCommandTest, testing::ValuesIn(kReadCases),
                         [](const testing::TestParamInfo<ReadCase>& info) { return std::string(info.param.name); });

// An empty word is contained in any text, so without this rule a blank setting would turn each
// tagged subject into a read command.
TEST(ReadCommand, EmptyReadWordDisablesIt)
{
    PhoneCommandWords words = Words();
    words.read = "";
    CStr numberText;
    EXPECT_EQ(ParseReadCommand("[MEMORA-ID#12]", words, numberText), ReadCommand::None);
}

TEST(IsMessageNumber, DigitsOnly)
{
    EXPECT_TRUE(IsMessageNumber("12"));
    EXPECT_TRUE(IsMessageNumber("0"));
    // Blanks, a sign and an exponent are forms that lenient number conversions accept, so the
    // check has to look at each character. The empty text is refused as well, although it holds no
    // wrong character.
    for (const char* text : {"", " 12", "12 ", "-1", "1e3", "\x82\x50" /* １ */, "12; DROP"}) {
        EXPECT_FALSE(IsMessageNumber(text)) << text;
    }
}

TEST(ContainsWord, CharacterBoundariesAndEmptyWord)
{
    EXPECT_TRUE(ContainsWord("x" W_SENT W_RECV, W_RECV));
    // Differs from std::string::find, which reports an empty string as found at position 0. Here a
    // blank word counts as not contained.
    EXPECT_FALSE(ContainsWord(W_SENT, ""));
    EXPECT_FALSE(ContainsWord(HYOU, "\\"));
    // Case and full-width forms are distinct words.
    EXPECT_FALSE(ContainsWord("SEND", "send"));
}

// Without "<" the trimmed value is the address. With "<" the closing ">" is required: an unclosed
// bracket gives an empty address rather than a guess at where it ends. Blanks inside the brackets
// and a folded header line do not matter.
TEST(SenderAddress, TakesAngleBracketsOrWholeValue)
{
    const struct {
        const char* from;
        const char* address;
    } cases[] = {
        {"Taro <taro@docomo.ne.jp>", "taro@docomo.ne.jp"},
        {"=?UTF-8?B?5aSq6YOO?= < taro@docomo.ne.jp >", "taro@docomo.ne.jp"},
        {"taro@docomo.ne.jp  ", "taro@docomo.ne.jp"},
        {"Taro <taro@docomo.ne.jp", ""},
        {"", ""},
        {"Taro\r\n <taro@docomo.ne.jp>", "taro@docomo.ne.jp"},
    };
    for (const auto& c : cases) {
        EXPECT_STREQ(SenderAddress(c.from).GetText(), c.address) << c.from;
    }
}

// In the third case the content lines "..", "...x" and ".y" each lose one leading dot and become
// ".", "..x" and "y", while the lone "." ends the content. A response without that end mark gives
// an empty result, so a transfer that was cut off is not mistaken for a short mail.
TEST(MultiLineContent, CutsStatusAndEndMarkAndUndoesDotStuffing)
{
    const struct {
        const char* response;
        const char* content;
    } cases[] = {
        {"+OK\r\nSubject: a\r\n\r\n.\r\n", "Subject: a\r\n\r\n"},
        {"+OK 120 octets\r\nSubject: a\r\n\r\nbody\r\n.\r\n", "Subject: a\r\n\r\nbody\r\n"},
        {"+OK\r\nS: a\r\n\r\n..\r\n...x\r\n.y\r\n.\r\n", "S: a\r\n\r\n.\r\n..x\r\ny\r\n"},
        {"+OK\r\n..first\r\n.\r\n", ".first\r\n"},
        {"+OK\r\n.\r\n", ""},
        {"+OK\r\nS: a\r\n\r\n", ""},
        {"-ERR no such message\r\n", ""},
        {"", ""},
        {"+OK", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(MultiLineContent(c.response), c.content) << c.response;
    }
    // A NUL is content like any other byte: it neither cuts the text nor hides the end mark.
    const std::string withNul("+OK\r\nSubject: a\0b\r\n\r\n..x\r\n.\r\n", 29);
    // The lengths are given because a string built from a plain literal would stop at the NUL. The
    // response has 29 bytes; without the status line (5), the end mark (3) and one stuffed dot, 20
    // remain.
    EXPECT_EQ(MultiLineContent(withNul), std::string("Subject: a\0b\r\n\r\n.x\r\n", 20));
}

} // namespace
