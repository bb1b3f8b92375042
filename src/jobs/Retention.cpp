/*
 * Decides which dated archives of a database have outlived the number to keep, and deletes the
 * local ones. Names are matched against a pattern built from the base, sorted by the date inside
 * them and passed to plan, which splits them into those to remove and those dated in the future.
 * planLocal and planRemote differ in pattern, date format and cut-off time. pruneLocal alone
 * touches the disk; for remote copies the plan is merely returned.
 */
#include "jobs/Retention.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QRegularExpression>

#include <algorithm>

namespace {
// Gives an invalid QDateTime when the name does not match or its digits are no real date, as in
// 310220240905 for 31 February. Callers rely on that to skip the name.
QDateTime stampIn(const QString& name, const QRegularExpression& pattern, const QString& format)
{
    const auto match = pattern.match(name);
    if (!match.hasMatch())
        return {};
    QDateTime when = QDateTime::fromString(match.captured(1), format);
    // Second attempt for date-only formats: the day is read alone and set to midnight.
    if (!when.isValid())
        when = QDateTime(QDate::fromString(match.captured(1), format), QTime(0, 0));
    return when;
}

QRegularExpression localPattern(const QString& base)
{
    // The anchors and the exact digit count keep similar bases apart: loja2311220240905.zip
    // belongs to loja2, since after loja it has thirteen digits. Escaping makes a dot in the base
    // match just a dot.
    return QRegularExpression(QStringLiteral("^%1(\\d{12})\\.zip$").arg(QRegularExpression::escape(base)));
}

QRegularExpression remotePattern(const QString& remoteBase)
{
    return QRegularExpression(QStringLiteral("^%1-(\\d{8})\\.zip$").arg(QRegularExpression::escape(remoteBase)));
}

// Names with a date in them, newest first; names whose date does not parse are not ours.
QStringList newestFirst(const QStringList& names, const QRegularExpression& pattern, const QString& format)
{
    QList<std::pair<QDateTime, QString>> dated;
    for (const QString& name : names) {
        const QDateTime when = stampIn(name, pattern, format);
        if (when.isValid())
            dated.append({when, name});
    }
    // Sorting by name would be wrong for day-first stamps: 010120250000 comes before 311220240000
    // as text but is the newer one.
    std::sort(dated.begin(), dated.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    QStringList out;
    for (const auto& entry : dated)
        out << entry.second;
    return out;
}
} // namespace

QStringList retention::localArchives(const QStringList& names, const QString& base)
{
    return newestFirst(names, localPattern(base), QStringLiteral("ddMMyyyyHHmm"));
}

QString retention::remoteDatedName(const QString& remoteBase, const QDate& day)
{
    // Must keep the form that remotePattern matches, or the copies would drop out of retention.
    return remoteBase + '-' + day.toString(QStringLiteral("yyyyMMdd")) + QStringLiteral(".zip");
}

QStringList retention::remoteDatedCopies(const QStringList& names, const QString& remoteBase)
{
    return newestFirst(names, remotePattern(remoteBase), QStringLiteral("yyyyMMdd"));
}

QStringList retention::beyond(const QStringList& newestFirst, int keep)
{
    // With keep 3 and five names, mid(3) returns the last two. Zero or a negative keep removes
    // nothing.
    return keep <= 0 || newestFirst.size() <= keep ? QStringList() : newestFirst.mid(keep);
}

retention::Plan retention::plan(const QStringList& newestFirst, const QString& current, const QDateTime& now,
                               int keep, const std::function<QDateTime(const QString&)>& stampOf)
{
    Plan out;
    // Current takes the first place, so any keep of 1 or more spares it, whether or not the
    // listing contains it. With keep 2 and older archives B and A, the list is current, B, A and A
    // goes.
    QStringList counted{current};
    for (const QString& name : newestFirst) {
        // Already counted above; a second entry would use up a place and could put current among
        // the names to remove.
        if (name == current)
            continue;
        // Future archives stay out of the count, so they neither push out real backups nor get
        // deleted.
        if (stampOf(name) > now)
            out.future << name;
        else
            counted << name;
    }
    out.remove = beyond(counted, keep);
    return out;
}

retention::Plan retention::planLocal(const QStringList& names, const QString& base, const QString& current,
                                     const QDateTime& now, int keep)
{
    const QRegularExpression pattern = localPattern(base);
    return plan(localArchives(names, base), current, now, keep, [&](const QString& name) {
        return stampIn(name, pattern, QStringLiteral("ddMMyyyyHHmm"));
    });
}

retention::Plan retention::planRemote(const QStringList& names, const QString& remoteBase, const QString& current,
                                      const QDate& today, int keep)
{
    const QRegularExpression pattern = remotePattern(remoteBase);
    // Day stamps stand at midnight, so with today 31/12/2024 the copy 20241231 counts as present
    // and 20250101 as future.
    return plan(remoteDatedCopies(names, remoteBase), current, QDateTime(today, QTime(23, 59, 59)), keep,
                [&](const QString& name) { return stampIn(name, pattern, QStringLiteral("yyyyMMdd")); });
}

QString retention::futureWarning(const QStringList& future)
{
    // No text means no warning; RunRecorder::warn ignores an empty one.
    if (future.isEmpty())
        return {};
    return QStringLiteral("Arquivos com data no futuro foram mantidos e não contam como mais novos que este backup "
                          "(o relógio do computador já esteve adiantado?): %1. Confira-os e apague-os se não "
                          "forem necessários.")
        .arg(future.join(QStringLiteral(", ")));
}

retention::Outcome retention::pruneLocal(const QString& directory, const QString& base, const QString& current,
                                         const QDateTime& now, int keep)
{
    const QDir dir(directory);
    const Plan planned = planLocal(dir.entryList(QDir::Files), base, current, now, keep);
    QStringList kept;
    // A file that cannot be deleted is named in the note and the loop goes on, so one failure
    // neither stops the others nor throws.
    for (const QString& name : planned.remove)
        if (!QFile::remove(dir.filePath(name)))
            kept << name;
    Outcome out;
    out.warning = futureWarning(planned.future);
    if (!kept.isEmpty())
        out.note = QStringLiteral("Retenção local: não foi possível apagar %1.").arg(kept.join(QStringLiteral(", ")));
    return out;
}
