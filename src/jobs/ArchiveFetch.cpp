#include "jobs/ArchiveFetch.h"

#include "destinations/Destination.h"
#include "services/Errors.h"
#include "services/PartialFile.h"

#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>

#include <sys/stat.h>

namespace {
qint64 sizeOf(int fd)
{
    struct stat st{};
    return ::fstat(fd, &st) == 0 ? qint64(st.st_size) : -1;
}
} // namespace

QString fetchArchive(Destination& place, const StoredArchive& archive, const QString& directory,
                     const std::function<void(double)>& progress, int attempts)
{
    const QString name = QFileInfo(archive.location).fileName();
    PartialFile file = PartialFile::beside(directory + '/' + name);
    for (int attempt = 1;; ++attempt) {
        try {
            place.fetch(archive, file.fd(), progress);
            break;
        } catch (const UserError&) {
            // What arrived stays: the next attempt asks for the rest.
            if (attempt >= attempts || (archive.size >= 0 && sizeOf(file.fd()) >= archive.size))
                throw;
        }
    }
    const qint64 got = sizeOf(file.fd());
    if (archive.size >= 0 && got != archive.size)
        throw UserError(QStringLiteral("O arquivo baixado de %1 tem %2 bytes; o registrado tem %3. Nada foi restaurado.")
                            .arg(archive.location)
                            .arg(got)
                            .arg(archive.size));
    file.commit();
    if (!archive.sha256.isEmpty()) {
        QFile downloaded(file.finalPath());
        QCryptographicHash sha(QCryptographicHash::Sha256);
        const bool read = downloaded.open(QIODevice::ReadOnly) && sha.addData(&downloaded);
        if (!read || QString::fromLatin1(sha.result().toHex()) != archive.sha256.toLower()) {
            QFile::remove(file.finalPath());
            throw UserError(QStringLiteral("O arquivo baixado de %1 não confere com o SHA-256 registrado no envio: "
                                           "está corrompido. Nada foi restaurado.")
                                .arg(archive.location));
        }
    }
    return file.finalPath();
}
