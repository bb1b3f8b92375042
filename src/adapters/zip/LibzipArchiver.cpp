/*
 * Packs one source file into one or more zip archives, and reads archives back to check or extract
 * them. Both archiving calls go through write, which deflates the data once into a temporary file;
 * writeZip then wraps that stream in each container, with the container's own password, by way of
 * a custom libzip source. An error while the containers are written removes all outputs. On the
 * reading side, verify and extractEntry share openForReading and readEntry, which turn libzip's
 * error codes into exceptions.
 */
#include "adapters/zip/LibzipArchiver.h"

#include <algorithm>

#include "services/Files.h"
#include "services/Handles.h"
#include "services/GrowingFile.h"
#include "services/PartialFile.h"
#include "adapters/zip/ParallelDeflate.h"
#include "services/SystemErrors.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <zip.h>
#include <zlib.h>

#include <cstdio>
#include <ctime>
#include <fcntl.h>
#include <vector>

namespace {
[[noreturn]] void fail(const QString& archivePath, const QString& why)
{
    throw UserError(QStringLiteral("Erro ao compactar %1: %2").arg(archivePath, why));
}

// Deflating is most of the work; writing the archive (and encrypting it) the rest.
constexpr double kDeflateShare = 0.9;

// libzip calls this with the address of the scaled function in writeZip, which is empty when no
// progress handler is set.
void onProgress(zip_t*, double done, void* state)
{
    auto* handler = static_cast<std::function<void(double)>*>(state);
    if (handler && *handler)
        (*handler)(done);
}

// A libzip source that hands over data we already deflated, with its sizes
// and CRC, so libzip stores (and, with a password, encrypts) it unchanged.
struct Precompressed {
    QByteArray path;
    DeflateResult deflated;
    time_t mtime = 0;
    Unique<FILE, std::fclose> file;
    // Kept between calls, because libzip learns of a failure first and asks for its cause
    // afterwards with ZIP_SOURCE_ERROR.
    zip_error_t error{};
};

// Answers libzip's commands on a Precompressed. What data points to and what the return value
// means depend on the command; a command that fails records its cause in error and returns -1.
zip_int64_t precompressedSource(void* state, void* data, zip_uint64_t length, zip_source_cmd_t command)
{
    auto* s = static_cast<Precompressed*>(state);
    switch (command) {
    case ZIP_SOURCE_OPEN:
        // Each open takes a fresh handle, so reading starts at the first byte again.
        s->file.reset(std::fopen(s->path.constData(), "rb"));
        if (!s->file) {
            zip_error_set(&s->error, ZIP_ER_OPEN, errno);
            return -1;
        }
        return 0;
    case ZIP_SOURCE_READ: {
        const size_t n = std::fread(data, 1, size_t(length), s->file.get());
        // A short read is normal at the end of the file, so only ferror makes it a failure. The 0
        // returned after the last byte tells libzip that the data has ended.
        if (n < length && std::ferror(s->file.get())) {
            zip_error_set(&s->error, ZIP_ER_READ, errno);
            return -1;
        }
        return zip_int64_t(n);
    }
    case ZIP_SOURCE_CLOSE:
        s->file.reset();
        return 0;
    case ZIP_SOURCE_STAT: {
        auto* st = static_cast<zip_stat_t*>(data);
        zip_stat_init(st);
        // Only fields flagged as valid are used by libzip. A deflate method together with the
        // sizes and CRC marks the data as already compressed: size is the original length,
        // comp_size the number of bytes that reading delivers.
        st->valid = ZIP_STAT_SIZE | ZIP_STAT_COMP_SIZE | ZIP_STAT_COMP_METHOD | ZIP_STAT_CRC | ZIP_STAT_MTIME
                    | ZIP_STAT_ENCRYPTION_METHOD;
        st->size = s->deflated.inputSize;
        st->comp_size = s->deflated.outputSize;
        st->comp_method = ZIP_CM_DEFLATE;
        st->encryption_method = ZIP_EM_NONE;
        st->crc = s->deflated.crc;
        st->mtime = s->mtime;
        return sizeof(zip_stat_t);
    }
    case ZIP_SOURCE_GET_FILE_ATTRIBUTES: {
        auto* attributes = static_cast<zip_file_attributes_t*>(data);
        attributes->valid |= ZIP_FILE_ATTRIBUTES_GENERAL_PURPOSE_BIT_FLAGS | ZIP_FILE_ATTRIBUTES_HOST_SYSTEM
                             | ZIP_FILE_ATTRIBUTES_EXTERNAL_FILE_ATTRIBUTES;
        attributes->general_purpose_bit_flags = 0x0002; // deflate at maximum compression
        // The mask confines the change to bits 1 and 2, so 0x0002 sets the first and clears the
        // second, leaving the other flags to libzip.
        attributes->general_purpose_bit_mask = 0x0006;
        // A copy of the database: extracted readable by its owner only.
        attributes->host_system = ZIP_OPSYS_UNIX;
        // For a Unix host the upper 16 bits hold the file mode; 0100600 is a regular file that its
        // owner can read and write.
        attributes->external_file_attributes = 0100600u << 16;
        return 0;
    }
    case ZIP_SOURCE_ERROR:
        return zip_error_to_data(&s->error, data, length);
    case ZIP_SOURCE_FREE:
        // Deletes the state that writeZip released; nothing else may free it once the source
        // exists.
        delete s;
        return 0;
    case ZIP_SOURCE_SUPPORTS:
        // The -1 ends the variable argument list and must stay last.
        return zip_source_make_command_bitmap(ZIP_SOURCE_OPEN, ZIP_SOURCE_READ, ZIP_SOURCE_CLOSE,
                                              ZIP_SOURCE_STAT, ZIP_SOURCE_ERROR, ZIP_SOURCE_FREE,
                                              ZIP_SOURCE_GET_FILE_ATTRIBUTES, -1);
    default:
        zip_error_set(&s->error, ZIP_ER_OPNOTSUPP, 0);
        return -1;
    }
}

using Zip = Unique<zip_t, zip_discard>;
using ZipSource = Unique<zip_source_t, zip_source_free>;
using ZipFile = Unique<zip_file_t, zip_fclose>;

// A failed zip_open leaves no archive to ask for a message, only a code. The text is copied before
// zip_error_fini releases the error that holds it.
QString zipReason(int code)
{
    zip_error_t error;
    zip_error_init_with_code(&error, code);
    const QString why = QString::fromUtf8(zip_error_strerror(&error));
    zip_error_fini(&error);
    return why;
}
} // namespace

