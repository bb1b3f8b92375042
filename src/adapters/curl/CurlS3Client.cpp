/*
 * Talks to an S3 store over libcurl: uploads archives whole or in parts, downloads, lists,
 * deletes, and finds objects hidden by delete markers. The operations fill a Request and hand it
 * to send(), which signs it, runs it on a handle of its own, and returns a Response for a 2xx or
 * throws a UserError. Listings call send() page by page and read the XML replies. putFile() picks
 * a single PUT or uploadMultipart(), then compares the stored size with the local one. With a
 * resume directory set, a multipart upload keeps a JSON state file from which a later run can go
 * on.
 */
#include "adapters/curl/CurlS3Client.h"

#include "adapters/curl/CurlHandles.h"
#include "services/Handles.h"
#include "services/SystemErrors.h"

#include <QCryptographicHash>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>
#include <QFileInfo>
#include <QUrl>
#include <QXmlStreamReader>

#include <cstdio>
#include <cstring>
#include <optional>
#include <vector>
#include <cerrno>
#include <unistd.h>

// One HTTP exchange as send() needs it; the defaults make a plain GET. The pointers and the
// descriptor are borrowed: the caller keeps them open for the length of the call and closes them.
struct CurlS3Client::Request {
    const char* method = "GET";
    QByteArray url;
    QString what;                 // for the error text: what was being done
    QByteArray body;              // sent as is (PUT/POST)
    // When set, offset and length choose the bytes to send and body is ignored by a PUT. When
    // null, the length comes from body itself.
    FILE* file = nullptr;         // or a slice of a file
    qint64 offset = 0;
    qint64 length = 0;
    QString contentType;
    bool locked = false; // an archive: it carries the Object Lock headers when [s3] lock_days is set
    bool head = false;
    int sinkFd = -1;    // GET: a 2xx body is appended to this file (from its end: Range)
    const std::function<void(double)>* downloadProgress = nullptr;
    QString notFound; // the reason of a 404 without a body (HEAD)
};

// What send() hands back after a 2xx. The body stays empty when the request had a sinkFd, since
// its bytes went to the file.
struct CurlS3Client::Response {
    long status = 0;
    QByteArray body;
    // Kept with its double quotes, the form in which the completion of a multipart upload repeats
    // it.
    QByteArray etag;
    // The reply's Content-Length, which for a HEAD is the object's size; -1 when the server gave
    // none.
    qint64 contentLength = -1;
};

namespace {
const char* const kCredentialsRefused =
    "o S3 recusou as credenciais; confira access_key e secret_key na seção [s3] de tormalin.conf";
} // namespace

namespace {
size_t collect(char* data, size_t size, size_t count, void* to)
{
    // libcurl may deliver a body in several pieces, so each is appended. Returning any other count
    // than the one received would make libcurl abort the transfer.
    static_cast<QByteArray*>(to)->append(data, qsizetype(size * count));
    return size * count;
}

// The read position of one upload, shared between send() and readSlice(). With a file, the FILE's
// own position says where to read and left says where to stop; with a body, sent is the index of
// the next byte.
struct Slice {
    FILE* file;
    qint64 left;
    const QByteArray* body;
    qint64 sent = 0;
};

size_t readSlice(char* to, size_t size, size_t count, void* state)
{
    auto* s = static_cast<Slice*>(state);
    // Never reads past the slice: the file goes on with the next part, which belongs to another
    // request. With 10 bytes left and a 64 KiB buffer, 10 are read, and the next call returns 0,
    // which libcurl takes as the end.
    const size_t want = size_t(qMin<qint64>(qint64(size * count), s->left));
    size_t got = 0;
    if (s->file) {
        got = std::fread(to, 1, want, s->file);
    } else {
        got = want;
        std::memcpy(to, s->body->constData() + s->sent, got);
    }
    s->left -= qint64(got);
    s->sent += qint64(got);
    return got;
}

// A download's body into its file; an error's body stays in memory for the reason.
struct FileSink {
    CURL* curl;
    int fd;
    QByteArray* errorBody;
    // Bytes the file already held when the request began; above 0 a Range was asked for.
    off_t from;
    // The errno of a failed write, kept here because libcurl itself reports just that the callback
    // refused the data.
    int error = 0;
};

size_t writeToFile(char* data, size_t size, size_t count, void* state)
{
    auto* s = static_cast<FileSink*>(state);
    long status = 0;
    // The status is known by now, as the headers come before the body. It decides the destination:
    // an XML error must not end up inside the downloaded file.
    curl_easy_getinfo(s->curl, CURLINFO_RESPONSE_CODE, &status);
    const size_t total = size * count;
    if (status < 200 || status >= 300) {
        s->errorBody->append(data, qsizetype(total));
        return total;
    }
    if (status == 200 && s->from > 0) {
        // The whole object came, not the range asked: start the file again.
        if (::ftruncate(s->fd, 0) != 0 || ::lseek(s->fd, 0, SEEK_SET) != 0) {
            s->error = errno;
            return 0;
        }
        // Back to 0 so that the next piece of this same body is appended instead of emptying the
        // file again.
        s->from = 0;
    }
    // A 206 lands here directly: send() left the descriptor at the end of the file, where the
    // requested range begins.
    if (!writeAll(s->fd, data, total)) {
        s->error = errno;
        return 0;
    }
    return total;
}

size_t headerLine(char* data, size_t size, size_t count, void* to)
{
    // Called once per header line, line ending included, hence the trim. Header names are
    // case-insensitive, so the match is made in lower case while the value is cut from the line as
    // received: ETag: "9f" gives "9f" with its quotes.
    const QByteArray line = QByteArray(data, qsizetype(size * count)).trimmed();
    if (line.toLower().startsWith("etag:"))
        *static_cast<QByteArray*>(to) = line.mid(5).trimmed();
    return size * count;
}

QString xmlField(const QByteArray& xml, const QString& name)
{
    // Returns the text of the first element with this name at any depth, and an empty string when
    // there is none or the body is not XML. Callers use that emptiness as "not there", as send()
    // does with a HEAD's empty body.
    QXmlStreamReader reader(xml);
    while (!reader.atEnd()) {
        reader.readNext();
        if (reader.isStartElement() && reader.name() == name)
            return reader.readElementText();
    }
    return {};
}

QByteArray encodedKey(const QString& key)
{
    // Encodes segment by segment so that the slashes between them stay slashes: "a b/c+d.zip"
    // becomes "a%20b/c%2Bd.zip". Encoding the key in one go would turn each "/" into "%2F".
    QByteArray out;
    for (const QString& segment : key.split('/'))
        out += (out.isEmpty() ? "" : "/") + QUrl::toPercentEncoding(segment, "-_.~");
    return out;
}
} // namespace

