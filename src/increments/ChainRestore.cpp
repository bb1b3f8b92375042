#include "increments/ChainRestore.h"

#include "destinations/Destination.h"
#include "services/Archiver.h"
#include "services/Errors.h"
#include "services/Files.h"
#include "services/PartialFile.h"
#include "services/SystemErrors.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>

FetchedChain::~FetchedChain()
{
    for (const QString& file : files)
        deleteQuietly(file);
}

namespace increments {

std::optional<IncrementChain> manifestAt(Destination& place, const QString& base, const QDate& day)
{
    const QString name = IncrementChain::manifestName(base, day);
    const QString local = TempDir() + name;
    const auto removeLocal = qScopeGuard([&] { deleteQuietly(local); });
    try {
        const UniqueFd fd = createPrivateFile(local);
        place.fetchFile(name, fd.get());
    } catch (const UserError&) {
        return std::nullopt;
    }
    QFile file(local);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const auto chain = IncrementChain::fromJson(file.readAll());
    if (!chain)
        throw UserError(QStringLiteral("O manifesto %1 em %2 não pôde ser lido.").arg(name, place.describe()));
    return chain;
}

namespace {
// One link fetched and checked against the manifest, then unpacked.
QString fetchLink(Destination& place, const ChainPoint& point, IArchiver& archiver, const QString& password,
                  const QString& directory)
{
    const QString zip = QDir(directory).filePath(point.file);
    const auto removeZip = qScopeGuard([&] { deleteQuietly(zip); });
    try {
        const UniqueFd fd = createPrivateFile(zip);
        place.fetchFile(point.file, fd.get());
    } catch (const UserError& e) {
        throw UserError(QStringLiteral("Falta o elo %1 da cadeia em %2; nada foi restaurado.\r\n%3")
                            .arg(point.file, place.describe(), e.message()));
    }
    QFile file(zip);
    QCryptographicHash sha(QCryptographicHash::Sha256);
    if (!file.open(QIODevice::ReadOnly) || !sha.addData(&file))
        throw system_errors::cannotOpen(zip);
    if (file.size() != point.size || QString::fromLatin1(sha.result().toHex()) != point.sha256)
        throw UserError(QStringLiteral("O elo %1 da cadeia em %2 não confere com o manifesto (tamanho ou SHA-256); "
                                       "nada foi restaurado.").arg(point.file, place.describe()));
    return archiver.extractEntry(zip, password, directory, {QStringLiteral(".nbk")});
}
} // namespace

FetchedChain fetchChain(Destination& place, const IncrementChain& day, const QDateTime& at, IArchiver& archiver,
                        const QString& password, const QString& directory)
{
    FetchedChain fetched;
    fetched.points = day.chainTo(at);
    if (fetched.points.isEmpty())
        throw UserError(QStringLiteral("Não há cópia incremental de %1 até %2 em %3.")
                            .arg(day.base, at.toString(QStringLiteral("dd/MM/yyyy HH:mm")), place.describe()));
    for (const ChainPoint& point : fetched.points)
        fetched.files << fetchLink(place, point, archiver, password, directory);
    return fetched;
}

} // namespace increments
