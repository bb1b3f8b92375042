/*
 * Uploads files over FTP with one libcurl handle that keeps its connection between requests.
 * connect() checks the host text, stores the login and opens the connection; upload() then sends
 * under a temporary name, compares sizes and renames. Each request starts with resetRequest(),
 * which restores the common options, and ends in perform(), which turns a libcurl error into a
 * UserError.
 */
#include "services/CurlFtpClient.h"

#include "services/CurlHandles.h"
#include "services/SystemErrors.h"

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QUrl>

#include <arpa/inet.h>
#include <curl/curl.h>

#include <cstdio>
#include <memory>

namespace {
// libcurl takes a smaller return value as a write error, so the full size is reported. Without
// this function the data would go to standard output.
size_t discard(char*, size_t size, size_t count, void*)
{
    return size * count;
}

// The patterns below check characters only; inet_pton decides whether they form an address.
bool isIpv6(const QString& text)
{
    in6_addr address {};
    return ::inet_pton(AF_INET6, text.toLatin1().constData(), &address) == 1;
}

// Only a host name or address and an optional port: nothing that could turn
// the text into another URL, a user or a path. IPv6 addresses come bare
// ("::1") or in brackets with an optional port ("[::1]:2121").
QByteArray baseUrlFor(const QString& hostText, bool* ipv6)
{
    static const QRegularExpression named(QStringLiteral("^([A-Za-z0-9.-]+)(:(\\d{1,5}))?$"));
    static const QRegularExpression bracketed(QStringLiteral("^\\[([0-9A-Fa-f:.]+)\\](:(\\d{1,5}))?$"));
    // Needs at least two colons, so "host:21" is not mistaken for an address. There is no third
    // group: captured(3) is empty and port 21 applies.
    static const QRegularExpression bare(QStringLiteral("^([0-9A-Fa-f]*:[0-9A-Fa-f:.]*:[0-9A-Fa-f:.]*)()$"));
    const QString text = hostText.trimmed();
    QRegularExpressionMatch match = named.match(text);
    *ipv6 = !match.hasMatch();
    if (*ipv6) {
        match = bracketed.match(text);
        if (!match.hasMatch())
            match = bare.match(text);
        if (!match.hasMatch() || !isIpv6(match.captured(1)))
            throw UserError(QStringLiteral("Servidor FTP inválido: %1").arg(hostText));
    }
    const QString port = match.captured(3).isEmpty() ? QStringLiteral("21") : match.captured(3);
    const QString host = *ipv6 ? '[' + match.captured(1) + ']' : match.captured(1);
    return QStringLiteral("ftp://%1:%2/").arg(host, port).toUtf8();
}
} // namespace

CurlFtpClient::CurlFtpClient(FtpTimeouts timeouts) : timeouts_(timeouts)
{
    curl_global_init(CURL_GLOBAL_DEFAULT);
}

CurlFtpClient::~CurlFtpClient() = default;

// Deleter of the handle's smart pointer; resetting the pointer therefore closes the connection.
void CurlEasyCleanup::operator()(CURL* handle) const noexcept
{
    curl_easy_cleanup(handle);
}

void CurlFtpClient::disconnect()
{
    // Cleaning up the handle sends QUIT on a live connection and closes it.
    curl_.reset();
    connected_ = false;
}

