/*
 * Talks to a remote server over FTP, FTPS or SFTP with one libcurl handle, created by connect()
 * and dropped by disconnect(). Each request is prepared by resetRequest(), adjusted by its caller
 * and run by perform(), which turns a libcurl failure into a UserError. upload() builds on the
 * rest: store() sends to a temporary name and checks the size through remoteSize(), then rename()
 * gives the final name, with fallbacks for servers that refuse. connect() has to succeed before
 * list(), download() or upload().
 */
#include "adapters/curl/CurlFtpClient.h"

#include "adapters/curl/CurlHandles.h"
#include "services/Handles.h"
#include "services/SystemErrors.h"

#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <cerrno>
#include <cstdio>
#include <unistd.h>

namespace {
// Claims all the bytes as handled; a smaller count would make libcurl abort the transfer with a
// write error.
size_t discard(char*, size_t size, size_t count, void*)
{
    return size * count;
}

// Appends, because libcurl delivers a listing in pieces that may end in the middle of a line.
size_t collect(char* data, size_t size, size_t count, void* to)
{
    static_cast<QByteArray*>(to)->append(data, qsizetype(size * count));
    return size * count;
}

// SFTP: the host key must be in the known_hosts file; anything else is
// refused and its fingerprint kept for the message.
struct HostKeyCheck {
    QString fingerprint;
    bool changed = false;
};

// Called by libcurl during the SSH handshake, before the password is sent. A refusal leaves the
// fingerprint in state, where untrustedServerText() finds it after the transfer has failed.
int checkHostKey(CURL*, const curl_khkey*, const curl_khkey* found, curl_khmatch match, void* state)
{
    if (match == CURLKHMATCH_OK)
        return CURLKHSTAT_FINE;
    auto* check = static_cast<HostKeyCheck*>(state);
    // A nonzero len means raw key bytes; with zero the key is base64 text and is decoded first, so
    // both forms give the same hash. The result has the form OpenSSH prints, without trailing
    // equals signs.
    const QByteArray key = found->len ? QByteArray(found->key, qsizetype(found->len))
                                      : QByteArray::fromBase64(QByteArray(found->key));
    check->fingerprint = "SHA256:" + QString::fromLatin1(QCryptographicHash::hash(key, QCryptographicHash::Sha256)
                                                             .toBase64(QByteArray::OmitTrailingEquals));
    check->changed = match == CURLKHMATCH_MISMATCH;
    return CURLKHSTAT_REJECT;
}

// Keeps libcurl's own remarks and skips the headers and data that come through the same callback.
// It has to return 0.
int collectDebugText(CURL*, curl_infotype type, char* data, size_t size, void* to)
{
    if (type == CURLINFO_TEXT)
        static_cast<QByteArray*>(to)->append(data, qsizetype(size));
    return 0;
}

// Quoted for an SFTP command line (names never hold quotes: checked before).
QString quoted(const QString& path)
{
    return '"' + path + '"';
}

// Cleared by resetRequest(), filled by checkHostKey() while perform() runs and read by
// untrustedServerText(); a second client working at the same time would overwrite it.
HostKeyCheck hostKeyCheck; // one transfer at a time per process
} // namespace

CurlFtpClient::CurlFtpClient(FtpTimeouts timeouts) : timeouts_(timeouts)
{
    curl_global_init(CURL_GLOBAL_DEFAULT);
    // The default place of the accepted SFTP host keys. With HOME unset this becomes
    // /.ssh/known_hosts.
    options_.knownHosts = qEnvironmentVariable("HOME") + QStringLiteral("/.ssh/known_hosts");
}

CurlFtpClient::~CurlFtpClient() = default;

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

