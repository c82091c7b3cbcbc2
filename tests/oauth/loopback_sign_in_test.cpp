// The code grant with PKCE and a loopback redirect against a real authorization server: the test
// is the browser, signing in (or refusing) on the provider's page and following its redirects to
// the board's listener on 127.0.0.1.

#include "OAuthTestSupport.h"
#include "oauth/LoopbackSignIn.h"

#include <curl/curl.h>
#include <gtest/gtest.h>

#include <future>

namespace {

// The provider's endpoints come from its discovery document, as for "Other" providers.
OAuthProvider DiscoveredProvider(const COAuthServer& server)
{
    OAuthProvider provider{.clientId = "board", .scope = "openid offline_access mail"};
    std::string reason;
    EXPECT_TRUE(DiscoverEndpoints(server.GetIssuer(), provider, reason, kTestLimits)) << reason;
    return provider;
}

// A browser that opens one address and follows no redirect.
void Visit(const std::string& url)
{
    CURL* curl = curl_easy_init();
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, 5000L);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, +[](char*, size_t size, size_t count, void*) { return size * count; });
    curl_easy_perform(curl);
    curl_easy_cleanup(curl);
}

TEST(LoopbackSignIn, SignsInThroughTheBrowser)
{
    COAuthServer server;
    ASSERT_TRUE(server.Start()) << server.GetError();
    const OAuthProvider provider = DiscoveredProvider(server);
    EXPECT_EQ(provider.deviceAuthorizationEndpoint, server.GetIssuer() + "/device/auth");
    CLoopbackSignIn signIn(provider, kTestLimits, {});
    std::string reason;
    const std::string page = signIn.Begin(reason);
    ASSERT_FALSE(page.empty()) << reason;
    EXPECT_EQ(page.rfind(server.GetIssuer() + "/auth?", 0), 0u) << page;

    auto browser = std::async(std::launch::async, [&] { return server.SignInWithBrowser(page, "board"); });
    const SignInOutcome outcome = signIn.WaitForRedirect(10);
    const std::string landed = browser.get();

    EXPECT_EQ(outcome.result, SignInResult::SignedIn) << outcome.reason;
    EXPECT_FALSE(outcome.tokens.accessToken.empty());
    EXPECT_FALSE(outcome.tokens.refreshToken.empty());
    EXPECT_EQ(landed.rfind(signIn.GetRedirectUri() + "?code=", 0), 0u) << landed;
}

TEST(LoopbackSignIn, RefusalAndForeignRedirects)
{
    COAuthServer server;
    ASSERT_TRUE(server.Start()) << server.GetError();
    const OAuthProvider provider = DiscoveredProvider(server);
    {
        CLoopbackSignIn signIn(provider, kTestLimits, {});
        std::string reason;
        const std::string page = signIn.Begin(reason);
        auto browser = std::async(std::launch::async, [&] { return server.SignInWithBrowser(page, "", false); });
        const SignInOutcome outcome = signIn.WaitForRedirect(10);
        browser.get();
        EXPECT_EQ(outcome.result, SignInResult::Denied);
        EXPECT_NE(outcome.reason.find("access_denied"), std::string::npos) << outcome.reason;
    }
    {
        // A page of someone else's sends the browser to the listener with a code but not our state.
        CLoopbackSignIn signIn(provider, kTestLimits, {});
        std::string reason;
        ASSERT_FALSE(signIn.Begin(reason).empty()) << reason;
        auto browser = std::async(std::launch::async, [&] { Visit(signIn.GetRedirectUri() + "?code=stolen&state=forged"); });
        const SignInOutcome outcome = signIn.WaitForRedirect(10);
        browser.get();
        EXPECT_EQ(outcome.result, SignInResult::Failed);
        EXPECT_NE(outcome.reason.find("state"), std::string::npos) << outcome.reason;
        EXPECT_TRUE(outcome.tokens.accessToken.empty());
    }
    {
        // Nobody comes: the wait ends at its limit.
        CLoopbackSignIn signIn(provider, kTestLimits, {});
        std::string reason;
        ASSERT_FALSE(signIn.Begin(reason).empty()) << reason;
        EXPECT_EQ(signIn.WaitForRedirect(1).result, SignInResult::Expired);
    }
}

TEST(LoopbackSignIn, PkceChallengeOfTheRfcExample)
{
    // RFC 7636 appendix B.
    EXPECT_EQ(PkceChallenge("dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk"), "E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM");
}

} // namespace