CurlS3Client::CurlS3Client(long connectTimeoutMs, long stalledSeconds, qint64 partThreshold, qint64 partSize)
    : connectTimeoutMs_(connectTimeoutMs), stalledSeconds_(stalledSeconds), partThreshold_(partThreshold),
      partSize_(partSize)
{
    // Sets libcurl up before the first handle is made. The call is counted by libcurl, so
    // constructing another client does not set it up twice.
    curl_global_init(CURL_GLOBAL_DEFAULT);
}

QByteArray CurlS3Client::url(const QString& bucket, const QString& key, const QByteArray& query) const
{
    // Builds a path-style address: endpoint, bucket, key, query. Trailing slashes of the endpoint
    // go first, or the bucket would follow a double slash. The query is added as it comes, so the
    // caller must have encoded its values and put its names in order.
    QByteArray u = settings_.endpoint.toUtf8();
    while (u.endsWith('/'))
        u.chop(1);
    u += '/' + QUrl::toPercentEncoding(bucket);
    if (!key.isEmpty())
        u += '/' + encodedKey(key);
    return query.isEmpty() ? u : u + '?' + query;
}

// Runs one request from start to finish. A return means a 2xx status; an unconfigured store, a
// transport failure, a disk error or another status throws a UserError that, apart from the first
// and a failed handle, begins with request.what.
CurlS3Client::Response CurlS3Client::send(const Request& request)
{
    if (!settings_.configured())
        throw UserError(QStringLiteral("O armazenamento S3 não está configurado: defina endpoint, access_key e "
                                       "secret_key na seção [s3] de tormalin.conf."));
    const CurlEasy curl(curl_easy_init());
    if (!curl)
        throw UserError(QStringLiteral("Falha ao iniciar o cliente S3"));
    CURL* c = curl.get();
    Response response;
    char error[CURL_ERROR_SIZE] = {};
    // Provider prefixes, region and service, the form libcurl's SigV4 signing takes. The user name
    // and password options below carry the access key and the secret key for it.
    const QByteArray sigv4 = "aws:amz:" + settings_.region.toUtf8() + ":s3";
    const QByteArray access = settings_.accessKey.toUtf8(), secret = settings_.secretKey.toUtf8();
    CurlList headers;
    // The gateway wants the payload hash header, which libcurl does not add.
    append(headers, QStringLiteral("x-amz-content-sha256: UNSIGNED-PAYLOAD"));
    // The lock is counted from the moment of sending, in UTC: with lock_days at 30, the object is
    // retained until 30 days from now. Both headers go together, mode and date.
    if (request.locked && settings_.lockDays > 0) {
        append(headers, QStringLiteral("x-amz-object-lock-mode: ") + settings_.lockMode);
        append(headers, QStringLiteral("x-amz-object-lock-retain-until-date: ")
                            + QDateTime::currentDateTimeUtc().addDays(settings_.lockDays).toString(Qt::ISODate));
    }
    if (!request.contentType.isEmpty())
        append(headers, "Content-Type: " + request.contentType);
    curl_easy_setopt(c, CURLOPT_URL, request.url.constData());
    curl_easy_setopt(c, CURLOPT_AWS_SIGV4, sigv4.constData());
    curl_easy_setopt(c, CURLOPT_USERNAME, access.constData());
    curl_easy_setopt(c, CURLOPT_PASSWORD, secret.constData());
    curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers.get());
    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, error);
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, connectTimeoutMs_);
    // Gives up when less than 1 byte/s moves for stalledSeconds_. There is no limit on the total
    // time, so a large archive on a slow line may take as long as it needs while bytes still flow.
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, stalledSeconds_);
    FileSink sink{c, request.sinkFd, &response.body, 0};
    DownloadProgress shown{request.downloadProgress, 0};
    if (request.sinkFd >= 0) {
        // Measures what an earlier attempt left and, in the same call, places the descriptor where
        // new bytes must go. A file of 1000 bytes asks for "bytes=1000-", its first 1000 being
        // offsets 0 to 999.
        sink.from = ::lseek(request.sinkFd, 0, SEEK_END);
        shown.from = sink.from;
        // The header list was already given to libcurl, yet this line still counts: appending to a
        // list that has a first node keeps that node as its head, so libcurl sees the longer list.
        if (sink.from > 0)
            append(headers, QStringLiteral("Range: bytes=%1-").arg(sink.from));
        curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, writeToFile);
        curl_easy_setopt(c, CURLOPT_WRITEDATA, &sink);
        if (request.downloadProgress)
            shown.attach(c);
        // [internet] max_download_kbps: the cap in force when the download starts.
        if (const qint64 kbps = settings_.maxDownload.kbpsAt(QTime::currentTime()); kbps > 0)
            curl_easy_setopt(c, CURLOPT_MAX_RECV_SPEED_LARGE, curl_off_t(kbps * 1000 / 8));
    } else {
        curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, collect);
        curl_easy_setopt(c, CURLOPT_WRITEDATA, &response.body);
    }
    curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, headerLine);
    curl_easy_setopt(c, CURLOPT_HEADERDATA, &response.etag);
    Slice slice{request.file, request.file ? request.length : request.body.size(), &request.body};
    const QByteArray method(request.method);
    // Tested before the method, because a HEAD request leaves method at its default "GET".
    if (request.head) {
        curl_easy_setopt(c, CURLOPT_NOBODY, 1L);
    } else if (method == "PUT") {
        // Seeks on each call, so a retried part begins at its own first byte again, wherever the
        // failed attempt or a checksum left the file.
        if (request.file)
            std::fseek(request.file, long(request.offset), SEEK_SET);
        curl_easy_setopt(c, CURLOPT_UPLOAD, 1L);
        // [internet] max_upload_kbps: the cap in force when this part starts.
        if (const qint64 kbps = settings_.maxUpload.kbpsAt(QTime::currentTime()); kbps > 0)
            curl_easy_setopt(c, CURLOPT_MAX_SEND_SPEED_LARGE, curl_off_t(kbps * 1000 / 8));
        curl_easy_setopt(c, CURLOPT_READFUNCTION, readSlice);
        curl_easy_setopt(c, CURLOPT_READDATA, &slice);
        // Announces the exact length up front, taken from the slice before reading begins to lower
        // it.
        curl_easy_setopt(c, CURLOPT_INFILESIZE_LARGE, curl_off_t(slice.left));
    } else if (method == "POST") {
        // The body is handed over even when empty, as when a multipart upload is started; with a
        // size of 0 libcurl sends no bytes and does not turn to a read callback.
        curl_easy_setopt(c, CURLOPT_POST, 1L);
        curl_easy_setopt(c, CURLOPT_POSTFIELDS, request.body.constData());
        curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(request.body.size()));
    } else if (method != "GET") {
        curl_easy_setopt(c, CURLOPT_CUSTOMREQUEST, request.method);
    }
    const CURLcode rc = curl_easy_perform(c);
    // Checked before rc: a failed write also makes libcurl fail, but with a general write error,
    // while the saved errno tells the user the real reason, such as a full disk.
    if (sink.error != 0)
        throw UserError(system_errors::withReason(QStringLiteral("%1: falha ao gravar o download.").arg(request.what),
                                                  sink.error));
    if (rc != CURLE_OK)
        throw UserError(QStringLiteral("%1: falha na comunicação com o S3 em %2: %3")
                            .arg(request.what, settings_.endpoint, curlReason(rc, error)));
    curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &response.status);
    curl_off_t length = -1;
    curl_easy_getinfo(c, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
    response.contentLength = length;
    if (response.status >= 200 && response.status < 300)
        return response;
    // Empty for a HEAD or a reply without the XML error; the message then ends without a code in
    // parentheses.
    const QString code = xmlField(response.body, QStringLiteral("Code"));
    // The store's error codes as the user reads them, worded once. A HEAD
    // has no body: its 403 is the credentials, its 404 what the request names.
    static const struct {
        const char* code;
        long headStatus;
        const char* reason;
    } reasons[] = {
        {"SignatureDoesNotMatch", 0, kCredentialsRefused},
        {"InvalidAccessKeyId", 0, kCredentialsRefused},
        {"", 403, kCredentialsRefused},
        {"NoSuchBucket", 0, "o bucket não existe"},
    };
    QString reason;
    // A row matches by the code in the body, or, for a HEAD, by status. A HEAD answered 403 takes
    // the third row. A GET answered 403 with AccessDenied matches none and reads "o S3 respondeu
    // 403 (AccessDenied)".
    for (const auto& r : reasons)
        if ((*r.code && code == QLatin1String(r.code)) || (request.head && r.headStatus == response.status)) {
            reason = QString::fromUtf8(r.reason);
            break;
        }
    // notFound serves a GET as well as a HEAD, but after the table: a download from a bucket that
    // does not exist still says so, and one of an unknown key says the file does not exist.
    if (reason.isEmpty())
        reason = response.status == 404 && !request.notFound.isEmpty()
                     ? request.notFound
                     : QStringLiteral("o S3 respondeu %1").arg(response.status);
    throw UserError(QStringLiteral("%1: %2%3").arg(request.what, reason, code.isEmpty() ? QString() : " (" + code + ")"));
}

