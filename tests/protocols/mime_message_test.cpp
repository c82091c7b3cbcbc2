// CMimeMessage: the header table, parsing and writing, multipart splitting and the text body.

#include "protocols/HeaderWords.h"
#include "protocols/MimeMessage.h"
#include "protocols/MimePartList.h"
#include "protocols/TestText.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

const std::string kKidokuSjis = "\x8A\xF9\x93\xC7"; // 既読

// Takes the length from the buffer, so NUL bytes survive. It also accepts a CMimeMessage, which is
// how the Serialize tests read the written mail.
std::string Raw(const CByteBuffer& buffer)
{
    return std::string(reinterpret_cast<const char*>(buffer.GetData()), static_cast<std::size_t>(buffer.GetLength()));
}

// The marker keeps a missing field apart from one that is present with an empty value. A list that
// Lookup finds is taken to hold at least one value.
std::string First(const CMimeMessage& message, const char* name)
{
    const CStrList* values = message.Lookup(name);
    return values != nullptr ? values->GetAt(0)->GetText() : "<absent>";
}

// Fills and parses the caller's object and returns that same object. Passing true lets 8-bit
// header bytes through. A wrong result is recorded without stopping the test, so later checks
// still run.
CMimeMessage& Parsed(CMimeMessage& message, const std::string& raw, bool expected = true)
{
    message.Append(raw.data(), static_cast<int>(raw.size()));
    EXPECT_EQ(message.ParseHeaders(true), expected);
    return message;
}

std::string TextBody(const std::string& raw) { return Bytes(CMimeMessage::GetTextBody(raw.c_str())); }

// A multipart body with the given parts and boundary, closed properly.
std::string Multipart(const std::string& boundary, const std::vector<std::string>& parts)
{
    // The preamble and epilogue lie outside the delimiters and must not turn up as parts. The line
    // end added after each part belongs to the delimiter that follows, which is why a part written
    // as "second" is expected back without CRLF.
    std::string body = "preamble\r\n";
    for (const std::string& part : parts) {
        body += "--" + boundary + "\r\n" + part + "\r\n";
    }
    return body + "--" + boundary + "--\r\nepilogue\r\n";
}

// The default charset matters for an empty body: GetTextBody passes over an empty ISO-2022-JP part
// but accepts an empty one that names no charset.
std::string PlainPart(const std::string& body, const std::string& charset = "ISO-2022-JP")
{
    return "Content-Type: text/plain; charset=" + charset + "\r\n\r\n" + body;
}

// Headers must be parsed before SplitParts, which needs the boundary from Content-Type. The result
// lists leaves, so a multipart that was split does not appear itself.
std::vector<std::string> LeafTypes(const std::string& raw)
{
    CMimeMessage message;
    Parsed(message, raw);
    CMimePartList parts;
    message.SplitParts(parts);
    std::vector<std::string> types;
    for (int i = 0; i < parts.GetCount(); ++i) {
        types.push_back(First(*parts.GetAt(i), "content-type"));
    }
    return types;
}

} // namespace

TEST(ParseHeaders, Failures)
{
    CMimeMessage empty;
    EXPECT_FALSE(empty.ParseHeaders(true));
    // A blank first line ends the header before any field, which counts as a failure even though a
    // body follows.
    CMimeMessage blankFirst;
    Parsed(blankFirst, "\r\nbody", false);
    CMimeMessage eightBit;
    const std::string raw = "Subject: \x8A\xF9\r\n\r\nbody";
    eightBit.Append(raw.data(), static_cast<int>(raw.size()));
    EXPECT_FALSE(eightBit.ParseHeaders(false));
    // The same object is parsed again, so the refusal above must leave its bytes in place.
    EXPECT_TRUE(eightBit.ParseHeaders(true));
}

TEST(ParseHeaders, FieldsAndBody)
{
    CMimeMessage message;
    Parsed(message, "Subject:  Hello \r\nX-Empty:\r\nno colon here\r\nFROM: a@example.jp\r\n\r\nline 1\r\n\r\nline 2");
    EXPECT_EQ(First(message, "subject"), "Hello ");     // leading spaces go, trailing stay
    EXPECT_EQ(First(message, "x-empty"), "");
    EXPECT_EQ(First(message, "no colon here"), "");
    EXPECT_EQ(First(message, "From"), "a@example.jp"); // any case finds the lower-case name
    EXPECT_EQ(message.GetHeaderName(3).GetText(), std::string("from"));
    EXPECT_EQ(First(message, "date"), "<absent>");
    EXPECT_EQ(Raw(message.GetBody()), "line 1\r\n\r\nline 2");
}

