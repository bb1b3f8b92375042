#include "jobs/Retention.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QRegularExpression>

#include <algorithm>

namespace {
// Names with a date in them, newest first; names whose date does not parse are not ours.
QStringList newestFirst(const QStringList& names, const QRegularExpression& pattern, const QString& format)
{
    QList<std::pair<QDateTime, QString>> dated;
    for (const QString& name : names) {
        const auto match = pattern.match(name);
        if (!match.hasMatch())
            continue;
        QDateTime when = QDateTime::fromString(match.captured(1), format);
        if (!when.isValid())
            when = QDateTime(QDate::fromString(match.captured(1), format), QTime(0, 0));
        if (when.isValid())
            dated.append({when, name});
    }
    std::sort(dated.begin(), dated.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    QStringList out;
    for (const auto& entry : dated)
        out << entry.second;
    return out;
}
} // namespace

QStringList retention::localArchives(const QStringList& names, const QString& base)
{
    const QRegularExpression ours(QStringLiteral("^%1(\\d{12})\\.zip$").arg(QRegularExpression::escape(base)));
    return newestFirst(names, ours, QStringLiteral("ddMMyyyyHHmm"));
}

QString retention::remoteDatedName(const QString& remoteBase, const QDate& day)
{
    return remoteBase + '-' + day.toString(QStringLiteral("yyyyMMdd")) + QStringLiteral(".zip");
}

QStringList retention::remoteDatedCopies(const QStringList& names, const QString& remoteBase)
{
    const QRegularExpression ours(QStringLiteral("^%1-(\\d{8})\\.zip$").arg(QRegularExpression::escape(remoteBase)));
    return newestFirst(names, ours, QStringLiteral("yyyyMMdd"));
}

QStringList retention::beyond(const QStringList& newestFirst, int keep)
{
    return keep <= 0 || newestFirst.size() <= keep ? QStringList() : newestFirst.mid(keep);
}

QString retention::pruneLocal(const QString& directory, const QString& base, int keep)
{
    const QDir dir(directory);
    QStringList kept;
    for (const QString& name : beyond(localArchives(dir.entryList(QDir::Files), base), keep))
        if (!QFile::remove(dir.filePath(name)))
            kept << name;
    return kept.isEmpty() ? QString()
                          : QStringLiteral("Retenção local: não foi possível apagar %1.").arg(kept.join(QStringLiteral(", ")));
}