// Returns quietly when the bucket can be used and throws otherwise. The HEAD comes first, so that
// a wrong name or refused credentials are not reported as a lack of Object Lock.
void CurlS3Client::checkBucket(const QString& bucket)
{
    Request r;
    r.url = url(bucket, {});
    r.head = true;
    r.notFound = QStringLiteral("o bucket não existe");
    r.what = QStringLiteral("Falha ao abrir o bucket %1").arg(bucket);
    send(r);
    if (settings_.lockDays <= 0)
        return;
    // Locked copies were asked for: a bucket that cannot keep them is said
    // before anything is uploaded.
    Request lock;
    lock.url = url(bucket, {}, "object-lock=");
    // Worded as a full sentence because it serves twice: as the prefix when send() throws, and
    // alone when the store answers but the lock is not enabled.
    lock.what = QStringLiteral("O bucket %1 não tem o Object Lock ligado, que [s3] lock_days pede (crie o bucket com "
                               "Object Lock ou defina lock_days=0)")
                    .arg(bucket);
    lock.notFound = QStringLiteral("sem configuração de Object Lock");
    if (xmlField(send(lock).body, QStringLiteral("ObjectLockEnabled")) != QLatin1String("Enabled"))
        throw UserError(lock.what);
}

QDateTime CurlS3Client::lockedUntil(const QString& bucket, const QString& key)
{
    // Returns an invalid QDateTime when the request fails or the reply has no readable date, so
    // callers must test isValid().
    Request r;
    r.url = url(bucket, key, "retention=");
    r.what = QStringLiteral("Falha ao ler a retenção de %1").arg(key);
    try {
        const QString until = xmlField(send(r).body, QStringLiteral("RetainUntilDate"));
        // The store may write the time with or without a fraction of a second, so the format with
        // milliseconds is tried first and the plain one after it.
        return QDateTime::fromString(until, Qt::ISODateWithMs).isValid()
                   ? QDateTime::fromString(until, Qt::ISODateWithMs)
                   : QDateTime::fromString(until, Qt::ISODate);
    } catch (const UserError&) {
        return {}; // no retention on it
    }
}

