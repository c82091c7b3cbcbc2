// MX lookup against a real DNS server (dnsmasq on loopback), and the choice of exchangers.

#include "mail/MxLookup.h"
#include "peers/DnsServer.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>

namespace {

// Checks the MX lookup, the address lookup and the choice among the exchangers found. The fixture
// starts one DNS server for the suite, with a small fixed zone, and Config points each lookup at
// it. The silent-server test builds its own configuration instead, to measure the time limit.
// ChooseExchangers and IsLookupDomain are also tested on plain values, without a server.
class MxLookupTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // Two exchangers share preference 10, so the choice between equals gets tested.
        // nomx.example.test has an address but no MX record, which makes it a failure different
        // from an unknown name.
        s_dns = new CDnsServer({{"example.test", "mx1.example.test", 20},
                                {"example.test", "mx2.example.test", 10},
                                {"example.test", "mx3.example.test", 10}},
                               {{"mx1.example.test", "127.0.0.2"},
                                {"mx2.example.test", "127.0.0.3"},
                                {"mx3.example.test", "127.0.0.4"},
                                {"nomx.example.test", "127.0.0.5"}},
                               {"example.test"});
        ASSERT_TRUE(s_dns->Start()) << s_dns->GetError();
    }
    static void TearDownTestSuite()
    {
        delete s_dns;
        s_dns = nullptr;
    }

    MxLookupConfig Config() const
    {
        MxLookupConfig config;
        config.server = s_dns->GetServer();
        config.timeoutMs = 2000;
        return config;
    }

    static CDnsServer* s_dns;
};

CDnsServer* MxLookupTest::s_dns = nullptr;

TEST_F(MxLookupTest, FindsTheRecordsOfADomain)
{
    std::vector<MxRecord> records;
    ASSERT_EQ(LookupMx("example.test", Config(), records), 0);
    ASSERT_EQ(records.size(), 3u);
    // The two records with 10 may arrive in either order, so they are counted here and not
    // compared by position.
    int tens = 0;
    for (const auto& record : records) {
        if (record.preference == 20)
            EXPECT_EQ(record.host, "mx1.example.test");
        else
            ++tens;
    }
    EXPECT_EQ(tens, 2);

    // Whatever order the answer has: the first exchanger with 10, then the one with 20.
    std::string firstTen;
    // Takes the expected winner from the answer itself: if mx3 comes before mx2, the choice must
    // be mx3, then mx1.
    for (const auto& record : records) {
        if (record.preference == 10 && firstTen.empty())
            firstTen = record.host;
    }
    EXPECT_EQ(ChooseExchangers(records), (std::vector<std::string>{firstTen, "mx1.example.test"}));
}

TEST_F(MxLookupTest, FailedLookupsAnswerMinusOne)
{
    struct Case {
        const char* name;
        const char* domain;
    } cases[] = {
        {"nxdomain", "nx.example.test"},
        {"no MX records", "nomx.example.test"},
        {"refused outside the local domain", "elsewhere.test"},
        {"empty domain", ""},
        {"character outside the hostname set", "exa mple.test"},
        {"shell metacharacter", "example.test;rm"},
    };
    for (const auto& c : cases) {
        // Starts with a leftover record to prove that a failed lookup empties the list, also when
        // the domain is empty or has characters a hostname cannot have.
        std::vector<MxRecord> records{{1, "stale"}};
        EXPECT_EQ(LookupMx(c.domain, Config(), records), -1) << c.name;
        EXPECT_TRUE(records.empty()) << c.name;
    }
}

TEST_F(MxLookupTest, AServerThatNeverAnswersCostsNoMoreThanTheTimeLimit)
{
    const CSilentDnsServer silent;
    ASSERT_NE(silent.GetPort(), 0);
    MxLookupConfig config;
    config.server = silent.GetServer();
    config.timeoutMs = 600;
    std::vector<MxRecord> records;
    const auto begin = std::chrono::steady_clock::now();
    EXPECT_EQ(LookupMx("example.test", config, records), -1);
    const auto took = std::chrono::steady_clock::now() - begin;
    // The lower bound shows that the lookup really waited; it lies 100 ms under the limit to leave
    // room for timer tolerance. The upper bound would catch a limit applied afresh to three
    // attempts, which would take 1800 ms.
    EXPECT_GE(took, std::chrono::milliseconds(500));
    EXPECT_LT(took, std::chrono::milliseconds(1500));
    EXPECT_EQ(ResolveHost("mx1.example.test", config), "");
}

TEST_F(MxLookupTest, ResolvesExchangersThroughTheSameServer)
{
    EXPECT_EQ(ResolveHost("mx2.example.test", Config()), "127.0.0.3");
    // The zone has no entry for this address: a literal address comes back unchanged.
    EXPECT_EQ(ResolveHost("127.0.0.9", Config()), "127.0.0.9");
    EXPECT_EQ(ResolveHost("unknown.example.test", Config()), "");
    EXPECT_EQ(ResolveHost("", Config()), "");
}

// For 20 "a", 10 "b", 10 "c" the result is "b", "a": ascending by preference, and among equals the
// first in the input stays while the others are dropped.
TEST(ChooseExchangers, OnePerPreferenceInAscendingOrder)
{
    struct Case {
        const char* name;
        std::vector<MxRecord> records;
        std::vector<std::string> expected;
    } cases[] = {
        {"none", {}, {}},
        {"20, 10, 10", {{20, "a"}, {10, "b"}, {10, "c"}}, {"b", "a"}},
        {"preference 0 first", {{5, "a"}, {0, "b"}}, {"b", "a"}},
        {"all equal", {{10, "a"}, {10, "b"}, {10, "c"}}, {"a"}},
        {"already ordered", {{1, "a"}, {2, "b"}, {3, "c"}}, {"a", "b", "c"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ChooseExchangers(c.records), c.expected) << c.name;
}

TEST(LookupDomain, OnlyHostnameCharacters)
{
    EXPECT_TRUE(IsLookupDomain("mail.example-1.co.jp"));
    EXPECT_FALSE(IsLookupDomain(""));
    EXPECT_FALSE(IsLookupDomain("a_b.jp"));
    EXPECT_FALSE(IsLookupDomain("\xE3\x81\x82.jp"));
    // The line end comes after a valid name, so the check has to cover the whole string and not
    // just its beginning.
    EXPECT_FALSE(IsLookupDomain("a.jp\r\n"));
}

} // namespace
