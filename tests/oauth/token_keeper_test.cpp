// CTokenKeeper against a real authorization server and a real Dovecot that judges the tokens it
// hands out: refresh before expiry with rotation, and a revoked sign-in that stops the account
// with one record.

#include "OAuthTestSupport.h"
#include "oauth/TokenKeeper.h"
#include "protocols/Pop3Client.h"

#include "peers/Pop3Server.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>
#include <vector>

namespace {

// The store's side of the keeper, kept in memory: what it holds and every record it was asked for.
struct HeldTokens : ITokenStore {
    std::string refreshToken;
    bool signInNeeded = false;
    std::vector<std::string> records;
    int saves = 0;
    bool refuseSaves = false;  // as a store that cannot write
    std::string refused;       // the last token it could not take

    bool LoadRefreshToken(std::string& token, bool& needed) override
    {
        token = refreshToken;
        needed = signInNeeded;
        return true;
    }
    bool SaveRefreshToken(const std::string& token) override
    {
        if (refuseSaves) {
            refused = token;
            return false;
        }
        refreshToken = token;
        ++saves;
        return true;
    }
    bool RecordSignInNeeded(const std::string& reason) override
    {
        signInNeeded = true;
        records.push_back(reason);
        return true;
    }
};

class TokenKeeperTest : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_oauth.Start()) << m_oauth.GetError();
        m_pop3 = std::make_unique<CPop3Server>(Pop3ServerOptions{.tls = true, .oauthIntrospectionUrl = m_oauth.GetIntrospectionUrl()});
        ASSERT_TRUE(m_pop3->Start()) << m_pop3->GetError();
    }

    Pop3Result LogIn(const std::string& token)
    {
        CPop3Client client;
        client.SetBearer({"board", token, BearerMechanism::XOAuth2});
        client.SetSecurity(MailSecurity::Tls);
        client.SetTrustLocation(m_pop3->GetCaFile().c_str());
        return client.Open("127.0.0.1", m_pop3->GetTlsPort(), false);
    }

    COAuthServer m_oauth;
    std::unique_ptr<CPop3Server> m_pop3;
};

TEST_F(TokenKeeperTest, RefreshesATokenThatExpiresBetweenTwoPolls)
{
    ASSERT_TRUE(m_oauth.SetAccessTokenLifetime(2));
    const SignInOutcome signIn = SignInByDevice(m_oauth, "board");
    ASSERT_EQ(signIn.result, SignInResult::SignedIn) << signIn.reason;
    HeldTokens held;
    held.refreshToken = signIn.tokens.refreshToken;
    CTokenKeeper keeper(BoardProvider(m_oauth), kTestLimits);
    keeper.Accept(signIn.tokens.accessToken, 3600);  // as if it were long-lived: the first poll uses it
    std::string token;
    std::string reason;

    ASSERT_EQ(keeper.GetAccessToken(held, token, reason, {}), TokenResult::Ok) << reason;
    EXPECT_EQ(token, signIn.tokens.accessToken);
    EXPECT_EQ(LogIn(token), kPop3Ok) << m_pop3->GetLog();
    EXPECT_EQ(held.saves, 0);

    // Tokens of two seconds are inside the refresh margin at once: every call refreshes, and each
    // refresh rotates the refresh token.
    std::this_thread::sleep_for(std::chrono::milliseconds(2500));
    EXPECT_EQ(LogIn(signIn.tokens.accessToken), kPop3TokenRejected);
    CTokenKeeper shortLived(BoardProvider(m_oauth), kTestLimits);
    shortLived.Accept(signIn.tokens.accessToken, 2);
    ASSERT_EQ(shortLived.GetAccessToken(held, token, reason, {}), TokenResult::Ok) << reason;
    EXPECT_NE(token, signIn.tokens.accessToken);
    EXPECT_EQ(held.saves, 1);
    EXPECT_NE(held.refreshToken, signIn.tokens.refreshToken);
    EXPECT_EQ(LogIn(token), kPop3Ok) << m_pop3->GetLog();
    // The retired refresh token is dead at the provider; the stored one still works.
    HeldTokens retired;
    retired.refreshToken = signIn.tokens.refreshToken;
    CTokenKeeper stale(BoardProvider(m_oauth), kTestLimits);
    EXPECT_EQ(stale.GetAccessToken(retired, token, reason, {}), TokenResult::SignInNeeded);
}