qint64 CurlS3Client::storedSize(const QString& bucket, const QString& key)
{
    Request r;
    r.url = url(bucket, key);
    r.head = true;
    r.notFound = QStringLiteral("o arquivo não chegou");
    r.what = QStringLiteral("Falha ao conferir %1").arg(key);
    // Nothing is downloaded: the HEAD's Content-Length is the size. The result is -1 if the store
    // does not state it, which no real file size equals.
    return send(r).contentLength;
}

void CurlS3Client::putBytes(const QString& bucket, const QString& key, const QByteArray& data, const QString& contentType)
{
    // For data already in memory. locked stays false, so no retention headers are sent, and unlike
    // putFile() the stored size is not compared afterwards.
    Request r;
    r.method = "PUT";
    r.url = url(bucket, key);
    r.body = data;
    r.contentType = contentType;
    r.what = QStringLiteral("Falha ao enviar %1").arg(key);
    send(r);
}

QByteArray CurlS3Client::get(const QString& bucket, const QString& key)
{
    Request r;
    r.url = url(bucket, key);
    r.what = QStringLiteral("Falha ao ler %1").arg(key);
    // The whole object is held in memory, which suits small ones; getFile() writes to disk as the
    // bytes arrive.
    return send(r).body;
}

// Goes on from the bytes fd already holds, so these must be the beginning of this same object and
// version; an empty file downloads it whole. An empty version means the current one. fd stays
// open, and after a failure what was written remains for the next attempt.
void CurlS3Client::getFile(const QString& bucket, const QString& key, int fd, const std::function<void(double)>& progress,
                           const QString& version)
{
    Request r;
    r.url = url(bucket, key, version.isEmpty() ? QByteArray() : "versionId=" + QUrl::toPercentEncoding(version));
    r.sinkFd = fd;
    // Points at the caller's function, which outlives the request. It may be empty: the progress
    // callback tests it before calling.
    r.downloadProgress = &progress;
    r.notFound = QStringLiteral("o arquivo não existe");
    r.what = QStringLiteral("Falha ao baixar %1").arg(key);
    send(r);
}