// Puts the handle into a known state for one request. curl_easy_reset() forgets the options but
// keeps live connections, so a login can serve several requests while nothing of the last one,
// such as its upload flag or callbacks, leaks into the next. Callers set their own options after
// this call.
void CurlFtpClient::resetRequest(const QByteArray& url)
{
    CURL* c = curl_.get();
    const bool sftp = endpoint_.scheme == RemoteEndpoint::Scheme::Sftp;
    curl_easy_reset(c);
    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, errorBuffer_);
    curl_easy_setopt(c, CURLOPT_USERNAME, user_.constData());
    curl_easy_setopt(c, CURLOPT_PASSWORD, password_.constData());
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    // FTPS is "ftp" here too: the session starts as plain FTP and is raised to TLS by
    // CURLOPT_USE_SSL below.
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, sftp ? "sftp" : "ftp");
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, timeouts_.replyMs);
    // Gives up when less than 1 byte per second moves for stalledSeconds. There is no limit on
    // total time, so a slow but moving transfer of a large file may go on.
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, timeouts_.stalledSeconds);
    // The cap in force now, taken at the start of each transfer.
    if (const qint64 kbps = options_.maxUpload.kbpsAt(QTime::currentTime()); kbps > 0)
        curl_easy_setopt(c, CURLOPT_MAX_SEND_SPEED_LARGE, curl_off_t(kbps * 1000 / 8));
    if (sftp) {
        curl_easy_setopt(c, CURLOPT_SSH_AUTH_TYPES, long(CURLSSH_AUTH_PASSWORD));
        const QByteArray knownHosts = QFile::encodeName(options_.knownHosts);
        curl_easy_setopt(c, CURLOPT_SSH_KNOWNHOSTS, knownHosts.constData()); // copied by libcurl
        curl_easy_setopt(c, CURLOPT_SSH_KEYFUNCTION, checkHostKey);
        curl_easy_setopt(c, CURLOPT_SSH_KEYDATA, &hostKeyCheck);
    } else {
        // Rounded up to whole seconds: 1500 ms gives 2, and 500 ms gives 1 instead of 0.
        curl_easy_setopt(c, CURLOPT_SERVER_RESPONSE_TIMEOUT, (timeouts_.replyMs + 999) / 1000);
        // With active FTP the server opens the data connection to us; this is how long we wait for
        // it.
        curl_easy_setopt(c, CURLOPT_ACCEPTTIMEOUT_MS, timeouts_.acceptMs);
    }
    if (endpoint_.scheme == RemoteEndpoint::Scheme::Ftp) {
        // Selects active mode; "-" lets libcurl take the local address itself.
        curl_easy_setopt(c, CURLOPT_FTPPORT, "-");
        // PORT, as the server expects; it cannot carry an IPv6 address: EPRT then.
        curl_easy_setopt(c, CURLOPT_FTP_USE_EPRT, endpoint_.ipv6 ? 1L : 0L);
    } else if (endpoint_.scheme == RemoteEndpoint::Scheme::Ftps) {
        // Explicit TLS on the control and data connections; passive data.
        curl_easy_setopt(c, CURLOPT_USE_SSL, long(CURLUSESSL_ALL));
        if (!options_.tlsPin.isEmpty()) {
            // A self-signed certificate: its public key is what we trust.
            const QByteArray pin = options_.tlsPin.toLatin1();
            // With the chain and name checks off, the pin alone decides. A different key ends in
            // CURLE_SSL_PINNEDPUBKEYNOTMATCH, which untrustedServerText() explains to the user.
            curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 0L);
            curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 0L);
            curl_easy_setopt(c, CURLOPT_PINNEDPUBLICKEY, pin.constData());
        }
    }
    // Binary mode; text mode may rewrite line ends, which would damage an archive and upset the
    // size check.
    curl_easy_setopt(c, CURLOPT_TRANSFERTEXT, 0L);
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, discard);
    curl_easy_setopt(c, CURLOPT_URL, url.constData());
    // Requests start without a body, enough for logging in, commands and asking a size. Methods
    // that move data set this back to 0.
    curl_easy_setopt(c, CURLOPT_NOBODY, 1L);
    // Emptied so that a failure without a message of its own does not show the previous one's.
    errorBuffer_[0] = '\0';
    hostKeyCheck = {};
}