TEST(ParseHeaders, BareLineEndsParseLikeCrLf)
{
    CMimeMessage lf;
    Parsed(lf, "From: a\nSubject: b\n c\r\n\r\nbody");
    EXPECT_EQ(First(lf, "from"), "a");
    // The fold came in as a bare LF and is stored as CRLF, with the continuation's leading space
    // kept.
    EXPECT_EQ(First(lf, "subject"), "b\r\n c");
    EXPECT_EQ(Raw(lf.GetBody()), "body");
    CMimeMessage cr;
    Parsed(cr, "From: a\rSubject: b\r\n\r\n");
    EXPECT_EQ(First(cr, "subject"), "b");
}

TEST(ParseHeaders, FoldedSubjectDecodesToOneText)
{
    CMimeMessage message;
    Parsed(message, "Subject: =?ISO-2022-JP?B?GyRCNHsbKEI=?=\r\n =?ISO-2022-JP?B?GyRCRkkbKEI=?=\r\n\r\n");
    const std::string value = First(message, "subject");
    // Parsing keeps the fold and the encoded words as they came; DecodeHeaderWords removes the
    // fold later. Each word holds one kanji with its own escapes, 34 7B in the first and 46 49 in
    // the second.
    EXPECT_EQ(value, "=?ISO-2022-JP?B?GyRCNHsbKEI=?=\r\n =?ISO-2022-JP?B?GyRCRkkbKEI=?=");
    EXPECT_EQ(Bytes(DecodeHeaderWords(value.c_str())), kKidokuSjis);
}

TEST(ParseHeaders, HeaderLimitsKeepTheFieldsAMailIsReadBy)
{
    // 200,000 short fields, then the fields the receiver reads, each three times, and one field
    // longer than all the limit.
    std::string raw;
    // The junk comes first, so a parser that simply stopped after a fixed number of fields would
    // lose From, Subject and Date.
    for (int i = 0; i < 200'000; ++i) {
        raw += "X-Junk: " + std::to_string(i) + "\r\n";
    }
    for (int i = 0; i < 3; ++i) {
        raw += "From: a" + std::to_string(i) + "@phone.test\r\nSubject: s\r\nDate: d\r\n";
    }
    raw += "Content-Type: text/plain\r\nX-Long: " + std::string(200 * 1024, 'y') + "\r\n\r\nbody";
    CMimeMessage message;
    Parsed(message, raw);
    EXPECT_EQ(First(message, "x-junk"), "0");
    EXPECT_EQ(First(message, "from"), "a0@phone.test");
    // Three were sent and two are kept, enough for a caller to notice a repeated sender while
    // storage stays bounded.
    EXPECT_EQ(message.Lookup("from")->GetCount(), 2) << "a second From is still seen";
    EXPECT_EQ(First(message, "subject"), "s");
    EXPECT_EQ(First(message, "content-type"), "text/plain");
    // A field over the limit is dropped whole, not shortened, and the parser must still get past
    // it to find the blank line and the body.
    EXPECT_EQ(message.Lookup("x-long"), nullptr);
    EXPECT_EQ(message.Lookup("x-junk")->GetCount(), 1000);
    EXPECT_EQ(Raw(message.GetBody()), "body");
}

TEST(ParseHeaders, ALongFieldWithinTheLimitIsKeptWhole)
{
    // 92,160 bytes, under the limit that the 200 KiB field in the test above exceeds. The fold
    // must be kept with it, and the From after it must still be read.
    const std::string subject(90 * 1024, 's');
    CMimeMessage message;
    Parsed(message, "Subject: " + subject + "\r\n\tfolded\r\nFrom: a@phone.test\r\n\r\n");
    EXPECT_EQ(First(message, "subject"), subject + "\r\n\tfolded");
    EXPECT_EQ(First(message, "from"), "a@phone.test");
}

TEST(Serialize, ReceivedFirstThenTableOrder)
{
    CMimeMessage message;
    Parsed(message, "Subject: s\r\nReceived: one\r\nX-A: 1\r\nReceived: two\r\n\r\nbody\r\n");
    ASSERT_NE(message.Lookup("received"), nullptr);
    EXPECT_EQ(message.Lookup("received")->GetCount(), 2);
    message.Serialize();
    // Received lines move ahead of Subject but keep their own order. Parsed names are written in
    // lower case, apart from Received.
    EXPECT_EQ(Raw(message), "Received: one\r\nReceived: two\r\nsubject: s\r\nx-a: 1\r\n\r\nbody\r\n");
}