void CurlS3Client::remove(const QString& bucket, const QString& key)
{
    // In a bucket with versioning, S3 answers this by adding a delete marker over the older
    // versions, which is what deletedObjects() looks for.
    Request r;
    r.method = "DELETE";
    r.url = url(bucket, key);
    r.what = QStringLiteral("Falha ao apagar %1").arg(key);
    send(r);
}

QList<StoredObject> CurlS3Client::list(const QString& bucket, const QString& prefix)
{
    QList<StoredObject> objects;
    QString token;
    // One turn per page. The token of the last reply asks for the next page, and an empty one ends
    // the loop; an empty prefix lists the whole bucket.
    do {
        Request r;
        // In name order: libcurl 7.88 signs the query as written, and the
        // store checks it sorted (a second page was refused otherwise).
        QByteArray query;
        if (!token.isEmpty())
            query += "continuation-token=" + QUrl::toPercentEncoding(token) + '&';
        query += "list-type=2&";
        if (pageSize_ > 0)
            query += "max-keys=" + QByteArray::number(pageSize_) + '&';
        query += "prefix=" + QUrl::toPercentEncoding(prefix);
        r.url = url(bucket, {}, query);
        r.what = QStringLiteral("Falha ao listar %1/%2").arg(bucket, prefix);
        const Response response = send(r);
        // Cleared before reading the reply, or a page without a token would be asked for again
        // with the old one.
        token.clear();
        bool truncated = false;
        QXmlStreamReader xml(response.body);
        StoredObject current;
        while (!xml.atEnd()) {
            xml.readNext();
            if (!xml.isStartElement())
                continue;
            // An object is added when its Size is read, with the Key remembered from just before
            // it; this relies on the store giving Key first within each entry.
            if (xml.name() == QLatin1String("Key"))
                current.key = xml.readElementText();
            else if (xml.name() == QLatin1String("Size"))
                objects.append({current.key, xml.readElementText().toLongLong()});
            else if (xml.name() == QLatin1String("IsTruncated"))
                truncated = xml.readElementText() == QLatin1String("true");
            else if (xml.name() == QLatin1String("NextContinuationToken"))
                token = xml.readElementText();
        }
        if (!truncated)
            token.clear();
    } while (!token.isEmpty());
    return objects;
}

void CurlS3Client::putFile(const QString& bucket, const QString& key, const QString& localFile)
{
    // Taken once and used for the choice of path, the length sent and the final check. A file of
    // exactly partThreshold_ bytes still goes as one PUT.
    const qint64 size = QFileInfo(localFile).size();
    if (size > partThreshold_) {
        uploadMultipart(bucket, key, localFile, size);
    } else {
        const Unique<FILE, std::fclose> file(std::fopen(QFile::encodeName(localFile).constData(), "rb"));
        if (!file)
            throw system_errors::cannotOpen(localFile, errno);
        Request r;
        r.method = "PUT";
        r.url = url(bucket, key);
        r.file = file.get();
        r.length = size;
        r.contentType = QStringLiteral("application/zip");
        r.locked = true;
        r.what = QStringLiteral("Falha ao enviar %1").arg(key);
        send(r);
        if (progress_)
            progress_(size);
    }
    // Both paths end here: a success from the store is not enough, the object must also have the
    // local file's size.
    const qint64 stored = storedSize(bucket, key);
    if (stored != size)
        throw UserError(QStringLiteral("Envio incompleto de %1 (%2 de %3 bytes)").arg(key).arg(stored).arg(size));
}

// Cancels the uploads listed as unfinished for this key, whoever began them, so two uploads of one
// key must not run at the same time. A failure here throws and the new upload does not start.
void CurlS3Client::abortLeftoverUploads(const QString& bucket, const QString& key)
{
    Request r;
    r.url = url(bucket, {}, "prefix=" + QUrl::toPercentEncoding(key) + "&uploads=");
    r.what = QStringLiteral("Falha ao listar envios pendentes de %1").arg(key);
    QXmlStreamReader xml(send(r).body);
    QString currentKey;
    while (!xml.atEnd()) {
        xml.readNext();
        if (!xml.isStartElement())
            continue;
        if (xml.name() == QLatin1String("Key")) {
            // The prefix also matches longer keys: asking for "a.zip" may list "a.zip.old". The
            // key is remembered and compared in full before the UploadId after it is used, so
            // those uploads are left alone.
            currentKey = xml.readElementText();
        } else if (xml.name() == QLatin1String("UploadId") && currentKey == key) {
            Request abort;
            abort.method = "DELETE";
            abort.url = url(bucket, key, "uploadId=" + QUrl::toPercentEncoding(xml.readElementText()));
            abort.what = QStringLiteral("Falha ao cancelar o envio pendente de %1").arg(key);
            send(abort);
        }
    }
}