void LibzipArchiver::archive(const QString& sourceFile, const QList<ArchiveOutput>& outputs)
{
    // value(0) returns a default output when the list is empty, so the error can still be raised
    // without reading past the end.
    if (!QFileInfo(sourceFile).isFile())
        fail(outputs.value(0).path, QStringLiteral("arquivo %1 não encontrado").arg(sourceFile));
    write(sourceFile, outputs, [&](int fd, const std::function<void(double)>& progress) {
        return deflateFileParallel(sourceFile, fd, progress);
    });
}

ArchivedEntry LibzipArchiver::archiveWhileWritten(const std::shared_ptr<GrowingFile>& source,
                                                  const QList<ArchiveOutput>& outputs)
{
    GrowingFileReader reader(source);
    // The reader feeds the deflating while the source is still growing, and the expected size
    // serves only the progress figure. The entry's name and time come from finalPath, whose
    // modification time is read after the deflating has ended.
    const DeflateResult result = write(source->finalPath(), outputs, [&](int fd, const std::function<void(double)>& progress) {
        return deflateParallel([&](unsigned char* data, size_t size) { return reader.read(data, size); },
                               source->expectedSize(), fd,
                               progress);
    });
    return {result.inputSize, result.crc};
}

// Computes the size and CRC-32 of the uncompressed data, the same pair archiveWhileWritten
// returns, without writing an archive.
ArchivedEntry LibzipArchiver::entryOf(const QString& file) const
{
    ArchivedEntry entry;
    uLong crc = crc32(0, nullptr, 0);
    readInBlocks(file, [&](const unsigned char* data, size_t size) {
        crc = crc32_z(crc, data, size);
        entry.size += quint64(size);
    });
    entry.crc = quint32(crc);
    return entry;
}