TEST(Serialize, ComposedMessage)
{
    CMimeMessage message;
    message.SetHeader("Subject", "first");
    message.SetHeader("To", "a@example.jp");
    // SetHeader finds the entry whatever its case and keeps the first spelling and position.
    message.SetHeader("subject", "second");   // replaces the value of "Subject"
    message.AddHeader("X-Tag", "1");
    message.AddHeader("x-tag", "2");          // exact names only: a second entry
    message.AddHeader("X-Tag", "3");
    message.SetBody("ignored", 7);
    // SetBody replaces what was there, while AppendBody adds to it. The lengths count CR and LF:
    // five letters and two give 7.
    message.SetBody("hello\r\n", 7);
    message.AppendBody("world\r\n", 7);
    message.Serialize();
    // Values are grouped by exact name, so X-Tag 3 is written before x-tag 2 although it was added
    // later.
    EXPECT_EQ(Raw(message), "Subject: second\r\nTo: a@example.jp\r\nX-Tag: 1\r\nX-Tag: 3\r\nx-tag: 2\r\n\r\nhello\r\nworld\r\n");
    // The length decides, not the text: zero empties the body.
    message.SetBody("x", 0);
    EXPECT_EQ(message.GetBody().GetLength(), 0);
}

TEST(SplitParts, Structures)
{
    const std::string alternative = "Content-Type: multipart/alternative; boundary=\"alt\"\r\n\r\n" +
                                    Multipart("alt", {"Content-Type: text/plain\r\n\r\np", "Content-Type: text/html\r\n\r\nh"});
    // Failures differ in outcome. Without a boundary parameter the message becomes one leaf whose
    // header was not parsed, hence "<absent>" although the raw text has a Content-Type. With a
    // boundary that never occurs, or with no body, there are no leaves at all. A part counts once
    // a later delimiter ends it, so the unclosed HTML part is lost. Single quotes around a
    // boundary are stripped like double ones.
    const struct {
        const char* name;
        std::string raw;
        std::vector<std::string> types;
    } cases[] = {
        {"single part", "Content-Type: text/plain\r\n\r\nx", {"text/plain"}},
        {"no content type", "Subject: x\r\n\r\nx", {"<absent>"}},
        {"quoted boundary", alternative, {"text/plain", "text/html"}},
        {"nested, document order",
         "Content-Type: Multipart/Mixed; boundary=mix\r\n\r\n" +
             Multipart("mix", {alternative, "Content-Type: application/pdf\r\n\r\n%PDF"}),
         {"text/plain", "text/html", "application/pdf"}},
        {"boundary on the first body line",
         "Content-Type: multipart/mixed; boundary='b'\r\n\r\n--b\r\nContent-Type: text/plain\r\n\r\nx\r\n--b--\r\n",
         {"text/plain"}},
        {"no boundary parameter: one unparsed leaf", "Content-Type: multipart/mixed\r\n\r\nx", {"<absent>"}},
        {"boundary never found", "Content-Type: multipart/mixed; boundary=zz\r\n\r\nx", {}},
        {"no body at all", "Content-Type: multipart/mixed; boundary=b\r\n", {}},
        {"empty body", "Content-Type: multipart/mixed; boundary=b\r\n\r\n", {}},
        {"unclosed last part lost",
         "Content-Type: multipart/mixed; boundary=b\r\n\r\n--b\r\nContent-Type: text/plain\r\n\r\nx\r\n--b\r\n"
         "Content-Type: text/html\r\n\r\ny\r\n",
         {"text/plain"}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(LeafTypes(c.raw), c.types) << c.name;
    }
}

// Hostile nesting must not exhaust the stack: beyond the limit a multipart stays one leaf.
TEST(SplitParts, DeepNestingIsBounded)
{
    constexpr int kDepth = 5000;
    std::string head;
    std::string tail;
    for (int depth = 0; depth < kDepth; ++depth) {
        // Boundaries count down in the head and up in the tail, so that the innermost closes
        // first. With a depth of 3 the head opens b2, b1, b0 and the tail closes b0, b1, b2.
        const std::string outer = std::string("b").append(std::to_string(kDepth - 1 - depth));
        const std::string inner = std::string("b").append(std::to_string(depth));
        head += "Content-Type: multipart/mixed; boundary=" + outer + "\r\n\r\n--" + outer + "\r\n";
        tail += "\r\n--" + inner + "--\r\n";
    }
    const std::string raw = head + PlainPart("deep") + tail;
    const std::vector<std::string> types = LeafTypes(raw);
    ASSERT_EQ(types.size(), 1u);
    // With position 0, rfind tests for a prefix. The boundary number is left open, so the nesting
    // limit can change without breaking this test.
    EXPECT_EQ(types[0].rfind("multipart/mixed; boundary=b", 0), 0u);
}

TEST(GetTextBody, Cases)
{
    const std::string kidokuJis = "\x1B$B4{FI\x1B(B";
    // The same JIS pairs with the top bit set: 34 7B becomes B4 FB and 46 49 becomes C6 C9.
    const std::string kidokuEuc = "\xB4\xFB\xC6\xC9";
    // The charset label alone does not choose the converter: EUC-JP bytes labelled ISO-2022-JP
    // must still be read as EUC-JP. Of several plain parts the last one wins, unless it is empty
    // and labelled ISO-2022-JP. A delimiter may be followed by blanks, but --ab does not end a
    // part whose boundary is a. Base64 continues across line ends, and a quoted-printable soft
    // break joins lines even with blanks after the equals sign.
    const struct {
        const char* name;
        std::string raw;
        std::string text;
    } cases[] = {
        {"ISO-2022-JP 7bit", "Content-Type: text/plain; charset=ISO-2022-JP\r\n\r\n" + kidokuJis + "\r\n", kKidokuSjis + "\r\n"},
        {"quoted charset, spaces, upper case", "Content-Type:  Text/Plain; charset=\"iso-2022-jp\"\r\n\r\n" + kidokuJis,
         kKidokuSjis},
        {"EUC-JP labelled ISO-2022-JP", "Content-Type: text/plain; charset=ISO-2022-JP\r\n\r\n" + kidokuEuc, kKidokuSjis},
        {"EUC-JP", PlainPart(kidokuEuc, "EUC-JP"), kKidokuSjis},
        {"Windows-31J", PlainPart(kKidokuSjis, "Windows-31J"), kKidokuSjis},
        {"UTF-8 base64", "Content-Type: text/plain; charset=utf-8\r\nContent-Transfer-Encoding: BASE64\r\n\r\n5pei\r\n6Kqt\r\n",
         kKidokuSjis},
        {"UTF-8 quoted-printable",
         "Content-Type: text/plain; charset=utf-8\r\nContent-Transfer-Encoding: quoted-printable\r\n\r\n=E6=97=A2=\r\n=E8=AA=AD",
         kKidokuSjis},
        {"UTF-8 quoted-printable, soft break with trailing spaces",
         "Content-Type: text/plain; charset=utf-8\r\nContent-Transfer-Encoding: quoted-printable\r\n\r\n=E6=97=A2= \t\r\n=E8=AA=AD",
         kKidokuSjis},
        {"no charset keeps bytes", "Content-Type: text/plain\r\n\r\n\x8A\xF9 raw", "\x8A\xF9 raw"},
        {"no content type", "Subject: x\r\n\r\nbody", ""},
        {"html only", "Content-Type: text/html\r\n\r\n<p>x</p>", ""},
        {"not parseable", "\r\nbody", ""},
        {"plain before html",
         "Content-Type: multipart/alternative; boundary=a\r\n\r\n" +
             Multipart("a", {PlainPart(kidokuJis), "Content-Type: text/html; charset=utf-8\r\n\r\n<p>x</p>"}),
         kKidokuSjis},
        {"second plain wins",
         "Content-Type: multipart/mixed; boundary=a\r\n\r\n" + Multipart("a", {PlainPart("first"), PlainPart("second")}),
         "second"},
        {"empty ISO-2022-JP part skipped",
         "Content-Type: multipart/mixed; boundary=a\r\n\r\n" + Multipart("a", {PlainPart("first"), PlainPart("")}), "first"},
        {"delimiters with transport padding",
         "Content-Type: multipart/mixed; boundary=a\r\n\r\n--a \t\r\n" + PlainPart("first") + "\r\n--a  \r\n"
             + PlainPart("second") + "\r\n--a-- \r\n",
         "second"},
        {"a longer boundary is no delimiter",
         "Content-Type: multipart/mixed; boundary=a\r\n\r\n--a\r\n" + PlainPart("first\r\n--ab\r\nstill first") + "\r\n--a--\r\n",
         "first\r\n--ab\r\nstill first"},
        {"empty part without charset counts",
         "Content-Type: multipart/mixed; boundary=a\r\n\r\n" + Multipart("a", {PlainPart("first"), "Content-Type: text/plain\r\n\r\n"}),
         ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(TextBody(c.raw), c.text) << c.name;
    }
}
