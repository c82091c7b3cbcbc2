// Authentication-Results: parsing by RFC 8601 and the trust decision for phone command senders.

#include "mail/AuthResults.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

namespace {

// Compared exactly, including case: neither MX.EXAMPLE.JP nor mx.example.jp.evil.example matches
// it, whereas domains are compared without regard to case.
constexpr const char* kTrusted = "mx.example.jp";
constexpr const char* kFrom = "taro@docomo.ne.jp";

struct VouchCase {
    const char* name;
    // One string per header field, holding the value without the field's name; it may be folded
    // over several lines.
    std::vector<std::string> fields;
    bool expected;

    // The case's name in the test log instead of its bytes.
    friend void PrintTo(const VouchCase& c, std::ostream* out) { *out << c.name; }
};

class VouchesForSenderTest : public testing::TestWithParam<VouchCase> {};

TEST_P(VouchesForSenderTest, Decides)
{
    EXPECT_EQ(VouchesForSender(GetParam().fields, kTrusted, kFrom), GetParam().expected);
}

const VouchCase kVouchCases[] = {
    // What a large provider writes, folded, with comments.
    {"GmailStyleAllPass",
     {"mx.example.jp;\r\n       dkim=pass header.i=@docomo.ne.jp header.s=s1 header.b=Ab+/Cd==;\r\n"
      "       spf=pass (mx.example.jp: domain of taro@docomo.ne.jp designates 192.0.2.1 as permitted sender)"
      " smtp.mailfrom=taro@docomo.ne.jp;\r\n       dmarc=pass (p=NONE sp=NONE dis=NONE) header.from=docomo.ne.jp"},
     true},
    {"DmarcPassAlone", {"mx.example.jp; dmarc=pass"}, true},
    {"DmarcPassForAnotherFromDomain", {"mx.example.jp; dmarc=pass header.from=evil.example"}, false},
    {"DmarcFail", {"mx.example.jp; dmarc=fail header.from=docomo.ne.jp"}, false},
    {"DmarcNone", {"mx.example.jp; dmarc=none header.from=docomo.ne.jp"}, false},
    {"DkimPassFromDomain", {"mx.example.jp; dkim=pass header.d=docomo.ne.jp"}, true},
    {"DkimPassOtherDomain", {"mx.example.jp; dkim=pass header.d=evil.example"}, false},
    {"DkimPassSubdomain", {"mx.example.jp; dkim=pass header.d=mail.docomo.ne.jp"}, false},
    {"DkimPassParentDomain", {"mx.example.jp; dkim=pass header.d=ne.jp"}, false},
    {"DkimPassWithoutDomain", {"mx.example.jp; dkim=pass header.i=@docomo.ne.jp"}, false},
    {"DkimPassTwoDomainsOneForeign", {"mx.example.jp; dkim=pass header.d=docomo.ne.jp header.d=evil.example"}, false},
    {"DkimFail", {"mx.example.jp; dkim=fail header.d=docomo.ne.jp"}, false},
    {"DkimWithVersion", {"mx.example.jp; dkim/1=pass header.d=docomo.ne.jp"}, true},
    {"SpfPassAddress", {"mx.example.jp; spf=pass smtp.mailfrom=bounce@docomo.ne.jp"}, true},
    {"SpfPassBareDomain", {"mx.example.jp; spf=pass smtp.mailfrom=docomo.ne.jp"}, true},
    {"SpfPassOtherDomain", {"mx.example.jp; spf=pass smtp.mailfrom=taro@evil.example"}, false},
    {"SpfPassHeloOnly", {"mx.example.jp; spf=pass smtp.helo=docomo.ne.jp"}, false},
    {"SpfSoftfail", {"mx.example.jp; spf=softfail smtp.mailfrom=docomo.ne.jp"}, false},
    {"SpfPassQuotedLocalPart", {"mx.example.jp; spf=pass smtp.mailfrom=\"taro yamada\"@docomo.ne.jp"}, true},
    {"CaseOfNamesIgnored", {"mx.example.jp; DKIM=Pass Header.D=DOCOMO.NE.JP"}, true},
    {"QuotedAuthservId", {"\"mx.example.jp\"; dmarc=pass"}, true},
    {"QuotedPropertyValue", {"mx.example.jp; dkim=pass header.d=\"docomo.ne.jp\""}, true},
    {"VersionAfterAuthservId", {"mx.example.jp 1; dmarc=pass"}, true},
    {"SpacesAroundDotAndEquals", {"mx.example.jp; dkim = pass header . d = docomo.ne.jp"}, true},
    {"NestedComment", {"mx.example.jp (a (nested) comment); dmarc=pass (p=REJECT (x)) header.from=docomo.ne.jp"},
     true},
    {"NoResult", {"mx.example.jp; none"}, false},
    // Microsoft writes name=value pairs without a ptype; they do not spoil the field.
    {"ProviderExtensions",
     {"mx.example.jp; spf=pass (sender IP is 192.0.2.1) smtp.mailfrom=docomo.ne.jp; dkim=none (message not signed)"
      " header.d=none;dmarc=pass action=none header.from=docomo.ne.jp;compauth=pass reason=100"},
     true},
    {"GarbledResultThenGoodOne", {"mx.example.jp; dkim=pass header.d; dmarc=pass"}, true},
    {"GoodResultThenGarbledOne", {"mx.example.jp; dmarc=pass; dkim=pass header..d=x"}, true},
    {"EmptyFieldList", {}, false},

    // Forgeries: what the sender can write himself.
    {"OtherAuthservId", {"evil.example; dmarc=pass header.from=docomo.ne.jp"}, false},
    {"AuthservIdOnlyInComment", {"(mx.example.jp) evil.example; dmarc=pass"}, false},
    {"AuthservIdInOtherCase", {"MX.EXAMPLE.JP; dmarc=pass"}, false},
    {"AuthservIdAsPrefix", {"mx.example.jp.evil.example; dmarc=pass"}, false},
    {"SpoofedPassBesideGenuineFail",
     {"mx.example.jp; dmarc=fail header.from=docomo.ne.jp; dkim=none", "evil.example; dmarc=pass; dkim=pass"
      " header.d=docomo.ne.jp; spf=pass smtp.mailfrom=docomo.ne.jp"},
     false},
    {"GenuinePassAmongOthers", {"evil.example; dmarc=fail", "mx.example.jp; spf=pass smtp.mailfrom=docomo.ne.jp"},
     true},
    {"PassOnlyInsideComment", {"mx.example.jp; dkim=fail (dkim=pass header.d=docomo.ne.jp) header.d=docomo.ne.jp"},
     false},
    {"PassOnlyInsideQuotedString",
     {"mx.example.jp; spf=fail smtp.mailfrom=\"x;dkim=pass header.d=docomo.ne.jp\"@evil.example"}, false},
    {"UnclosedComment", {"mx.example.jp; dmarc=pass (p=NONE"}, false},
    {"UnclosedQuote", {"mx.example.jp; dkim=pass header.d=\"docomo.ne.jp"}, false},
    {"GarbageAfterAuthservId", {"mx.example.jp dmarc=pass"}, false},
    {"MethodWithoutResult", {"mx.example.jp; dmarc"}, false},
};

// The name field becomes part of the test's name, so it must be unique in the table and free of
// spaces and punctuation.
INSTANTIATE_TEST_SUITE_P(Fields, VouchesForSenderTest, testing::ValuesIn(kVouchCases),
                         [](const testing::TestParamInfo<VouchCase>& info) { return std::string(info.param.name); });

TEST(VouchesForSender, NeedsTrustedIdAndFromDomain)
{
    // This field vouches for kFrom, as the case DmarcPassAlone shows, so the refusals below come
    // from the id or the address alone.
    const std::vector<std::string> fields = {"mx.example.jp; dmarc=pass"};
    // An empty id means that no server's word is accepted, whatever the field says.
    EXPECT_FALSE(VouchesForSender(fields, "", kFrom));
    // The dmarc pass names no domain that could differ, yet the sender's address must still have
    // one: without an @, or with nothing after it, the answer is no.
    EXPECT_FALSE(VouchesForSender(fields, kTrusted, "taro"));
    EXPECT_FALSE(VouchesForSender(fields, kTrusted, "taro@"));
    // The capitals are in the sender's address this time; CaseOfNamesIgnored has them in the
    // field.
    EXPECT_TRUE(VouchesForSender({"mx.example.jp; dkim=pass header.d=docomo.ne.jp"}, kTrusted, "Taro@DoCoMo.ne.jp"));
}

TEST(ParseAuthResults, ReadsMethodsResultsAndProperties)
{
    AuthResultsField field;
    // One value brings together a version, comments, a folded line, mixed case and a semicolon
    // inside quotes. ASSERT stops the test here because the checks below read what was parsed.
    ASSERT_TRUE(ParseAuthResults("mx.example.jp 1 (comment);\r\n\tSPF=Pass reason=\"ok; fine\" smtp.mailfrom=a@b.jp"
                                 " (c);  dkim=fail header.d=b.jp header.s=sel",
                                 field));
    EXPECT_EQ(field.authservId, "mx.example.jp");
    ASSERT_EQ(field.results.size(), 2u);
    // Written as SPF=Pass in the field: method and result come out in lower case.
    EXPECT_EQ(field.results[0].method, "spf");
    EXPECT_EQ(field.results[0].result, "pass");
    // Only smtp.mailfrom is kept as a property. The reason has no type and dot before its name,
    // and the semicolon in its quoted text must not end the result.
    ASSERT_EQ(field.results[0].properties.size(), 1u);
    EXPECT_EQ(field.results[0].properties[0].type, "smtp");
    EXPECT_EQ(field.results[0].properties[0].property, "mailfrom");
    EXPECT_EQ(field.results[0].properties[0].value, "a@b.jp");
    EXPECT_EQ(field.results[1].method, "dkim");
    EXPECT_EQ(field.results[1].result, "fail");
    // These are header.d and header.s.
    EXPECT_EQ(field.results[1].properties.size(), 2u);
}

TEST(ParseAuthResults, RefusesFieldsWithoutAuthservId)
{
    // Before the first semicolon there is nothing, only blanks or only a comment. In the last
    // value the unclosed quote takes in the semicolon as well, so no id is completed.
    for (const char* value : {"", "   ", "; dmarc=pass", "(only a comment)", "\"unclosed; dmarc=pass"}) {
        AuthResultsField field;
        EXPECT_FALSE(ParseAuthResults(value, field)) << value;
        // A refused field must leave no results behind: the dmarc=pass of the third value may not
        // reach a caller.
        EXPECT_TRUE(field.results.empty()) << value;
    }
}

} // namespace
