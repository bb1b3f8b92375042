/*
 * Lists the incremental points a place holds and rebuilds the database as of a chosen moment. The
 * day's manifest drives both: it names the links, and each link's size and hash are compared with
 * it before unpacking. restoreTo packs the whole path into a function that tries the places in
 * order, so a UserError at one place only moves the work to the next. Downloads and unpacked
 * copies are temporary and are deleted by scope guards or by FetchedChain's destructor.
 */
#include "increments/ChainRestore.h"

#include "destinations/Destination.h"
#include "services/Archiver.h"
#include "services/Errors.h"
#include "services/Files.h"
#include "services/PageCopies.h"
#include "services/PartialFile.h"
#include "services/SystemErrors.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QScopeGuard>
#include <algorithm>

// Moving a chain empties the source's list, so the files are deleted once, by the last holder.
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
    // Set before the download, so a partly written file goes too.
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
    // Unlike a failed fetch, a manifest that arrives but cannot be parsed throws; restoreTo keeps
    // the message and goes on to the next place.
    const auto chain = IncrementChain::fromJson(file.readAll());
    if (!chain)
        throw UserError(QStringLiteral("O manifesto %1 em %2 não pôde ser lido.").arg(name, place.describe()));
    return chain;
}

QList<StoredArchive> storedPoints(Destination& place, const QString& base, int days)
{
    // The base is escaped and the pattern anchored, so base "loja" does not pick up manifests of
    // "loja2".
    const QRegularExpression manifest(QStringLiteral("^%1-(\\d{8})\\.cadeia\\.json$").arg(QRegularExpression::escape(base)));
    QList<QDate> kept;
    const QStringList names = place.storedNames();
    for (const QString& name : names)
        if (const auto m = manifest.match(name); m.hasMatch())
            kept << QDate::fromString(m.captured(1), QStringLiteral("yyyyMMdd"));
    // Newest first, so that mid(0, days) below keeps the latest days. A day whose manifest cannot
    // be fetched still uses up one of them.
    std::sort(kept.begin(), kept.end(), std::greater<>());
    QList<StoredArchive> out;
    for (const QDate& day : kept.mid(0, days)) {
        const auto chain = manifestAt(place, base, day);
        if (!chain)
            continue;
        for (auto p = chain->points.crbegin(); p != chain->points.crend(); ++p) {
            if (!names.contains(p->file))
                continue; // a point this place did not take (or lost) is not offered from here
            StoredArchive a;
            a.place = place.kind();
            // Cuts the description at its last '/' and puts the point's file there: "x/y" becomes
            // "x/" plus the file name.
            a.location = place.describe().section('/', 0, -2) + '/' + p->file;
            a.when = p->when;
            a.size = p->size;
            a.verified = 1; // a point is named only once its chain was restored and validated
            a.sha256 = p->sha256;
            a.level = p->level;
            out << a;
        }
    }
    return out;
}

namespace {
// One link fetched and checked against the manifest, then unpacked.
QString fetchLink(Destination& place, const ChainPoint& point, IArchiver& archiver, const QString& password,
                  const QString& directory)
{
    // fromJson refuses names with a slash or backslash, so the zip lands directly in directory.
    const QString zip = QDir(directory).filePath(point.file);
    const auto removeZip = qScopeGuard([&] { deleteQuietly(zip); });
    try {
        const UniqueFd fd = createPrivateFile(zip);
        place.fetchFile(point.file, fd.get());
    } catch (const UserError& e) {
        throw UserError(QStringLiteral("Falta o elo %1 da cadeia em %2; nada foi restaurado.\r\n%3")
                            .arg(point.file, place.describe(), e.message()));
    }
    // Compared before unpacking; the hash is computed only when the size already matches.
    if (QFileInfo(zip).size() != point.size || sha256OfFile(zip) != point.sha256)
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
    // If a later link throws, the destructor of fetched deletes the links already unpacked. The
    // order stays level 0 first, as the restore receives it.
    for (const ChainPoint& point : fetched.points)
        fetched.files << fetchLink(place, point, archiver, password, directory);
    return fetched;
}

std::function<void(const QString&)> restoreTo(std::vector<Destination*> places, const QString& base,
                                              const QDateTime& at, IArchiver& archiver, IPageCopies& pages,
                                              const QString& password, const QStringList& login)
{
    // The returned function holds plain pointers to the places and references to archiver and
    // pages, so these must outlive it; the strings and the login are copies.
    return [places, base, at, &archiver, &pages, password, login](const QString& staging) {
        // A place that misses a link (a point it did not take) leaves it to the next.
        QStringList why;
        for (Destination* place : places) {
            try {
                // Only the manifest of at's own date is read. With a first level 0 at 08:00, a
                // request for 00:30 finds no point and does not fall back to the day before.
                const auto day = manifestAt(*place, base, at.date());
                if (!day)
                    continue;
                // Must stay in scope until restore returns, because its destructor deletes the
                // files being restored.
                const FetchedChain fetched = fetchChain(*place, *day, at, archiver, password, TempDir());
                pages.restore(login, fetched.files, staging);
                return;
            } catch (const UserError& e) {
                why << e.message();
            }
        }
        // Empty when no place had a manifest for the day, or when places itself is empty.
        if (why.isEmpty())
            throw UserError(QStringLiteral("Não há manifesto das cópias incrementais de %1 de %2.")
                                .arg(base, at.date().toString(QStringLiteral("dd/MM/yyyy"))));
        throw UserError(why.join(QStringLiteral("\r\n")));
    };
}

} // namespace increments