TEST_F(TokenKeeperTest, RevokedSignInIsRecordedOnceAndNotRetried)
{
    const SignInOutcome signIn = SignInByDevice(m_oauth, "board");
    ASSERT_EQ(signIn.result, SignInResult::SignedIn) << signIn.reason;
    ASSERT_TRUE(m_oauth.Revoke(signIn.tokens.refreshToken));
    HeldTokens held;
    held.refreshToken = signIn.tokens.refreshToken;
    CTokenKeeper keeper(BoardProvider(m_oauth), kTestLimits);
    std::string token;
    std::string reason;

    EXPECT_EQ(keeper.GetAccessToken(held, token, reason, {}), TokenResult::SignInNeeded);
    ASSERT_EQ(held.records.size(), 1u);
    EXPECT_NE(held.records[0].find("invalid_grant"), std::string::npos) << held.records[0];
    EXPECT_EQ(held.records[0].find(signIn.tokens.refreshToken), std::string::npos);

    // Later passes stop at the store's mark: with the provider gone, asking it would give
    // Unavailable instead.
    m_oauth.Stop();
    for (int pass = 0; pass < 3; ++pass) {
        EXPECT_EQ(keeper.GetAccessToken(held, token, reason, {}), TokenResult::SignInNeeded);
    }
    EXPECT_EQ(held.records.size(), 1u);
}

// A rotated refresh token the store could not take waits in memory to be written; a new sign-in's
// token, stored meanwhile, is newer and must not be overwritten by it.
TEST_F(TokenKeeperTest, ANewSignInReplacesARotatedTokenThatWasNotStored)
{
    const SignInOutcome first = SignInByDevice(m_oauth, "board");
    ASSERT_EQ(first.result, SignInResult::SignedIn) << first.reason;
    HeldTokens held;
    held.refreshToken = first.tokens.refreshToken;
    held.refuseSaves = true;
    CTokenKeeper keeper(BoardProvider(m_oauth), kTestLimits);
    keeper.Accept(first.tokens.accessToken, 1);  // inside the margin: the next call refreshes
    std::string token;
    std::string reason;
    ASSERT_EQ(keeper.GetAccessToken(held, token, reason, {}), TokenResult::Ok) << reason;
    ASSERT_FALSE(held.refused.empty());

    const SignInOutcome second = SignInByDevice(m_oauth, "board");
    ASSERT_EQ(second.result, SignInResult::SignedIn) << second.reason;
    held.refreshToken = second.tokens.refreshToken;  // as the sign-in screen stores it
    held.refuseSaves = false;
    keeper.Accept(second.tokens.accessToken, 3600);
    ASSERT_EQ(keeper.GetAccessToken(held, token, reason, {}), TokenResult::Ok) << reason;
    EXPECT_EQ(token, second.tokens.accessToken);
    EXPECT_EQ(held.refreshToken, second.tokens.refreshToken);
}

TEST_F(TokenKeeperTest, UnreachableProviderIsNotASignInProblem)
{
    const SignInOutcome signIn = SignInByDevice(m_oauth, "board");
    ASSERT_EQ(signIn.result, SignInResult::SignedIn) << signIn.reason;
    HeldTokens held;
    held.refreshToken = signIn.tokens.refreshToken;
    CTokenKeeper keeper(BoardProvider(m_oauth), kTestLimits);
    m_oauth.Stop();
    std::string token;
    std::string reason;
    EXPECT_EQ(keeper.GetAccessToken(held, token, reason, {}), TokenResult::Unavailable);
    EXPECT_TRUE(held.records.empty());
    EXPECT_FALSE(held.signInNeeded);
}

} // namespace