// Runs the prepared request and throws "what: reason" on failure. A refused host key or
// certificate replaces libcurl's short reason with a text telling the user what to do.
void CurlFtpClient::perform(const QString& what)
{
    const CURLcode rc = curl_easy_perform(curl_.get());
    if (rc == CURLE_OK)
        return;
    // Taken before untrustedServerText(), which may run another request on this handle and
    // overwrite the buffer.
    const QString detail = curlReason(rc, errorBuffer_);
    const QString untrusted = untrustedServerText(rc);
    throw UserError(QStringLiteral("%1: %2").arg(what, untrusted.isEmpty() ? detail : untrusted));
}

// Returns an empty text when the failure is not about the server's identity, or when its key
// cannot be learned; perform() then shows libcurl's reason. For SFTP the callback has already kept
// the key, while FTPS needs a second handshake. That one leaves its own options on the handle, so
// the next request must begin with resetRequest().
QString CurlFtpClient::untrustedServerText(int code)
{
    const QString server = endpoint_.display();
    if (endpoint_.scheme == RemoteEndpoint::Scheme::Sftp) {
        // The fingerprint is set only when checkHostKey() refused, so empty means that something
        // else failed.
        if (hostKeyCheck.fingerprint.isEmpty())
            return {};
        // known_hosts writes a port other than 22 as [host]:port, for example [host]:2222, and
        // ssh-keygen -R needs that same form to find the entry.
        const QString hostEntry = endpoint_.port == 22 ? endpoint_.host : QStringLiteral("[%1]:%2").arg(endpoint_.host).arg(endpoint_.port);
        if (hostKeyCheck.changed)
            return QStringLiteral("a chave do servidor SFTP %1 MUDOU e não confere com %2 (recebida: %3). Pode ser outro "
                                  "computador se passando pelo servidor. Se a troca for legítima (confirme com o "
                                  "administrador), remova a chave antiga com: ssh-keygen -R '%4' -f %2 e aceite a nova "
                                  "com: ssh-keyscan -p %5 %6 >> %2")
                .arg(server, options_.knownHosts, hostKeyCheck.fingerprint, hostEntry)
                .arg(endpoint_.port)
                .arg(endpoint_.host);
        // An unknown key needs only adding; the changed one above must have its old entry removed
        // first.
        return QStringLiteral("a chave do servidor SFTP %1 não está em %2 (recebida: %3). Confirme essa impressão digital "
                              "com o administrador do servidor e aceite-a com: ssh-keyscan -p %4 %5 >> %2")
            .arg(server, options_.knownHosts, hostKeyCheck.fingerprint)
            .arg(endpoint_.port)
            .arg(endpoint_.host);
    }
    if (endpoint_.scheme != RemoteEndpoint::Scheme::Ftps
        || (code != CURLE_PEER_FAILED_VERIFICATION && code != CURLE_SSL_PINNEDPUBKEYNOTMATCH))
        return {};
    // Ask again, trusting nothing but a pin nobody has: libcurl names the
    // key it was offered. The handshake ends there, before any login.
    QByteArray debug;
    CURL* c = curl_.get();
    // Copied now, because resetRequest() empties the buffer and the message below still needs the
    // first failure's reason.
    const QByteArray reason = QByteArray(errorBuffer_);
    resetRequest(endpoint_.directoryUrl());
    // resetRequest() has just put the real login back; it is blanked for this probe.
    curl_easy_setopt(c, CURLOPT_USERNAME, "");
    curl_easy_setopt(c, CURLOPT_PASSWORD, "");
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 0L);
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 0L);
    curl_easy_setopt(c, CURLOPT_PINNEDPUBLICKEY, "sha256//AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA=");
    // libcurl calls the debug function only in verbose mode.
    curl_easy_setopt(c, CURLOPT_VERBOSE, 1L);
    curl_easy_setopt(c, CURLOPT_DEBUGFUNCTION, collectDebugText);
    curl_easy_setopt(c, CURLOPT_DEBUGDATA, &debug);
    // The result is ignored: the request is expected to fail, and only the text collected on the
    // way matters.
    curl_easy_perform(c);
    // This relies on the wording of libcurl's verbose output. If the line is not there, the caller
    // falls back to the plain reason.
    const auto offered = QRegularExpression(QStringLiteral("public key hash: (sha256//[A-Za-z0-9+/=]+)"))
                             .match(QString::fromLatin1(debug));
    if (!offered.hasMatch())
        return {};
    const QString key = offered.captured(1);
    return QStringLiteral("o certificado do servidor FTPS %1 não foi aceito (%2). Chave pública do servidor: %3. "
                          "Confirme-a com o administrador do servidor e, se for a dele, defina tls_pin=%3 na seção "
                          "[internet] de tormalin.conf.")
        .arg(server, QString::fromUtf8(reason).trimmed(), key);
}