namespace {
// What a multipart upload left in the resume directory: enough to go on with
// it in another process, and to tell whether its parts are of this file.
struct UploadState {
    // sha256 is the hex digest of the whole local file. It ties the upload to the bytes and not to
    // the name, so a file rewritten under the same key is not mixed with old parts.
    QString bucket, key, uploadId, sha256;
    // The part size must match too: with another one, part 2 would begin at a different offset.
    qint64 size = 0, partSize = 0;
};

QString statePath(const QString& directory, const QString& bucket, const QString& key)
{
    // The name depends on bucket and key alone, so a later process finds the same file. Hashing
    // also turns a key with slashes into one plain file name of 32 hex digits plus the suffix.
    return directory + '/'
           + QString::fromLatin1(QCryptographicHash::hash((bucket + '/' + key).toUtf8(), QCryptographicHash::Sha256)
                                     .toHex()
                                     .left(32))
           + QStringLiteral(".envio.json");
}

std::optional<UploadState> readState(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return std::nullopt;
    // Broken JSON yields an empty object and so an empty upload_id, which is treated like no state
    // at all: the upload starts again. The sizes travel as JSON doubles, exact up to 2^53 bytes.
    const QJsonObject o = QJsonDocument::fromJson(f.readAll()).object();
    UploadState s{o.value("bucket").toString(), o.value("chave").toString(), o.value("upload_id").toString(),
                  o.value("sha256").toString(), qint64(o.value("tamanho").toDouble()),
                  qint64(o.value("parte").toDouble())};
    return s.uploadId.isEmpty() ? std::nullopt : std::optional<UploadState>(s);
}

void writeState(const QString& path, const UploadState& s)
{
    // Writes to a temporary file that takes the final name at commit(), so a process killed midway
    // does not leave half a state behind.
    QSaveFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        return; // resuming is a help, never a condition of the upload
    f.write(QJsonDocument(QJsonObject{{"bucket", s.bucket}, {"chave", s.key}, {"upload_id", s.uploadId},
                                      {"sha256", s.sha256}, {"tamanho", double(s.size)},
                                      {"parte", double(s.partSize)}})
                .toJson());
    f.commit();
}

QString fileSha256(FILE* file)
{
    // Reads in 1 MiB blocks, so memory use does not grow with the archive. It leaves the file at
    // its end, which does not matter to send(), as it seeks before each part.
    QCryptographicHash sha(QCryptographicHash::Sha256);
    std::vector<char> block(1 << 20);
    std::rewind(file);
    for (size_t n; (n = std::fread(block.data(), 1, block.size(), file)) > 0;)
        sha.addData(QByteArrayView(block.data(), qsizetype(n)));
    return QString::fromLatin1(sha.result().toHex());
}

QByteArray partMd5(FILE* file, qint64 offset, qint64 length)
{
    QCryptographicHash md5(QCryptographicHash::Md5);
    std::vector<char> block(1 << 20);
    std::fseek(file, long(offset), SEEK_SET);
    for (qint64 left = length; left > 0;) {
        const size_t n = std::fread(block.data(), 1, size_t(qMin<qint64>(left, qint64(block.size()))), file);
        if (n == 0)
            break;
        md5.addData(QByteArrayView(block.data(), qsizetype(n)));
        left -= qint64(n);
    }
    // The quotes belong to the result: the store's ETags carry them, and the two are compared as
    // they are.
    return '"' + md5.result().toHex() + '"';
}
} // namespace

// Asks which parts the store holds for an unfinished upload, page by page. It throws when the
// upload no longer exists, which uploadMultipart() takes as the sign to start anew.
QMap<int, QByteArray> CurlS3Client::storedParts(const QString& bucket, const QString& key, const QString& uploadId)
{
    QMap<int, QByteArray> parts; // part number -> ETag
    QString marker;
    for (;;) {
        Request r;
        QByteArray query; // in name order, as the list's
        if (pageSize_ > 0)
            query += "max-parts=" + QByteArray::number(pageSize_) + '&';
        if (!marker.isEmpty())
            query += "part-number-marker=" + marker.toUtf8() + '&';
        query += "uploadId=" + QUrl::toPercentEncoding(uploadId);
        r.url = url(bucket, key, query);
        r.what = QStringLiteral("Falha ao listar as partes já enviadas de %1").arg(key);
        QXmlStreamReader xml(send(r).body);
        int number = 0;
        bool truncated = false;
        while (!xml.atEnd()) {
            xml.readNext();
            if (!xml.isStartElement())
                continue;
            // PartNumber comes before ETag within each part, so number is already that of the ETag
            // being stored.
            if (xml.name() == QLatin1String("PartNumber"))
                number = xml.readElementText().toInt();
            else if (xml.name() == QLatin1String("ETag"))
                parts.insert(number, xml.readElementText().toUtf8());
            else if (xml.name() == QLatin1String("IsTruncated"))
                truncated = xml.readElementText() == QLatin1String("true");
            else if (xml.name() == QLatin1String("NextPartNumberMarker"))
                marker = xml.readElementText();
        }
        if (!truncated || marker.isEmpty())
            return parts;
    }
}