DeflateResult LibzipArchiver::write(const QString& sourceFile, const QList<ArchiveOutput>& outputs,
                                    const std::function<DeflateResult(int, const std::function<void(double)>&)>& deflate)
{
    const QString first = outputs.value(0).path;
    for (const ArchiveOutput& output : outputs) {
        if (!QFileInfo(QFileInfo(output.path).absolutePath()).isDir())
            fail(output.path, QStringLiteral("diretório inexistente"));
        // An older archive goes before the work starts, so that it cannot pass for the new result
        // if the deflating fails.
        QFile::remove(output.path);
    }

    // Compress on all cores once, beside the first archive (same private
    // directory). Never committed: the holder removes it when the archives
    // are done, whatever the outcome.
    const QFileInfo target(first);
    // For /b/db.zip this is /b/.db.zip.deflate.
    const QString deflatedPath = target.absolutePath() + "/." + target.fileName() + ".deflate";
    PartialFile deflated(deflatedPath, deflatedPath);
    DeflateResult result;
    try {
        result = deflate(deflated.fd(), [this](double done) {
            if (progress_)
                progress_(kDeflateShare * done);
        });
    } catch (const UserError& e) {
        fail(first, e.message());
    }
    // The containers share the last tenth equally: with two outputs each gets 0.05, the first
    // running from 0.90 to 0.95 and the second from 0.95 to 1.0.
    const double each = (1.0 - kDeflateShare) / double(outputs.size());
    for (qsizetype i = 0; i < outputs.size(); ++i) {
        try {
            writeZip(outputs[i], sourceFile, QFile::encodeName(deflatedPath), result, kDeflateShare + each * double(i),
                     each);
        } catch (...) {
            for (const ArchiveOutput& output : outputs)
                QFile::remove(output.path); // all or none
            throw;
        }
    }
    return result;
}

// Writes one container around the deflated stream. Ownership passes from state to the source, from
// the source to the archive, and ends with zip_close. Each release follows the call that took
// over: released sooner, the object would leak on an error; later, it would be freed twice.
void LibzipArchiver::writeZip(const ArchiveOutput& output, const QString& sourceFile, const QByteArray& deflatedPath,
                              const DeflateResult& deflated, double progressFrom, double progressShare)
{
    const QString& archivePath = output.path;
    auto state = std::make_unique<Precompressed>();
    state->path = deflatedPath;
    state->mtime = QFileInfo(sourceFile).lastModified().toSecsSinceEpoch();
    state->deflated = deflated;
    zip_error_init(&state->error);

    int errorCode = 0;
    Zip zip(zip_open(QFile::encodeName(archivePath).constData(), ZIP_CREATE | ZIP_TRUNCATE, &errorCode));
    if (!zip)
        fail(archivePath, zipReason(errorCode));
    // Takes the message from the open archive, so it can be used only while zip still holds it.
    auto zipFailure = [&] { fail(archivePath, QString::fromUtf8(zip_strerror(zip.get()))); };
    ZipSource src(zip_source_function(zip.get(), precompressedSource, state.get()));
    if (!src)
        zipFailure();
    state.release(); // the source frees it
    const QByteArray entry = QFileInfo(sourceFile).fileName().toUtf8();
    // This only registers the entry; its data is read when zip_close runs.
    const zip_int64_t index = zip_file_add(zip.get(), entry.constData(), src.get(), ZIP_FL_ENC_UTF_8);
    if (index < 0)
        zipFailure();
    src.release(); // the archive owns it now
    // An empty password leaves the container unencrypted.
    if (!output.password.isEmpty()) {
        const QByteArray secret = output.password.toUtf8();
        if (zip_file_set_encryption(zip.get(), zip_uint64_t(index), ZIP_EM_AES_256, secret.constData()) < 0)
            zipFailure();
    }
    // libzip reports 0..1 of this container; the window sees the whole job.
    std::function<void(double)> scaled;
    // For the second of two outputs, half done gives 0.95 + 0.05 * 0.5 = 0.975.
    if (progress_)
        scaled = [this, progressFrom, progressShare](double done) { progress_(progressFrom + progressShare * done); };
    // The callback gets the address of scaled, so that variable must live until zip_close returns.
    // The 0.01 limits the calls to steps of about one percent.
    zip_register_progress_callback_with_state(zip.get(), 0.01, onProgress, nullptr, &scaled);
    // The reading, encrypting and writing happen in this call, so a full disk or an unreadable
    // deflate file shows up here rather than above.
    if (zip_close(zip.get()) < 0)
        zipFailure();
    zip.release(); // zip_close freed it; a failed close leaves it to be discarded
}

