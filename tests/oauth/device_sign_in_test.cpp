// The device grant against a real authorization server (oidc-provider): the test plays the
// administrator who signs in, refuses, or lets the code run out, and the server that asks the
// board to poll more slowly.

#include "OAuthTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <ostream>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;

enum class Administrator { Approves, ApprovesLate, Refuses, Waits };

struct DeviceCase {
    const char* name;
    Administrator administrator;
    int slowDowns;       // polls the server answers slow_down first
    int codeLifetime;    // seconds the device code lives
    SignInResult result;
    int minimumSeconds;  // the sign-in cannot end sooner: the polls' pace
    const char* reason;  // part of the reason shown on failure
    friend void PrintTo(const DeviceCase& c, std::ostream* out) { *out << c.name; }
};

class DeviceSignInTest : public testing::TestWithParam<DeviceCase> {};

TEST_P(DeviceSignInTest, PollsUntilTheAdministratorsAnswer)
{
    const DeviceCase& c = GetParam();
    COAuthServer server;
    ASSERT_TRUE(server.Start()) << server.GetError();
    ASSERT_TRUE(server.SetDeviceCodeLifetime(c.codeLifetime));
    ASSERT_TRUE(server.SlowDownNextPolls(c.slowDowns));
    CDeviceSignIn signIn(BoardProvider(server), kTestLimits, {});
    DeviceAuthorization device;
    std::string reason;
    ASSERT_TRUE(signIn.Begin(device, reason)) << reason;
    EXPECT_EQ(device.verificationUri, server.GetIssuer() + "/device");
    EXPECT_EQ(device.verificationUriComplete, device.verificationUri + "?user_code=" + device.userCode);
    EXPECT_EQ(device.interval, 1);

    const auto start = Clock::now();
    std::thread administrator([&] {
        switch (c.administrator) {
        case Administrator::Approves:
            EXPECT_TRUE(server.ApproveDeviceCode(device.userCode, "board"));
            break;
        case Administrator::ApprovesLate:  // after a few authorization_pending answers
            std::this_thread::sleep_for(std::chrono::milliseconds(2500));
            EXPECT_TRUE(server.ApproveDeviceCode(device.userCode, "board"));
            break;
        case Administrator::Refuses:
            EXPECT_TRUE(server.DenyDeviceCode(device.userCode));
            break;
        case Administrator::Waits:
            break;
        }
    });
    const SignInOutcome outcome = signIn.WaitForApproval(device);
    administrator.join();

    EXPECT_EQ(outcome.result, c.result) << outcome.reason;
    EXPECT_GE(Clock::now() - start, std::chrono::seconds(c.minimumSeconds));
    if (c.result == SignInResult::SignedIn) {
        EXPECT_FALSE(outcome.tokens.accessToken.empty());
        EXPECT_FALSE(outcome.tokens.refreshToken.empty());
        EXPECT_GT(outcome.tokens.expiresIn, 0);
        EXPECT_EQ(outcome.tokens.account, "board");  // from the ID token
    } else {
        EXPECT_NE(outcome.reason.find(c.reason), std::string::npos) << outcome.reason;
        EXPECT_TRUE(outcome.tokens.accessToken.empty());
    }
}

INSTANTIATE_TEST_SUITE_P(
    OidcProvider, DeviceSignInTest,
    testing::Values(DeviceCase{"Approved", Administrator::Approves, 0, 600, SignInResult::SignedIn, 1, ""},
                    DeviceCase{"PendingThenApproved", Administrator::ApprovesLate, 0, 600, SignInResult::SignedIn, 3, ""},
                    // One slow_down makes the interval 1 + 5 seconds.
                    DeviceCase{"SlowDown", Administrator::Approves, 1, 600, SignInResult::SignedIn, 7, ""},
                    DeviceCase{"Denied", Administrator::Refuses, 0, 600, SignInResult::Denied, 1, "access_denied"},
                    DeviceCase{"Expired", Administrator::Waits, 0, 2, SignInResult::Expired, 2, "expired_token"}),
    [](const testing::TestParamInfo<DeviceCase>& info) { return std::string(info.param.name); });

TEST(DeviceSignInCancel, StopsSoonAfterTheCancelCheck)
{
    COAuthServer server;
    ASSERT_TRUE(server.Start()) << server.GetError();
    std::atomic<bool> stop = false;
    CDeviceSignIn signIn(BoardProvider(server), kTestLimits, [&] { return stop.load(); });
    DeviceAuthorization device;
    std::string reason;
    ASSERT_TRUE(signIn.Begin(device, reason)) << reason;
    std::thread canceller([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(1500));
        stop = true;
    });
    const auto start = Clock::now();
    EXPECT_EQ(signIn.WaitForApproval(device).result, SignInResult::Cancelled);
    EXPECT_LT(Clock::now() - start, std::chrono::seconds(5));
    canceller.join();
}

TEST(DeviceSignInFailure, ProviderWithoutTheGrantOrUnreachable)
{
    COAuthServer server;
    ASSERT_TRUE(server.Start()) << server.GetError();
    OAuthProvider unknownClient = BoardProvider(server);
    unknownClient.clientId = "nobody";
    OAuthProvider unreachable = BoardProvider(server);
    unreachable.deviceAuthorizationEndpoint = "http://127.0.0.1:1/device/auth";
    OAuthProvider withoutGrant = BoardProvider(server);
    withoutGrant.deviceAuthorizationEndpoint.clear();
    for (const OAuthProvider& provider : {unknownClient, unreachable, withoutGrant}) {
        CDeviceSignIn signIn(provider, kTestLimits, {});
        DeviceAuthorization device;
        std::string reason;
        EXPECT_FALSE(signIn.Begin(device, reason));
        EXPECT_FALSE(reason.empty());
    }
}

} // namespace
