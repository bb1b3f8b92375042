/*
 * Turns a place and a remote name into one file name in an owner-only directory, so the directory
 * listing itself records what still has to travel. keep puts an archive there, at finds the
 * waiting ones by their prefix, and done removes one. A later process sees the same entries.
 */
#include "destinations/PendingUploads.h"

#include "services/Files.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>

#include <unistd.h>

namespace {
// One prefix per place: its text with everything but letters, digits, '.'
// and '-' as '_', then '~' before the archive's name.
QString prefixOf(const QString& place)
{
    static const QRegularExpression unsafe(QStringLiteral("[^A-Za-z0-9.-]"));
    return QString(place).replace(unsafe, QStringLiteral("_")) + '~';
}
} // namespace

QString pending_uploads::directory()
{
    const QString dir = userConfigDirectory() + QStringLiteral("/envios");
    QDir().mkpath(dir);
    QFile::setPermissions(dir, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    return dir;
}

QString pending_uploads::pathFor(const QString& place, const QString& name)
{
    return directory() + '/' + prefixOf(place) + name;
}

QString pending_uploads::keep(const QString& place, const QString& name, const QString& archive)
{
    const QString path = pathFor(place, name);
    if (path == archive)
        return path;
    // link() fails when the new name exists, so an older waiting copy goes first.
    QFile::remove(path);
    if (::link(QFile::encodeName(archive).constData(), QFile::encodeName(path).constData()) != 0)
        CopyFile(archive, path); // another volume
    return path;
}

void pending_uploads::done(const QString& place, const QString& name)
{
    QFile::remove(pathFor(place, name));
}

QMap<QString, QString> pending_uploads::at(const QString& place)
{
    const QString prefix = prefixOf(place);
    const QDir dir(directory());
    QMap<QString, QString> waiting;
    for (const QString& file : dir.entryList(QDir::Files))
        if (file.startsWith(prefix) && !file.endsWith(QLatin1String(".parcial")))
            waiting.insert(file.mid(prefix.size()), dir.filePath(file));
    return waiting;
}
