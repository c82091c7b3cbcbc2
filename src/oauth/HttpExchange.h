#pragma once
// One HTTP request to an OAuth 2.0 provider (libcurl): a form POST or a GET, with a connect limit,
// a limit for the whole exchange and the worker's cancel check, all of which end the request.
// Request and answer carry secrets (codes, tokens): nothing here logs them, and an error text
// names only what went wrong, never the request.

#include <functional>
#include <string>
#include <utility>
#include <vector>

struct HttpLimits {
    int connectMs = 10'000;
    int totalMs = 30'000;
};

using FormFields = std::vector<std::pair<std::string, std::string>>;

struct HttpAnswer {
    bool received = false;  // an HTTP answer arrived (of any status)
    bool cancelled = false; // the cancel check ended it
    long status = 0;
    std::string body{};
    std::string error{};      // why nothing arrived: libcurl's text for the failure
};

// Answers larger than this are cut off and count as not received: no provider sends them.
inline constexpr std::size_t kHttpMaxAnswerBytes = 1024 * 1024;

HttpAnswer PostForm(const std::string& url, const FormFields& fields, const HttpLimits& limits,
                    const std::function<bool()>& cancel);
HttpAnswer GetUrl(const std::string& url, const HttpLimits& limits, const std::function<bool()>& cancel);

// application/x-www-form-urlencoded text of the fields, and the decoding of one of its values.
std::string FormEncode(const FormFields& fields);
std::string UrlDecode(const std::string& text);
