#include "increments/IncrementState.h"

#include "destinations/Destination.h"
#include "jobs/Basics.h"
#include "services/Errors.h"
#include "services/Files.h"
#include "services/PartialFile.h"
#include "services/SystemErrors.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>

namespace increments {

QString stateDirectory()
{
    return userConfigDirectory() + QStringLiteral("/incrementos");
}

QString unpackedDirectory()
{
    const QString dir = TemporaryRoot() + QStringLiteral("/incrementos");
    if (::mkdir(QFile::encodeName(dir).constData(), 0700) != 0 && errno != EEXIST)
        throw system_errors::cannotCreate(dir, errno);
    return dir;
}

QString baseOf(const QString& database)
{
    return Basics::lowerAsciiOnly(Basics::baseName(database));
}

IncrementChain todaysChain(const QString& database, const QDate& day)
{
    QFile file(stateDirectory() + '/' + IncrementChain::manifestName(baseOf(database), day));
    if (file.open(QIODevice::ReadOnly))
        if (auto chain = IncrementChain::fromJson(file.readAll()))
            return *chain;
    return IncrementChain{baseOf(database), day, {}};
}

UniqueFd lockDatabase(const QString& base)
{
    QDir().mkpath(stateDirectory());
    const QString path = stateDirectory() + '/' + base + QStringLiteral(".lock");
    UniqueFd fd(::open(QFile::encodeName(path).constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600));
    if (!fd)
        throw system_errors::cannotCreate(path, errno);
    if (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0)
        throw UserError(QStringLiteral("Outra cópia incremental de %1 está em andamento; esta não foi feita.").arg(base));
    return fd;
}

QDateTime lastAttempt(const QString& base)
{
    QFile file(stateDirectory() + '/' + base + QStringLiteral(".tentativa"));
    return file.open(QIODevice::ReadOnly) ? QDateTime::fromString(QString::fromLatin1(file.readAll().trimmed()), Qt::ISODate)
                                          : QDateTime();
}

void recordAttempt(const QString& base, const QDateTime& when)
{
    writeState(stateDirectory() + '/' + base + QStringLiteral(".tentativa"), when.toString(Qt::ISODate).toLatin1());
}

void writeState(const QString& path, const QByteArray& data)
{
    PartialFile out = PartialFile::beside(path);
    if (!writeAll(out.fd(), data.constData(), size_t(data.size())))
        throw system_errors::writeFailed();
    out.commit();
}

OldDays removeOldDays(const std::vector<Destination*>& places, const QString& base, const QDate& today, int keepDays)
{
    const QRegularExpression ours(QStringLiteral("^%1-(\\d{8})(?:-\\d{4}-n\\d+\\.zip|\\.cadeia\\.json)$")
                                      .arg(QRegularExpression::escape(base)));
    const QDate oldestKept = today.addDays(1 - keepDays);
    OldDays pruned;
    for (Destination* place : places) {
        try {
            for (const QString& name : place->storedNames()) {
                const auto m = ours.match(name);
                if (!m.hasMatch() || QDate::fromString(m.captured(1), QStringLiteral("yyyyMMdd")) >= oldestKept)
                    continue;
                try {
                    place->removeFile(name);
                    ++pruned.removed;
                } catch (const std::exception& e) {
                    pruned.left << QString::fromUtf8(e.what());
                }
            }
        } catch (const std::exception& e) {
            pruned.left << place->describe() + QStringLiteral(": ") + QString::fromUtf8(e.what());
        }
    }
    return pruned;
}

} // namespace increments