// Sends the file in parts under one upload id, then asks the store to join them. With a resume
// directory it may continue an earlier upload; without one, a failure cancels the upload. Throws
// UserError when a part or the completion fails.
void CurlS3Client::uploadMultipart(const QString& bucket, const QString& key, const QString& localFile, qint64 size)
{
    const Unique<FILE, std::fclose> file(std::fopen(QFile::encodeName(localFile).constData(), "rb"));
    if (!file)
        throw system_errors::cannotOpen(localFile, errno);
    // An upload of these very bytes cut short earlier (machine off, network
    // down, process killed) goes on from the parts the store already holds.
    const QString state =
        settings_.resumeDirectory.isEmpty() ? QString() : statePath(settings_.resumeDirectory, bucket, key);
    // Reads the whole file once more, so it is done just when resuming is on. An empty state path
    // stands for "no resuming" from here to the end of the method.
    const QString sha = state.isEmpty() ? QString() : fileSha256(file.get());
    QString uploadId;
    QMap<int, QByteArray> stored;
    // Hash, size and part size must all agree before the old upload is reused. Then its id is kept
    // only if the store still lists its parts; otherwise uploadId stays empty and a new one is
    // begun.
    if (const auto earlier = state.isEmpty() ? std::nullopt : readState(state);
        earlier && earlier->sha256 == sha && earlier->size == size && earlier->partSize == partSize_) {
        try {
            stored = storedParts(bucket, key, earlier->uploadId);
            uploadId = earlier->uploadId;
        } catch (const UserError&) {
            // gone (aborted, expired): start again
        }
    }
    // Skipped when resuming, since the cleanup below would cancel the very upload that is to go
    // on.
    if (uploadId.isEmpty()) {
        // Parts of an earlier upload of this key (other bytes, or one that
        // could not be aborted) go first.
        abortLeftoverUploads(bucket, key);
        Request start;
        start.method = "POST";
        start.url = url(bucket, key, "uploads="); // a bare "uploads" is signed wrongly by libcurl 7.88
        start.contentType = QStringLiteral("application/zip");
        start.locked = true;
        start.what = QStringLiteral("Falha ao iniciar o envio de %1").arg(key);
        uploadId = xmlField(send(start).body, QStringLiteral("UploadId"));
        if (uploadId.isEmpty())
            throw UserError(start.what + QStringLiteral(": resposta sem UploadId"));
        // Saved as soon as the id is known and before the first part, so an interruption during
        // any part can be resumed.
        if (!state.isEmpty())
            writeState(state, {bucket, key, uploadId, sha, size, partSize_});
    }
    const QByteArray id = QUrl::toPercentEncoding(uploadId);
    try {
        QByteArray complete = "<CompleteMultipartUpload>";
        int part = 1;
        qint64 sentBytes = 0;
        // Part numbers begin at 1 and the last part takes what remains: 25 MiB in parts of 10
        // gives offsets 0, 10 and 20 and lengths 10, 10 and 5.
        for (qint64 offset = 0; offset < size; offset += partSize_, ++part) {
            const qint64 length = qMin(partSize_, size - offset);
            QByteArray etag = stored.value(part);
            // A part is sent unless the store's ETag for that number equals the MD5 of the local
            // bytes. An ETag made in another way just fails to match, and the part is sent again.
            if (etag.isEmpty() || etag != partMd5(file.get(), offset, length)) {
                Request r;
                r.method = "PUT";
                r.url = url(bucket, key, "partNumber=" + QByteArray::number(part) + "&uploadId=" + id);
                r.file = file.get();
                r.offset = offset;
                r.length = length;
                r.what = QStringLiteral("Falha ao enviar a parte %1 de %2").arg(part).arg(key);
                // Three tries in all, one straight after the other; the third failure leaves the
                // loop and reaches the outer catch.
                for (int attempt = 1;; ++attempt) { // each part is retried on its own
                    try {
                        etag = send(r).etag;
                        break;
                    } catch (const UserError&) {
                        if (attempt == 3)
                            throw;
                    }
                }
                // Counts what this run sent, while the progress below includes reused parts. If
                // parts 1 and 2 of the 25 MiB file were already there, this ends at 5 MiB and the
                // progress still goes 10, 20, 25.
                sentBytes += length;
            }
            // S3 wants the parts in ascending order with the ETag it gave for each, reused ones
            // included; the loop's order provides that.
            complete += "<Part><PartNumber>" + QByteArray::number(part) + "</PartNumber><ETag>" + etag
                        + "</ETag></Part>";
            if (progress_)
                progress_(offset + length);
        }
        lastSentBytes_ = sentBytes;
        complete += "</CompleteMultipartUpload>";
        Request finish;
        finish.method = "POST";
        finish.url = url(bucket, key, "uploadId=" + id);
        finish.body = complete;
        finish.contentType = QStringLiteral("application/xml");
        finish.what = QStringLiteral("Falha ao concluir o envio de %1").arg(key);
        const Response done = send(finish);
        // A 200 may still carry an error for a completion.
        if (!xmlField(done.body, QStringLiteral("Code")).isEmpty())
            throw UserError(finish.what + ": " + xmlField(done.body, QStringLiteral("Code")));
        // Removed only once the store has joined the parts. If the completion fails, the file
        // stays, and the next run finds the parts stored and may have just the completion left to
        // send.
        if (!state.isEmpty())
            QFile::remove(state);
    } catch (const UserError&) {
        // Resumable: the parts stay for the next attempt. Else none stay.
        if (state.isEmpty()) {
            // A failure to cancel is swallowed here so that the throw below still passes on the
            // error that stopped the upload.
            try {
                Request abort;
                abort.method = "DELETE";
                abort.url = url(bucket, key, "uploadId=" + id);
                abort.what = QStringLiteral("Falha ao cancelar o envio de %1").arg(key);
                send(abort);
            } catch (const UserError&) {
            }
        }
        throw;
    }
}

