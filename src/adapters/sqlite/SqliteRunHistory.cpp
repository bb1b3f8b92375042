/*
 * Keeps a history of backup runs in one SQLite table and works out from it since when an automatic
 * backup is owed. Each public operation opens the database, creating file and table if needed, and
 * closes it at the end, so no connection is held between calls. Record adds a run and removes old
 * ones in one transaction. The texts for kind and result are shared by the writing and reading
 * code and must change together.
 */
#include "adapters/sqlite/SqliteRunHistory.h"

#include "services/Files.h"
#include "adapters/sqlite/Sqlite.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace {
constexpr int kKeptDays = 400;

SqliteDb open(const QString& path)
{
    SqliteDb db = openOwnerOnly(path);
    execute(db.get(),
            "CREATE TABLE IF NOT EXISTS runs(id INTEGER PRIMARY KEY, started TEXT NOT NULL, finished TEXT,"
            " kind TEXT NOT NULL, database TEXT, destination TEXT, archive_size INTEGER, steps TEXT,"
            " result TEXT NOT NULL, verified INTEGER, tables INTEGER, records INTEGER, error TEXT, note TEXT)");
    return db;
}

void bindText(sqlite3_stmt* s, int i, const QString& text)
{
    const QByteArray utf8 = text.toUtf8();
    // SQLITE_TRANSIENT makes SQLite copy the bytes, as utf8 is gone before the statement runs. An
    // empty or null string is stored as empty text, not as NULL.
    sqlite3_bind_text(s, i, utf8.constData(), int(utf8.size()), SQLITE_TRANSIENT);
}

QString text(sqlite3_stmt* s, int column)
{
    // The pointer is null for SQL NULL, and otherwise holds only until the statement steps on, so
    // the text is copied at once.
    const auto* data = reinterpret_cast<const char*>(sqlite3_column_text(s, column));
    return data ? QString::fromUtf8(data) : QString();
}
} // namespace

SqliteRunHistory::SqliteRunHistory(QString path) : path_(std::move(path)) {}

QString SqliteRunHistory::defaultPath()
{
    return userConfigDirectory() + QStringLiteral("/history.sqlite");
}

void SqliteRunHistory::record(const RunRecord& run)
{
    const SqliteDb db = open(path_);
    QJsonArray steps;
    for (const auto& [name, ms] : run.steps)
        steps.append(QJsonObject{{"etapa", name}, {"ms", ms}});
    // Declared after db and before the statements, so on a throw the statements are finalized
    // first, then the rollback runs, then the database closes.
    SqliteTransaction transaction(db.get());
    const SqliteStatement insert = prepare(db.get(),
        "INSERT INTO runs(started, finished, kind, database, destination, archive_size, steps, result, verified,"
        " tables, records, error, note) VALUES(?,?,?,?,?,?,?,?,?,?,?,?,?)");
    bindText(insert.get(), 1, run.started.toString(Qt::ISODate));
    bindText(insert.get(), 2, run.finished.toString(Qt::ISODate));
    bindText(insert.get(), 3, run.kind);
    bindText(insert.get(), 4, run.database);
    bindText(insert.get(), 5, run.destination);
    sqlite3_bind_int64(insert.get(), 6, run.archiveSize);
    bindText(insert.get(), 7, QString::fromUtf8(QJsonDocument(steps).toJson(QJsonDocument::Compact)));
    // Success wins if both flags are set; with neither, the run counts as failed.
    bindText(insert.get(), 8,
             run.succeeded ? QStringLiteral("sucesso") : run.partial ? QStringLiteral("parcial") : QStringLiteral("falha"));
    sqlite3_bind_int(insert.get(), 9, run.verified ? 1 : 0);
    sqlite3_bind_int(insert.get(), 10, run.tables);
    sqlite3_bind_int64(insert.get(), 11, run.records);
    bindText(insert.get(), 12, run.error);
    bindText(insert.get(), 13, run.note);
    if (sqlite3_step(insert.get()) != SQLITE_DONE)
        throw UserError(QString::fromUtf8(sqlite3_errmsg(db.get())));
    const SqliteStatement prune = prepare(db.get(), "DELETE FROM runs WHERE started < ?");
    // The cutoff counts from this run's start, not from the current time: a run 401 days older
    // goes, one exactly 400 days older stays. Comparing as text works because ISO dates of the
    // same form sort in time order.
    bindText(prune.get(), 1, run.started.addDays(-kKeptDays).toString(Qt::ISODate));
    sqlite3_step(prune.get());
    transaction.commit();
}

QList<RunRecord> SqliteRunHistory::list(int limit) const
{
    const SqliteDb db = open(path_);
    const SqliteStatement query = prepare(db.get(),
        "SELECT started, finished, kind, database, destination, archive_size, steps, result, verified, tables,"
        " records, error, note FROM runs ORDER BY started DESC, id DESC LIMIT ?");
    // SQLite takes a negative LIMIT as no limit, so zero or less returns the whole history.
    sqlite3_bind_int(query.get(), 1, limit > 0 ? limit : -1);
    QList<RunRecord> runs;
    while (sqlite3_step(query.get()) == SQLITE_ROW) {
        RunRecord run;
        run.started = QDateTime::fromString(text(query.get(), 0), Qt::ISODate);
        // A run stored without a finish time comes back with an invalid QDateTime.
        run.finished = QDateTime::fromString(text(query.get(), 1), Qt::ISODate);
        run.kind = text(query.get(), 2);
        run.database = text(query.get(), 3);
        run.destination = text(query.get(), 4);
        run.archiveSize = sqlite3_column_int64(query.get(), 5);
        // Missing or malformed JSON gives an empty array and so no steps. JSON numbers are read as
        // double, then cast back to whole milliseconds.
        for (const auto& step : QJsonDocument::fromJson(text(query.get(), 6).toUtf8()).array())
            run.steps.append({step[QLatin1String("etapa")].toString(), qint64(step[QLatin1String("ms")].toDouble())});
        run.succeeded = text(query.get(), 7) == QLatin1String("sucesso");
        run.partial = text(query.get(), 7) == QLatin1String("parcial");
        run.verified = sqlite3_column_int(query.get(), 8) != 0;
        run.tables = sqlite3_column_int(query.get(), 9);
        run.records = sqlite3_column_int64(query.get(), 10);
        run.error = text(query.get(), 11);
        run.note = text(query.get(), 12);
        runs.append(run);
    }
    return runs;
}

// Returns the start of the latest automatic run that succeeded at least in part, or else of the
// earliest automatic run of any result. If runs failed on days 1 and 2, the answer is day 1; after
// a success on day 3 and a failure on day 4 it is day 3. With no automatic runs the result is
// invalid. Other kinds of run don't count.
QDateTime SqliteRunHistory::automaticBackupOwedSince()
{
    const SqliteDb db = open(path_);
    for (const char* sql : {"SELECT max(started) FROM runs WHERE kind LIKE 'automatico-%' AND result IN ('sucesso', 'parcial')",
                            "SELECT min(started) FROM runs WHERE kind LIKE 'automatico-%'"}) {
        const SqliteStatement query = prepare(db.get(), sql);
        // max and min return one row even when nothing matches, with NULL in it, so the type check
        // is what moves on to the second query.
        if (sqlite3_step(query.get()) == SQLITE_ROW && sqlite3_column_type(query.get(), 0) != SQLITE_NULL)
            return QDateTime::fromString(text(query.get(), 0), Qt::ISODate);
    }
    return {};
}