// Logs in and opens the remote directory without moving data, so a wrong password or a missing
// directory shows here and not at the first upload. connected_ turns true only after that, so
// after a failure the handle exists but the methods that test connected_ still refuse to work.
void CurlFtpClient::connect(const QString& host, const QString& user, const QString& password)
{
    disconnect();
    endpoint_ = RemoteEndpoint::parse(host);
    user_ = user.toUtf8();
    password_ = password.toUtf8();
    curl_.reset(curl_easy_init());
    if (!curl_)
        throw UserError(QStringLiteral("Falha ao iniciar o cliente FTP"));
    resetRequest(endpoint_.directoryUrl());
    perform(QStringLiteral("Falha ao conectar com %1").arg(endpoint_.display()));
    connected_ = true;
}

// Runs raw server commands in the given order, within one session, with no transfer. A refused
// command makes perform() throw.
void CurlFtpClient::command(const QStringList& commands, bool fresh)
{
    const bool sftp = endpoint_.scheme == RemoteEndpoint::Scheme::Sftp;
    resetRequest(endpoint_.rootUrl());
    // FTP commands run before the directory change: a connection left in the
    // remote directory by an earlier transfer would misread their paths.
    if (!sftp && (fresh || !endpoint_.directory.isEmpty()))
        curl_easy_setopt(curl_.get(), CURLOPT_FRESH_CONNECT, 1L);
    // libcurl keeps only a pointer to the list, so it must live until perform() returns.
    CurlList list;
    for (const QString& c : commands)
        append(list, c);
    curl_easy_setopt(curl_.get(), CURLOPT_QUOTE, list.get());
    perform(QStringLiteral("Comando recusado pelo servidor"));
}

// FTP renames in two steps, RNFR and then RNTO, which must follow each other in one session, hence
// one command() call for both. SFTP has a single command, with quoted paths so that spaces
// survive.
void CurlFtpClient::rename(const QString& from, const QString& to)
{
    const QString a = endpoint_.commandPath(from), b = endpoint_.commandPath(to);
    if (endpoint_.scheme == RemoteEndpoint::Scheme::Sftp)
        command({QStringLiteral("rename %1 %2").arg(quoted(a), quoted(b))});
    else
        command({"RNFR " + a, "RNTO " + b});
}

void CurlFtpClient::remove(const QString& remoteName)
{
    const QString path = endpoint_.commandPath(remoteName);
    command({endpoint_.scheme == RemoteEndpoint::Scheme::Sftp ? "rm " + quoted(path) : "DELE " + path});
}

