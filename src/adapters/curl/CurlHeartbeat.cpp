/*
 * POSTs a body to a URL on a fresh libcurl handle and reduces the outcome to true or false,
 * whatever the cause of a failure.
 */
#include "adapters/curl/CurlHeartbeat.h"

#include "adapters/curl/CurlHandles.h"

bool CurlHeartbeat::ping(const QString& url, const QByteArray& body)
{
    const CurlEasy curl(curl_easy_init());
    if (!curl)
        return false;
    CURL* c = curl.get();
    const QByteArray address = url.toUtf8();
    curl_easy_setopt(c, CURLOPT_URL, address.constData());
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_TIMEOUT, timeoutSeconds_);
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT, timeoutSeconds_);
    curl_easy_setopt(c, CURLOPT_POST, 1L);
    curl_easy_setopt(c, CURLOPT_POSTFIELDS, body.constData());
    curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(body.size()));
    // Swallows the reply's body; without a write callback libcurl would print it to stdout.
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, +[](char*, size_t size, size_t count, void*) { return size * count; });
    if (curl_easy_perform(c) != CURLE_OK)
        return false;
    long status = 0;
    curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
    // Redirects are not followed, so a 302 counts as a failed ping.
    return status >= 200 && status < 300;
}
