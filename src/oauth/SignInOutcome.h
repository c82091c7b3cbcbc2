#pragma once
// How a sign-in (device grant or code grant) ended.

#include "oauth/TokenAnswer.h"

#include <string>

enum class SignInResult {
    SignedIn,   // tokens holds the access token and, with offline access, the refresh token
    Denied,     // the administrator refused (access_denied), or the redirect carried an error
    Expired,    // the code ran out before the administrator answered (expired_token)
    Cancelled,  // the cancel check asked to stop
    Failed,     // anything else: the provider's or the transport's reason
};

struct SignInOutcome {
    SignInResult result = SignInResult::Failed;
    TokenAnswer tokens;
    std::string reason;  // the provider's words, for the screen; never a token
};
