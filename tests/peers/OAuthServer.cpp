#include "peers/OAuthServer.h"

#include <curl/curl.h>

#include <memory>

namespace {

// Each call is a short loopback exchange; nothing may hang a test.
constexpr long kRequestLimitMs = 5000;

size_t Collect(char* data, size_t size, size_t count, void* target)
{
    static_cast<std::string*>(target)->append(data, size * count);
    return size * count;
}

using CurlHandle = std::unique_ptr<CURL, decltype(&curl_easy_cleanup)>;

CurlHandle NewHandle(std::string& body)
{
    CurlHandle curl(curl_easy_init(), &curl_easy_cleanup);
    if (curl) {
        curl_easy_setopt(curl.get(), CURLOPT_TIMEOUT_MS, kRequestLimitMs);
        curl_easy_setopt(curl.get(), CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(curl.get(), CURLOPT_WRITEFUNCTION, &Collect);
        curl_easy_setopt(curl.get(), CURLOPT_WRITEDATA, &body);
    }
    return curl;
}

long Perform(CURL* curl)
{
    long status = 0;
    if (curl_easy_perform(curl) != CURLE_OK || curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status) != CURLE_OK) {
        return 0;
    }
    return status;
}

std::string Escape(const std::string& text)
{
    char* escaped = curl_easy_escape(nullptr, text.c_str(), static_cast<int>(text.size()));
    std::string result = escaped != nullptr ? escaped : "";
    curl_free(escaped);
    return result;
}

} // namespace

COAuthServer::COAuthServer() : CServerPeer({"oidc-provider", "memora-oauth-", "", "server.out", {}})
{
}

std::vector<std::string> COAuthServer::Command() const
{
    return {MEMORA_NODE, std::string(MEMORA_OAUTH_SERVER_DIR) + "/server.mjs", std::to_string(GetPort()), Dir()};
}

std::string COAuthServer::GetIssuer() const
{
    return "http://127.0.0.1:" + std::to_string(GetPort());
}

std::string COAuthServer::GetIntrospectionUrl() const
{
    return "http://dovecot:dovecot-secret@127.0.0.1:" + std::to_string(GetPort()) + "/token/introspection";
}

bool COAuthServer::Answers() const
{
    std::string body;
    CurlHandle curl = NewHandle(body);
    if (!curl) {
        return false;
    }
    curl_easy_setopt(curl.get(), CURLOPT_URL, (GetIssuer() + "/.well-known/openid-configuration").c_str());
    return Perform(curl.get()) == 200;
}

bool COAuthServer::Post(const std::string& path, const std::string& form, std::string& body) const
{
    CurlHandle curl = NewHandle(body);
    if (!curl) {
        return false;
    }
    curl_easy_setopt(curl.get(), CURLOPT_URL, (GetIssuer() + path).c_str());
    curl_easy_setopt(curl.get(), CURLOPT_COPYPOSTFIELDS, form.c_str());
    return Perform(curl.get()) == 200;
}

std::string COAuthServer::IssueAccessToken(const std::string& account, int characters)
{
    std::string token;
    return Post("/test/token", "account=" + Escape(account) + "&characters=" + std::to_string(characters), token)
               ? token
               : std::string();
}

bool COAuthServer::ApproveDeviceCode(const std::string& userCode, const std::string& account)
{
    std::string body;
    return Post("/test/device", "user_code=" + Escape(userCode) + "&account=" + Escape(account), body);
}

bool COAuthServer::DenyDeviceCode(const std::string& userCode)
{
    std::string body;
    return Post("/test/device", "user_code=" + Escape(userCode) + "&decision=deny", body);
}

bool COAuthServer::SlowDownNextPolls(int count)
{
    std::string body;
    return Post("/test/slow_down", "count=" + std::to_string(count), body);
}

bool COAuthServer::SetAccessTokenLifetime(int seconds)
{
    std::string body;
    return Post("/test/ttl", "access=" + std::to_string(seconds), body);
}

bool COAuthServer::SetDeviceCodeLifetime(int seconds)
{
    std::string body;
    return Post("/test/ttl", "device_code=" + std::to_string(seconds), body);
}

bool COAuthServer::Revoke(const std::string& token)
{
    std::string body;
    return Post("/token/revocation", "client_id=board&token=" + Escape(token), body);
}

std::string COAuthServer::SignInWithBrowser(const std::string& authorizationUrl, const std::string& account, bool approve)
{
    // One handle for the whole visit keeps the provider's cookies, as a browser would.
    std::string body;
    CurlHandle curl = NewHandle(body);
    if (!curl) {
        return std::string();
    }
    curl_easy_setopt(curl.get(), CURLOPT_COOKIEFILE, "");
    curl_easy_setopt(curl.get(), CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(curl.get(), CURLOPT_URL, authorizationUrl.c_str());
    if (Perform(curl.get()) != 200) {
        return std::string();
    }
    char* signInPage = nullptr;
    curl_easy_getinfo(curl.get(), CURLINFO_EFFECTIVE_URL, &signInPage);
    const std::string form = approve ? "account=" + Escape(account) : std::string("decision=deny");
    curl_easy_setopt(curl.get(), CURLOPT_URL, std::string(signInPage != nullptr ? signInPage : "").c_str());
    curl_easy_setopt(curl.get(), CURLOPT_COPYPOSTFIELDS, form.c_str());
    // Redirects after the POST are plain GETs, as a browser follows them.
    curl_easy_setopt(curl.get(), CURLOPT_POSTREDIR, 0L);
    if (Perform(curl.get()) == 0) {
        return std::string();
    }
    char* last = nullptr;
    curl_easy_getinfo(curl.get(), CURLINFO_EFFECTIVE_URL, &last);
    return last != nullptr ? last : "";
}