QStringList CurlFtpClient::list()
{
    if (!curl_ || !connected_)
        throw UserError(QStringLiteral("Não conectado ao FTP"));
    QByteArray names;
    resetRequest(endpoint_.directoryUrl());
    curl_easy_setopt(curl_.get(), CURLOPT_NOBODY, 0L);
    // Asks for names alone; without it the server sends long lines with rights, sizes and dates.
    curl_easy_setopt(curl_.get(), CURLOPT_DIRLISTONLY, 1L);
    curl_easy_setopt(curl_.get(), CURLOPT_WRITEFUNCTION, collect);
    curl_easy_setopt(curl_.get(), CURLOPT_WRITEDATA, &names);
    perform(QStringLiteral("Falha ao listar %1").arg(endpoint_.display()));
    QStringList out;
    for (const QByteArray& line : names.split('\n')) {
        // Servers may end lines with CR or put a path before the name: "loja/a.zip" with a CR
        // gives "a.zip". Empty results, such as the one after the last line end, are dropped
        // below.
        const QString name = QFileInfo(QString::fromUtf8(line.trimmed())).fileName();
        if (!name.isEmpty() && name != QLatin1String(".") && name != QLatin1String(".."))
            out << name;
    }
    return out;
}

// Tells how many bytes the server holds under a name, or -1 when the answer does not say. A failed
// request throws instead, so store() has to handle both when it looks for a start to resume.
qint64 CurlFtpClient::remoteSize(const QString& remoteName)
{
    if (endpoint_.scheme != RemoteEndpoint::Scheme::Sftp) {
        // The server's own count (SIZE) of what arrived.
        resetRequest(endpoint_.fileUrl(remoteName));
        perform(QStringLiteral("Falha ao conferir %1").arg(remoteName));
        // Stays -1 when the server gives no size.
        curl_off_t size = -1;
        curl_easy_getinfo(curl_.get(), CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &size);
        return size;
    }
    // SFTP: the long listing's size column ("-rw-r--r-- 1 user group SIZE date name").
    QByteArray listing;
    resetRequest(endpoint_.directoryUrl());
    curl_easy_setopt(curl_.get(), CURLOPT_NOBODY, 0L);
    curl_easy_setopt(curl_.get(), CURLOPT_WRITEFUNCTION, collect);
    curl_easy_setopt(curl_.get(), CURLOPT_WRITEDATA, &listing);
    perform(QStringLiteral("Falha ao conferir %1").arg(remoteName));
    for (const QByteArray& raw : listing.split('\n')) {
        const QString line = QString::fromUtf8(raw).trimmed();
        const QStringList fields = line.split(' ', Qt::SkipEmptyParts);
        // The line needs all nine columns, and the space before the name keeps "a.zip" from
        // matching "ba.zip". From "-rw-r--r-- 1 user group 2048 May 3 10:00 a.zip" the fifth field
        // gives 2048.
        if (fields.size() >= 9 && line.endsWith(' ' + remoteName))
            return fields[4].toLongLong();
    }
    return -1;
}

