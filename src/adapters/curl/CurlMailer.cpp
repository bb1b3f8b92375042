/*
 * Sends one plain-text message per call over SMTP. send() builds the whole message in a Payload,
 * sets up a libcurl handle, and blocks in curl_easy_perform while readPayload() feeds the message
 * out in pieces. A failure to start or to deliver is thrown as a UserError.
 */
#include "adapters/curl/CurlMailer.h"

#include "adapters/curl/CurlHandles.h"

#include "services/Errors.h"

#include <QDateTime>
#include <QLocale>
#include <curl/curl.h>

#include <cstring>
#include <memory>

namespace {
struct Payload {
    QByteArray data;
    qsizetype sent = 0;
};

// Copies at most what is left, so sent never passes the end of data. Once nothing is left it
// returns 0, which libcurl takes as the end of the message.
size_t readPayload(char* buffer, size_t size, size_t count, void* state)
{
    auto* payload = static_cast<Payload*>(state);
    const size_t n = std::min(size * count, size_t(payload->data.size() - payload->sent));
    std::memcpy(buffer, payload->data.constData() + payload->sent, n);
    payload->sent += qsizetype(n);
    return n;
}

// Headers are ASCII, so the text travels as a Base64 encoded word: "Olá" becomes
// "=?UTF-8?B?T2zDoQ==?=".
QByteArray encodedHeader(const QString& text)
{
    return "=?UTF-8?B?" + text.toUtf8().toBase64() + "?=";
}
} // namespace

void CurlMailer::send(const MailSettings& s, const QString& subject, const QString& body)
{
    const bool ssl = s.tls == QLatin1String("ssl");
    // A configured port wins; with none, "ssl" gives 465 and the other modes 25.
    const int port = s.port > 0 ? s.port : (ssl ? 465 : 25);
    const QByteArray url = QStringLiteral("%1://%2:%3").arg(ssl ? "smtps" : "smtp", s.server).arg(port).toUtf8();
    const CurlEasy curl(curl_easy_init());
    if (!curl)
        throw UserError(QStringLiteral("Falha ao iniciar o envio de e-mail"));
    CurlList recipients;
    for (const QString& to : s.to)
        append(recipients, to);

    Payload payload;
    QByteArray& m = payload.data;
    m += "Date: " + QLocale::c().toString(QDateTime::currentDateTime(), "ddd, dd MMM yyyy HH:mm:ss t").toUtf8() + "\r\n";
    m += "From: " + s.from.toUtf8() + "\r\n";
    m += "To: " + s.to.join(", ").toUtf8() + "\r\n";
    m += "Subject: " + encodedHeader(subject) + "\r\n";
    m += "MIME-Version: 1.0\r\nContent-Type: text/plain; charset=UTF-8\r\nContent-Transfer-Encoding: 8bit\r\n\r\n";
    // Existing CRLFs are folded to LF first, or "a\r\nb" would end up with "\r\r\n".
    m += QString(body).replace(QLatin1String("\r\n"), QLatin1String("\n")).replace('\n', QLatin1String("\r\n")).toUtf8()
         + "\r\n";

    const QByteArray user = s.user.toUtf8(), password = s.password.toUtf8(), from = s.from.toUtf8();
    char error[CURL_ERROR_SIZE] = {};
    CURL* c = curl.get();
    curl_easy_setopt(c, CURLOPT_URL, url.constData());
    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, error);
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT, long(timeoutSeconds_));
    curl_easy_setopt(c, CURLOPT_TIMEOUT, long(timeoutSeconds_));
    // CURLUSESSL_ALL fails the transfer if TLS cannot be had, so nothing falls back to plain text.
    // Only "nenhum" leaves it out.
    if (s.tls != QLatin1String("nenhum"))
        curl_easy_setopt(c, CURLOPT_USE_SSL, long(CURLUSESSL_ALL));
    if (!user.isEmpty()) {
        curl_easy_setopt(c, CURLOPT_USERNAME, user.constData());
        curl_easy_setopt(c, CURLOPT_PASSWORD, password.constData());
    }
    curl_easy_setopt(c, CURLOPT_MAIL_FROM, from.constData());
    // libcurl keeps this pointer without copying the list, so recipients must live until the
    // transfer ends.
    curl_easy_setopt(c, CURLOPT_MAIL_RCPT, recipients.get());
    curl_easy_setopt(c, CURLOPT_READFUNCTION, readPayload);
    curl_easy_setopt(c, CURLOPT_READDATA, &payload);
    curl_easy_setopt(c, CURLOPT_UPLOAD, 1L);
    const CURLcode rc = curl_easy_perform(c);
    if (rc != CURLE_OK)
        throw UserError(QStringLiteral("Falha ao enviar e-mail por %1: %2")
                            .arg(s.server, curlReason(rc, error)));
}