// Finds the objects that were deleted but can be brought back: keys whose latest entry is a delete
// marker, each with the newest real version beneath it. The bucket needs versioning for there to
// be any.
QList<DeletedObject> CurlS3Client::deletedObjects(const QString& bucket, const QString& prefix)
{
    struct Entry {
        QString key, version;
        bool latest = false, marker = false;
        qint64 size = 0;
    };
    // Gathered over all the pages before being judged, because the versions of one key may be
    // split between two pages.
    QList<Entry> entries; // each key's versions come newest first
    QString keyMarker, versionMarker;
    for (;;) {
        // In name order, each with its "=": as libcurl signs and the store checks.
        QByteArray query;
        if (!keyMarker.isEmpty())
            query += "key-marker=" + QUrl::toPercentEncoding(keyMarker) + '&';
        query += "prefix=" + QUrl::toPercentEncoding(prefix) + '&';
        if (!versionMarker.isEmpty())
            query += "version-id-marker=" + QUrl::toPercentEncoding(versionMarker) + '&';
        query += "versions=";
        Request r;
        r.url = url(bucket, {}, query);
        r.what = QStringLiteral("Falha ao listar as versões de %1/%2").arg(bucket, prefix);
        QXmlStreamReader xml(send(r).body);
        bool truncated = false;
        // Both are emptied before the reply is read, so the markers of the page just asked for
        // cannot be used again.
        keyMarker.clear();
        versionMarker.clear();
        while (!xml.atEnd()) {
            xml.readNext();
            if (!xml.isStartElement())
                continue;
            const auto name = xml.name();
            // Opens a new entry that the elements after it fill in, hence the isEmpty() tests: a
            // field before the first entry has nowhere to go. A delete marker carries no Size and
            // keeps 0.
            if (name == QLatin1String("Version") || name == QLatin1String("DeleteMarker"))
                entries.append({{}, {}, false, name == QLatin1String("DeleteMarker"), 0});
            else if (name == QLatin1String("Key") && !entries.isEmpty())
                entries.last().key = xml.readElementText();
            else if (name == QLatin1String("VersionId") && !entries.isEmpty())
                entries.last().version = xml.readElementText();
            else if (name == QLatin1String("IsLatest") && !entries.isEmpty())
                entries.last().latest = xml.readElementText() == QLatin1String("true");
            else if (name == QLatin1String("Size") && !entries.isEmpty())
                entries.last().size = xml.readElementText().toLongLong();
            else if (name == QLatin1String("IsTruncated"))
                truncated = xml.readElementText() == QLatin1String("true");
            else if (name == QLatin1String("NextKeyMarker"))
                keyMarker = xml.readElementText();
            else if (name == QLatin1String("NextVersionIdMarker"))
                versionMarker = xml.readElementText();
        }
        if (!truncated || keyMarker.isEmpty())
            break;
    }
    QList<DeletedObject> deleted;
    QString deletedKey;
    // For the entries marker (latest), v3, v2 of one key, the marker sets deletedKey, v3 is added
    // and clears it, and v2 no longer matches. A key whose latest entry is a real version never
    // sets it, and an older marker in between is passed over.
    for (const Entry& e : entries) {
        if (e.latest && e.marker)
            deletedKey = e.key;
        else if (!e.marker && e.key == deletedKey) {
            deleted.append({e.key, e.version, e.size});
            deletedKey.clear(); // the newest real version only
        }
    }
    return deleted;
}
