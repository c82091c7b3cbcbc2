#include "oauth/HttpExchange.h"

#include <curl/curl.h>

#include <memory>
#include <mutex>

namespace {

struct Transfer {
    std::string body;
    bool overflow = false;
    const std::function<bool()>* cancel = nullptr;
    bool cancelled = false;
};

size_t Collect(char* data, size_t size, size_t count, void* target)
{
    auto* transfer = static_cast<Transfer*>(target);
    const size_t bytes = size * count;
    if (transfer->body.size() + bytes > kHttpMaxAnswerBytes) {
        transfer->overflow = true;
        return 0;
    }
    transfer->body.append(data, bytes);
    return bytes;
}

// libcurl calls this often during a transfer, also while it waits: a non-zero answer aborts.
int Progress(void* target, curl_off_t, curl_off_t, curl_off_t, curl_off_t)
{
    auto* transfer = static_cast<Transfer*>(target);
    if (*transfer->cancel && (*transfer->cancel)()) {
        transfer->cancelled = true;
        return 1;
    }
    return 0;
}

using CurlHandle = std::unique_ptr<CURL, decltype(&curl_easy_cleanup)>;

CurlHandle NewHandle()
{
    // The library's global set-up must run once before any handle, whatever thread asks first.
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
    return CurlHandle(curl_easy_init(), &curl_easy_cleanup);
}

HttpAnswer Perform(CURL* curl, const std::string& url, const HttpLimits& limits, const std::function<bool()>& cancel)
{
    HttpAnswer answer;
    Transfer transfer;
    transfer.cancel = &cancel;
    char error[CURL_ERROR_SIZE] = {};
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(limits.connectMs));
    curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, static_cast<long>(limits.totalMs));
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &Collect);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &transfer);
    curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, &Progress);
    curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &transfer);
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, error);
    const CURLcode code = curl_easy_perform(curl);
    answer.cancelled = transfer.cancelled;
    if (code != CURLE_OK || transfer.overflow) {
        answer.error = transfer.overflow ? "answer too large" : error[0] != '\0' ? error : curl_easy_strerror(code);
        return answer;
    }
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &answer.status);
    answer.received = true;
    answer.body = std::move(transfer.body);
    return answer;
}

} // namespace

std::string FormEncode(const FormFields& fields)
{
    std::string form;
    for (const auto& [name, value] : fields) {
        char* escaped = curl_easy_escape(nullptr, value.c_str(), static_cast<int>(value.size()));
        if (!form.empty()) {
            form += '&';
        }
        form += name + "=" + (escaped != nullptr ? escaped : "");
        curl_free(escaped);
    }
    return form;
}

std::string UrlDecode(const std::string& text)
{
    std::string plus = text;
    for (char& c : plus) {
        if (c == '+') {
            c = ' ';
        }
    }
    int length = 0;
    char* decoded = curl_easy_unescape(nullptr, plus.c_str(), static_cast<int>(plus.size()), &length);
    std::string result = decoded != nullptr ? std::string(decoded, static_cast<size_t>(length)) : std::string();
    curl_free(decoded);
    return result;
}

HttpAnswer PostForm(const std::string& url, const FormFields& fields, const HttpLimits& limits,
                    const std::function<bool()>& cancel)
{
    CurlHandle curl = NewHandle();
    if (!curl) {
        return HttpAnswer{.error = "no HTTP handle"};
    }
    const std::string form = FormEncode(fields);
    curl_easy_setopt(curl.get(), CURLOPT_POSTFIELDS, form.c_str());
    curl_easy_setopt(curl.get(), CURLOPT_POSTFIELDSIZE, static_cast<long>(form.size()));
    return Perform(curl.get(), url, limits, cancel);
}

HttpAnswer GetUrl(const std::string& url, const HttpLimits& limits, const std::function<bool()>& cancel)
{
    CurlHandle curl = NewHandle();
    if (!curl) {
        return HttpAnswer{.error = "no HTTP handle"};
    }
    return Perform(curl.get(), url, limits, cancel);
}
