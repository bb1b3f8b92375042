#pragma once
// How many dated archives are kept, locally and on the internet server.
// Only names Tormalin makes for the database in question are ever touched.
#include <QDate>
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

// Deletes the local archives of base beyond keep in directory; returns a
// note of what could not be deleted (empty when all went).
QString pruneLocal(const QString& directory, const QString& base, int keep);

} // namespace retention