namespace {
[[noreturn]] void damaged(const QString& archivePath, const QString& why)
{
    throw UserError(QStringLiteral("O arquivo %1 está danificado ou incompleto: %2").arg(archivePath, why));
}

Zip openForReading(const QString& archivePath)
{
    int code = 0;
    // ZIP_CHECKCONS makes libzip compare the central directory with the entries' own headers,
    // which can expose a damaged archive before its data is read.
    zip_t* zip = zip_open(QFile::encodeName(archivePath).constData(), ZIP_RDONLY | ZIP_CHECKCONS, &code);
    if (!zip) {
        // An archive that is absent or cannot be opened gets an error of its own; other codes are
        // reported as damage.
        if (code == ZIP_ER_NOENT || code == ZIP_ER_OPEN)
            throw system_errors::cannotOpen(archivePath);
        damaged(archivePath, zipReason(code));
    }
    return Zip(zip);
}

// Reads one entry to its end, handing each block to sink; libzip checks the
// CRC (and for AES the authentication code) when the end is reached.
void readEntry(zip_t* zip, zip_uint64_t index, const QString& archivePath, const QString& password,
               const std::function<void(const char*, qint64)>& sink)
{
    const QByteArray secret = password.toUtf8();
    // A null password falls back to the archive's default, which is not set here, so an encrypted
    // entry fails with ZIP_ER_NOPASSWD and gets the password message below.
    zip_file_t* raw = zip_fopen_index_encrypted(zip, index, 0, password.isEmpty() ? nullptr : secret.constData());
    if (!raw) {
        const int code = zip_error_code_zip(zip_get_error(zip));
        if (code == ZIP_ER_WRONGPASSWD || code == ZIP_ER_NOPASSWD)
            throw UserError(QStringLiteral("A senha do arquivo %1 não confere: verifique a configuração "
                                           "\"internet/archive_password\".").arg(archivePath));
        damaged(archivePath, zipReason(code));
    }
    const ZipFile file(raw);
    std::vector<char> block(1 << 20);
    for (;;) {
        const zip_int64_t n = zip_fread(file.get(), block.data(), block.size());
        if (n < 0)
            damaged(archivePath, QString::fromUtf8(zip_file_strerror(file.get())));
        if (n == 0)
            break;
        // With no sink the blocks are dropped but still read, which is how verify has the whole
        // entry checked.
        if (sink)
            sink(block.data(), n);
    }
}
} // namespace

void LibzipArchiver::verify(const QString& archivePath, const QString& password)
{
    const Zip zip = openForReading(archivePath);
    const zip_int64_t entries = zip_get_num_entries(zip.get(), 0);
    // A zip with no entries can be valid in form, but here it counts as damaged.
    if (entries <= 0)
        damaged(archivePath, QStringLiteral("nenhum arquivo dentro"));
    for (zip_int64_t i = 0; i < entries; ++i)
        readEntry(zip.get(), zip_uint64_t(i), archivePath, password, {});
}

// Extracts the first entry whose name ends in one of the suffixes, ignoring case, and returns the
// path of the new file. Later matches are not looked at.
QString LibzipArchiver::extractEntry(const QString& archivePath, const QString& password, const QString& directory,
                                    const QStringList& suffixes)
{
    const Zip zip = openForReading(archivePath);
    const zip_int64_t entries = zip_get_num_entries(zip.get(), 0);
    for (zip_int64_t i = 0; i < entries; ++i) {
        // Only the last part of the stored name is kept, so an entry called ../x/DB.GBK is written
        // as DB.GBK inside directory.
        const QString name = QFileInfo(QString::fromUtf8(zip_get_name(zip.get(), zip_uint64_t(i), 0))).fileName();
        if (std::none_of(suffixes.begin(), suffixes.end(),
                         [&](const QString& s) { return name.endsWith(s, Qt::CaseInsensitive); }))
            continue;
        const QString target = QDir(directory).filePath(name);
        // The data goes to a partial file, committed only after readEntry has reached the end and
        // its checks. A wrong password, damage or a failed write throws before that, and target
        // does not receive the incomplete data.
        PartialFile out = PartialFile::beside(target);
        readEntry(zip.get(), zip_uint64_t(i), archivePath, password, [&](const char* data, qint64 size) {
            if (!writeAll(out.fd(), data, size_t(size)))
                throw system_errors::writeFailed();
        });
        out.commit();
        return target;
    }
    // The requested suffixes choose the message. This lookup is case-sensitive, unlike the match
    // above, so the list must hold .gbk in lower case to get the first one.
    if (suffixes.contains(QStringLiteral(".gbk")))
        throw UserError(QStringLiteral("O arquivo %1 não contém um backup do Firebird (.GBK ou .FBK).").arg(archivePath));
    throw UserError(QStringLiteral("O arquivo %1 não contém uma cópia incremental do Firebird (.NBK).").arg(archivePath));
}