// curl_easy_reset() drops the options of the previous request, such as upload mode or a command
// list, but keeps the live connection. The login must be set again each time, which is why user_
// and password_ are members.
void CurlFtpClient::resetRequest()
{
    curl_easy_reset(curl_.get());
    curl_easy_setopt(curl_.get(), CURLOPT_ERRORBUFFER, errorBuffer_);
    curl_easy_setopt(curl_.get(), CURLOPT_USERNAME, user_.constData());
    curl_easy_setopt(curl_.get(), CURLOPT_PASSWORD, password_.constData());
    curl_easy_setopt(curl_.get(), CURLOPT_VERBOSE, 0L);
    curl_easy_setopt(curl_.get(), CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl_.get(), CURLOPT_PROTOCOLS_STR, "ftp");
    // This option takes whole seconds, so milliseconds are rounded up: 1500 becomes 2, and 1
    // becomes 1 rather than 0.
    curl_easy_setopt(curl_.get(), CURLOPT_SERVER_RESPONSE_TIMEOUT, (timeouts_.replyMs + 999) / 1000);
    curl_easy_setopt(curl_.get(), CURLOPT_CONNECTTIMEOUT_MS, timeouts_.replyMs);
    curl_easy_setopt(curl_.get(), CURLOPT_ACCEPTTIMEOUT_MS, timeouts_.acceptMs);
    // Together with the next option: a transfer below 1 byte per second for stalledSeconds is
    // aborted.
    curl_easy_setopt(curl_.get(), CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(curl_.get(), CURLOPT_LOW_SPEED_TIME, timeouts_.stalledSeconds);
    // Active mode: the server opens the data connection to us, at the address the control
    // connection already uses.
    curl_easy_setopt(curl_.get(), CURLOPT_FTPPORT, "-");
    // PORT, as the server expects; it cannot carry an IPv6 address: EPRT then.
    curl_easy_setopt(curl_.get(), CURLOPT_FTP_USE_EPRT, ipv6_ ? 1L : 0L);
    curl_easy_setopt(curl_.get(), CURLOPT_TRANSFERTEXT, 0L);
    curl_easy_setopt(curl_.get(), CURLOPT_WRITEFUNCTION, discard);
    curl_easy_setopt(curl_.get(), CURLOPT_URL, baseUrl_.constData());
    // No body by default, so a request just logs in, runs its commands or asks for a size.
    // upload() switches this off for the transfer.
    curl_easy_setopt(curl_.get(), CURLOPT_NOBODY, 1L);
    // An empty buffer makes perform() fall back on libcurl's general text for the error code.
    errorBuffer_[0] = '\0';
}

void CurlFtpClient::perform(const QString& what)
{
    const CURLcode rc = curl_easy_perform(curl_.get());
    if (rc != CURLE_OK) {
        const QString detail = errorBuffer_[0] ? QString::fromUtf8(errorBuffer_)
                                               : QString::fromUtf8(curl_easy_strerror(rc));
        throw UserError(QStringLiteral("%1: %2").arg(what, detail));
    }
}

// The old connection goes first, so a refused host or login leaves the client disconnected.
// baseUrlFor() must run before resetRequest(), which reads baseUrl_ and ipv6_. connected_ is set
// once the server has accepted the login.
void CurlFtpClient::connect(const QString& host, const QString& user, const QString& password)
{
    disconnect();
    baseUrl_ = baseUrlFor(host, &ipv6_);
    user_ = user.toUtf8();
    password_ = password.toUtf8();
    curl_.reset(curl_easy_init());
    if (!curl_)
        throw UserError(QStringLiteral("Falha ao iniciar o cliente FTP"));
    resetRequest();
    perform(QStringLiteral("Falha ao conectar com %1").arg(host));
    connected_ = true;
}

void CurlFtpClient::command(const QStringList& commands)
{
    resetRequest();
    CurlList list;
    for (const QString& c : commands)
        append(list, c);
    // The commands go out in order over the same connection, and a refused one ends the request
    // with an error. A leading "*" tells libcurl to ignore the refusal. The list must live until
    // perform() returns.
    curl_easy_setopt(curl_.get(), CURLOPT_QUOTE, list.get());
    perform(QStringLiteral("Comando FTP recusado"));
}

// Sends to a ".parcial" name and renames after the size check, so an interrupted transfer does not
// replace an existing file of the final name. On a UserError the partial file is deleted where the
// server still allows it, and the first error reaches the caller.
void CurlFtpClient::upload(const QString& localFile, const QString& remoteName)
{
    if (!curl_ || !connected_)
        throw UserError(QStringLiteral("Não conectado ao FTP"));
    // The name also travels inside RNFR/RNTO/DELE commands: no line breaks.
    for (const QChar c : remoteName)
        if (c.unicode() < 0x20 || c == '/')
            throw UserError(QStringLiteral("Nome de arquivo inválido para o FTP: %1").arg(remoteName));
    const Unique<FILE, std::fclose> file(std::fopen(QFile::encodeName(localFile).constData(), "rb"));
    if (!file)
        throw system_errors::cannotOpen(localFile, errno);
    const curl_off_t size = QFileInfo(localFile).size();
    const QString partial = remoteName + QStringLiteral(".parcial");
    // Encoded for the URL alone: "a b.zip" travels as a%20b.zip.parcial here, while the rename
    // commands carry the name as it is.
    const QByteArray partialUrl = baseUrl_ + QUrl::toPercentEncoding(partial);

    resetRequest();
    curl_easy_setopt(curl_.get(), CURLOPT_NOBODY, 0L);
    curl_easy_setopt(curl_.get(), CURLOPT_URL, partialUrl.constData());
    curl_easy_setopt(curl_.get(), CURLOPT_UPLOAD, 1L);
    curl_easy_setopt(curl_.get(), CURLOPT_READDATA, file.get());
    curl_easy_setopt(curl_.get(), CURLOPT_INFILESIZE_LARGE, size);
    try {
        perform(QStringLiteral("Falha ao enviar %1").arg(remoteName));

        // The server's own count of what arrived must match ours.
        resetRequest();
        curl_easy_setopt(curl_.get(), CURLOPT_URL, partialUrl.constData());
        perform(QStringLiteral("Falha ao conferir %1").arg(remoteName));
        // Stays -1 when the server does not tell a size; that counts as a mismatch, so an upload
        // that cannot be checked fails.
        curl_off_t remoteSize = -1;
        curl_easy_getinfo(curl_.get(), CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &remoteSize);
        if (remoteSize != size)
            throw UserError(QStringLiteral("Envio incompleto de %1 (%2 de %3 bytes)")
                                .arg(remoteName).arg(remoteSize).arg(size));

        try {
            command({"RNFR " + partial, "RNTO " + remoteName});
        } catch (const UserError&) {
            // Some servers will not rename onto an existing name: move the old
            // file aside first (this fails when renames are refused altogether),
            // and put it back if the new one still cannot take its name.
            const QString aside = remoteName + QStringLiteral(".anterior");
            // If this is refused, the error goes to the outer handler, which drops the partial
            // file; the old file keeps its name.
            command({"RNFR " + remoteName, "RNTO " + aside});
            try {
                command({"RNFR " + partial, "RNTO " + remoteName});
            } catch (const UserError&) {
                command({"RNFR " + aside, "RNTO " + remoteName});
                throw;
            }
            // The new file already has its name, so a refused deletion of the old one is ignored.
            command({"*DELE " + aside});
        }
    } catch (const UserError&) {
        // Cleaning up may fail as well, for instance on a lost connection. That error is swallowed
        // so that the throw below passes on the original one.
        try {
            command({"*DELE " + partial});
        } catch (const UserError&) {
        }
        throw;
    }
}