// Sends a local file under remoteName and throws unless the server then reports the full size.
// With resume it continues from what is already there; that must be the start of the same file, as
// only lengths are compared.
void CurlFtpClient::store(const QString& localFile, const QString& remoteName, bool resume)
{
    const Unique<FILE, std::fclose> file(std::fopen(QFile::encodeName(localFile).constData(), "rb"));
    if (!file)
        throw system_errors::cannotOpen(localFile, errno);
    const curl_off_t size = QFileInfo(localFile).size();
    curl_off_t from = 0;
    if (resume) {
        try {
            from = remoteSize(remoteName); // nothing there: the server says no
        } catch (const UserError&) {
            from = 0;
        }
        // For a local file of 1000 bytes, 400 on the server means sending the last 600; 1000 or
        // more, or an unknown size, means starting over.
        if (from < 0 || from >= size)
            from = 0; // not a start of these bytes: send them whole
    }
    resetRequest(endpoint_.fileUrl(remoteName));
    curl_easy_setopt(curl_.get(), CURLOPT_NOBODY, 0L);
    curl_easy_setopt(curl_.get(), CURLOPT_UPLOAD, 1L);
    curl_easy_setopt(curl_.get(), CURLOPT_READDATA, file.get());
    // The size of the whole file, also when resuming: libcurl subtracts the part it skips.
    curl_easy_setopt(curl_.get(), CURLOPT_INFILESIZE_LARGE, size);
    // libcurl appends from there (APPE; SFTP opens to append) and seeks the
    // file as far; without a seek function it would send the file's start.
    if (from > 0) {
        curl_easy_setopt(curl_.get(), CURLOPT_RESUME_FROM_LARGE, from);
        curl_easy_setopt(curl_.get(), CURLOPT_SEEKDATA, file.get());
        curl_easy_setopt(curl_.get(), CURLOPT_SEEKFUNCTION, +[](void* stream, curl_off_t offset, int origin) -> int {
            return fseeko(static_cast<FILE*>(stream), off_t(offset), origin) == 0 ? CURL_SEEKFUNC_OK
                                                                                  : CURL_SEEKFUNC_FAIL;
        });
    }
    // Reads the bytes moved by this transfer alone. It must run before the next request on the
    // handle, so it comes ahead of remoteSize(), and on failure too, so that a broken upload is
    // counted.
    const auto countSent = [&] {
        curl_off_t sent = 0;
        curl_easy_getinfo(curl_.get(), CURLINFO_SIZE_UPLOAD_T, &sent);
        lastSentBytes_ = qint64(sent);
    };
    try {
        perform(QStringLiteral("Falha ao enviar %1").arg(remoteName));
    } catch (const UserError&) {
        countSent();
        throw;
    }
    countSent();
    // Compared with the whole file, so a resumed upload must add up as well: 400 already there
    // plus 600 sent. An unknown size, -1, also fails.
    const qint64 arrived = remoteSize(remoteName);
    if (arrived != size)
        throw UserError(QStringLiteral("Envio incompleto de %1 (%2 de %3 bytes)").arg(remoteName).arg(arrived).arg(size));
}

// Continues a download into fd, which stays the caller's to close. Whatever the file already holds
// is taken as the start of the remote one: with 300 bytes in it, the transfer begins at byte 300
// and appends. An empty file gets everything.
void CurlFtpClient::download(const QString& remoteName, int fd, const std::function<void(double)>& progress)
{
    if (!curl_ || !connected_)
        throw UserError(QStringLiteral("Não conectado ao FTP"));
    // Does two things: it finds how much is already there and puts the write position at the end.
    const off_t from = ::lseek(fd, 0, SEEK_END);
    if (from < 0)
        throw UserError(system_errors::withReason(QStringLiteral("Falha ao gravar o download de %1.").arg(remoteName), errno));
    struct Sink {
        int fd;
        int error = 0;
    } sink{fd};
    resetRequest(endpoint_.fileUrl(remoteName));
    curl_easy_setopt(curl_.get(), CURLOPT_NOBODY, 0L);
    curl_easy_setopt(curl_.get(), CURLOPT_RESUME_FROM_LARGE, curl_off_t(from));
    if (const qint64 kbps = options_.maxDownload.kbpsAt(QTime::currentTime()); kbps > 0)
        curl_easy_setopt(curl_.get(), CURLOPT_MAX_RECV_SPEED_LARGE, curl_off_t(kbps * 1000 / 8));
    // Returning fewer bytes than offered makes libcurl stop with a write error. errno is kept at
    // once, before later calls can change it.
    curl_easy_setopt(curl_.get(), CURLOPT_WRITEFUNCTION, +[](char* data, size_t size, size_t count, void* to) -> size_t {
        auto* s = static_cast<Sink*>(to);
        if (!writeAll(s->fd, data, size * count)) {
            s->error = errno;
            return 0;
        }
        return size * count;
    });
    curl_easy_setopt(curl_.get(), CURLOPT_WRITEDATA, &sink);
    DownloadProgress shown{&progress, qint64(from)};
    shown.attach(curl_.get());
    try {
        perform(QStringLiteral("Falha ao baixar %1").arg(remoteName));
    } catch (const UserError&) {
        // If the local write failed, libcurl's error is only its echo, so it is dropped here and
        // the disk's reason is thrown below.
        if (sink.error == 0)
            throw;
    }
    if (sink.error != 0) // the local disk's reason, not curl's

        throw UserError(system_errors::withReason(QStringLiteral("Falha ao gravar o download de %1.").arg(remoteName), sink.error));
}

