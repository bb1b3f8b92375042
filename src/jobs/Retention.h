#pragma once
// How many dated archives are kept, locally and on the internet server.
// Only names Tormalin makes for the database in question are ever touched.
#include <QDate>
#include <QDateTime>
#include <functional>
#include <QString>
#include <QStringList>

namespace retention {

// "<base><ddMMyyyyHHmm>.zip" among names, newest first by their stamp.
QStringList localArchives(const QStringList& names, const QString& base);
// "bk<base>-<yyyyMMdd>.zip": the internet backup's dated copy of a day.
QString remoteDatedName(const QString& remoteBase, const QDate& day);
// The dated copies of remoteBase ("bk<base>") among names, newest first.
QStringList remoteDatedCopies(const QStringList& names, const QString& remoteBase);
// What goes when keep are kept (0 keeps all), oldest last.
QStringList beyond(const QStringList& newestFirst, int keep);

// Which of a database's dated archives go, decided against the run that has
// just stored current at now. The current archive never goes; archives
// stamped after now (a clock once set ahead) never count as newer than the
// run: they are kept and reported as suspicious.
struct Plan {
    QStringList remove;
    QStringList future;
};
Plan plan(const QStringList& newestFirst, const QString& current, const QDateTime& now, int keep,
          const std::function<QDateTime(const QString&)>& stampOf);
Plan planLocal(const QStringList& names, const QString& base, const QString& current, const QDateTime& now, int keep);
Plan planRemote(const QStringList& names, const QString& remoteBase, const QString& current, const QDate& today,
                int keep);
// The warning said in the history and the notification for future-stamped archives.
QString futureWarning(const QStringList& future);

// Deletes the local archives of base beyond keep in directory, never
// current; returns the notes (what could not be deleted, future stamps).
struct Outcome {
    QString note;
    QString warning;
};
Outcome pruneLocal(const QString& directory, const QString& base, const QString& current, const QDateTime& now,
                   int keep);

} // namespace retention
