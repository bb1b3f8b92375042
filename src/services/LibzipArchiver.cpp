/*
 * Packs a single file into a newly made zip, deflated at level 9 and, when a password is given,
 * encrypted with AES-256. The libzip calls before zip_close only queue the work: the source is
 * read and the archive written at the close. A libzip failure ends in fail, which throws a
 * UserError.
 */
#include "services/LibzipArchiver.h"

#include "services/Errors.h"

#include <QFile>
#include <QFileInfo>
#include <zip.h>

namespace {
QString zipText(zip_error_t* error)
{
    return QString::fromUtf8(zip_error_strerror(error));
}

[[noreturn]] void fail(const QString& archivePath, const QString& why)
{
    throw UserError(QStringLiteral("Erro ao compactar %1: %2").arg(archivePath, why));
}

void onProgress(zip_t*, double, void* state)
{
    auto* handler = static_cast<std::function<void()>*>(state);
    if (handler && *handler)
        (*handler)();
}
} // namespace

void LibzipArchiver::archive(const QString& archivePath, const QString& sourceFile, const QString& password)
{
    const QByteArray source = QFile::encodeName(sourceFile);
    // Checked before the old archive is removed, so a missing source leaves that archive in place.
    if (!QFileInfo(sourceFile).isFile())
        fail(archivePath, QStringLiteral("arquivo %1 não encontrado").arg(sourceFile));
    // A fresh file: libzip writes a temporary beside it and renames on success.
    QFile::remove(archivePath);

    int errorCode = 0;
    zip_t* zip = zip_open(QFile::encodeName(archivePath).constData(), ZIP_CREATE | ZIP_TRUNCATE, &errorCode);
    if (!zip) {
        // Without a zip_t there is no handle to ask for the reason, so the text comes from the
        // bare code.
        zip_error_t error;
        zip_error_init_with_code(&error, errorCode);
        const QString why = zipText(&error);
        zip_error_fini(&error);
        fail(archivePath, why);
    }
    // The reason is passed as a copied QString because zip_discard frees the handle that owns
    // libzip's text.
    auto abandon = [&](const QString& why) {
        zip_discard(zip);
        fail(archivePath, why);
    };

    zip_source_t* src = zip_source_file(zip, source.constData(), 0, -1);
    if (!src)
        abandon(QString::fromUtf8(zip_strerror(zip)));
    const QByteArray entry = QFileInfo(sourceFile).fileName().toUtf8();
    const zip_int64_t index = zip_file_add(zip, entry.constData(), src, ZIP_FL_ENC_UTF_8);
    // The archive takes over src only when the add succeeds; after a failure it must be freed
    // here.
    if (index < 0) {
        zip_source_free(src);
        abandon(QString::fromUtf8(zip_strerror(zip)));
    }
    if (zip_set_file_compression(zip, zip_uint64_t(index), ZIP_CM_DEFLATE, 9) < 0)
        abandon(QString::fromUtf8(zip_strerror(zip)));
    if (!password.isEmpty()) {
        const QByteArray secret = password.toUtf8();
        if (zip_file_set_encryption(zip, zip_uint64_t(index), ZIP_EM_AES_256, secret.constData()) < 0)
            abandon(QString::fromUtf8(zip_strerror(zip)));
    }
    zip_register_progress_callback_with_state(zip, 0.001, onProgress, nullptr, &progress_);
    if (zip_close(zip) < 0)
        abandon(QString::fromUtf8(zip_strerror(zip)));
}