// Replaces the remote file with one of zero bytes. The read function reports the end of input at
// once, so nothing is sent.
void CurlFtpClient::storeEmpty(const QString& remoteName)
{
    resetRequest(endpoint_.fileUrl(remoteName));
    curl_easy_setopt(curl_.get(), CURLOPT_NOBODY, 0L);
    curl_easy_setopt(curl_.get(), CURLOPT_UPLOAD, 1L);
    curl_easy_setopt(curl_.get(), CURLOPT_READFUNCTION, +[](char*, size_t, size_t, void*) -> size_t { return 0; });
    curl_easy_setopt(curl_.get(), CURLOPT_INFILESIZE_LARGE, curl_off_t(0));
    perform(QStringLiteral("Falha ao enviar %1").arg(remoteName));
}

// Sends under a temporary name first, so a broken transfer never shows under the final one while
// renaming works. Then it tries, in order, a plain rename, a rename with the old file moved aside,
// and a direct store under the final name. The result is the default one after a rename and
// {false} after the direct store.
UploadOutcome CurlFtpClient::upload(const QString& localFile, const QString& remoteName, PartialUpload mode)
{
    if (!curl_ || !connected_)
        throw UserError(QStringLiteral("Não conectado ao FTP"));
    // The name also travels inside rename and delete commands: no line breaks, quotes or paths.
    for (const QChar c : remoteName)
        if (c.unicode() < 0x20 || c == '/' || c == '"')
            throw UserError(QStringLiteral("Nome de arquivo inválido para o FTP: %1").arg(remoteName));
    const QString partial = remoteName + QStringLiteral(".parcial");
    // Its own failures are swallowed, so the throw that follows it in the handlers still passes on
    // the error that stopped the upload.
    auto dropPartial = [&] {
        try {
            remove(partial);
        } catch (const UserError&) {
            // An account that may not delete: at least free the space.
            try {
                storeEmpty(partial);
            } catch (const UserError&) {
            }
        }
    };
    try {
        store(localFile, partial, mode == PartialUpload::Continue);
    } catch (const UserError&) {
        if (mode == PartialUpload::Drop) // else it stays for the next attempt
            dropPartial();
        throw;
    }
    try {
        rename(partial, remoteName);
        return {};
    } catch (const UserError&) {
    }
    // Some servers will not rename onto an existing name: move the old file
    // aside first, and put it back if the new one still cannot take its name.
    const QString aside = remoteName + QStringLiteral(".anterior");
    // Tells the two renames apart in the handler below: if the old file never moved there is
    // nothing to restore, and the direct store is tried instead.
    bool asideMoved = false;
    try {
        rename(remoteName, aside);
        asideMoved = true;
        rename(partial, remoteName);
        // The new file already has its name, so an old copy that cannot be deleted stays aside and
        // the upload still counts as done.
        try {
            remove(aside);
        } catch (const UserError&) {
        }
        return {};
    } catch (const UserError&) {
        if (asideMoved) {
            // The old file gets its name back before the partial one is dropped, so the previous
            // upload is available again, and the caller learns why the new one failed.
            rename(aside, remoteName);
            dropPartial();
            throw;
        }
    }
    // Renames refused altogether (an account that may only upload): store
    // under the final name, as a plain upload does, and check its size.
    dropPartial();
    // The file is sent again from here, straight to its final name, so lastSentBytes_ now tells of
    // this send and not of the one to the temporary name.
    store(localFile, remoteName);
    return {false};
}
