#include "increments/IncrementJob.h"
#include "increments/IncrementState.h"

#include "destinations/Destination.h"
#include "jobs/Basics.h"
#include "jobs/RunRecorder.h"
#include "jobs/Verification.h"
#include "services/Archiver.h"
#include "services/Clock.h"
#include "services/DatabaseMonitor.h"
#include "services/DatabaseProbe.h"
#include "services/Errors.h"
#include "services/Files.h"
#include "services/Handles.h"
#include "services/LowPriority.h"
#include "services/PartialFile.h"
#include "services/PageCopies.h"
#include "services/SystemErrors.h"
#include "services/SystemSettings.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>



namespace {
class Increment {
public:
    Increment(const IncrementContext& c, const IncrementPlan& plan, RunRecorder& run)
        : c_(c), plan_(plan), run_(run), login_{"user_name=" + plan.user, "password=" + plan.password},
          base_(increments::baseOf(plan.database))
    {
    }
    ChainPoint make();

private:
    void endLeftBackupLock();
    int levelFor(const IncrementChain& chain);
    void prove(const QList<QString>& chain);
    QString levelZeroCopy(const ChainPoint& levelZero);
    void store(const QString& zip, ChainPoint& point, IncrementChain& chain);
    void pruneOldDays(const QDate& today);

    const IncrementContext& c_;
    const IncrementPlan& plan_;
    RunRecorder& run_;
    QStringList login_;
    QString base_;
    QString password_;
};

void Increment::endLeftBackupLock()
{
    run_.step(QStringLiteral("estado do banco"));
    DatabaseHeader header = c_.probe.header(login_, plan_.database);
    if (header.backup == DatabaseHeader::Backup::Locked) {
        // A copy that never ended (a crash during the lock): the delta file
        // grows until it is merged. nbackup is never asked on a locked
        // database: the server stops answering after such a refusal.
        c_.pages.endBackupLock(login_, plan_.database);
        run_.warn(QStringLiteral("O banco %1 estava travado em modo de cópia (backup lock) deixado por uma cópia "
                                 "interrompida: ALTER DATABASE END BACKUP foi executado.").arg(plan_.database));
        header = c_.probe.header(login_, plan_.database);
    }
    if (header.backup != DatabaseHeader::Backup::Normal)
        throw UserError(QStringLiteral("O banco %1 ainda está em modo de cópia (backup lock/merge); a cópia "
                                       "incremental não foi feita.").arg(plan_.database));
}

int Increment::levelFor(const IncrementChain& chain)
{
    const QList<ChainPoint> current = chain.chainTo(c_.clock.now());
    if (current.isEmpty())
        return 0;
    // The database's own history must still hold today's level 0: a
    // restored (or swapped) database starts a new chain.
    const auto levelZero = c_.pages.newest(login_, plan_.database, 0);
    if (!levelZero || levelZero->guid != current.first().guid) {
        run_.note(QStringLiteral("O histórico de cópias do banco não tem o nível 0 de hoje (o banco foi restaurado "
                                 "ou trocado): a cadeia recomeça com um novo nível 0."));
        return 0;
    }
    return 1;
}

// The level 0 as a file the server can read: unpacked beside the temporary
// directories, where the next processes find it (an hourly timer starts
// one per point), else from its sealed archive in the state directory.
QString Increment::levelZeroCopy(const ChainPoint& levelZero)
{
    const QString unpacked = increments::unpackedDirectory() + '/' + QFileInfo(levelZero.file).completeBaseName()
                             + QStringLiteral(".nbk");
    if (QFileInfo(unpacked).isFile())
        return unpacked;
    const QString kept = increments::stateDirectory() + '/' + levelZero.file;
    if (!QFileInfo(kept).isFile())
        throw UserError(QStringLiteral("A cópia de nível 0 de hoje (%1) não está mais em %2: a cadeia recomeça "
                                       "amanhã ou com um novo nível 0.").arg(levelZero.file, increments::stateDirectory()));
    QString extracted;
    runAtLowPriority([&] {
        extracted = c_.archiver.extractEntry(kept, password_, increments::unpackedDirectory(), {QStringLiteral(".nbk")});
    });
    return extracted;
}

void Increment::prove(const QList<QString>& chain)
{
    run_.step(QStringLiteral("teste de restauração"));
    QString dir = serverScratchDirectory(c_.databases);
    if (dir.isEmpty())
        dir = TempDir(); // the server runs as we do
    const QString scratch = QDir(dir).filePath(QStringLiteral("prova-%1.fdb").arg(base_));
    const auto removeScratch = qScopeGuard([&] {
        deleteQuietly(scratch);
        if (dir != TempDir())
            QDir(dir).removeRecursively();
    });
    c_.pages.restore(login_, chain, scratch);
    run_.step(QStringLiteral("validação"));
    const QString report = c_.databases.validate(plan_.user, plan_.password, scratch);
    for (const QString& line : report.split('\n'))
        if (line.contains(QLatin1String("error"), Qt::CaseInsensitive))
            throw UserError(QStringLiteral("A cópia incremental restaurada não passou na validação: %1").arg(line.trimmed()));
}

// With a day's first point: older days' points go from every place.
void Increment::pruneOldDays(const QDate& today)
{
    const increments::OldDays pruned = increments::removeOldDays(plan_.places, base_, today, c_.settings.increments().keepDays);
    if (pruned.removed > 0)
        run_.note(QStringLiteral("Cópias incrementais de dias antigos apagadas: %1.").arg(pruned.removed));
    if (!pruned.left.isEmpty())
        run_.note(QStringLiteral("Cópias incrementais antigas mantidas: %1").arg(pruned.left.join(QStringLiteral("; "))));
}

void Increment::store(const QString& zip, ChainPoint& point, IncrementChain& chain)
{
    run_.step(QStringLiteral("envio"));
    chain.points << point;
    const QString manifest = TempDir() + IncrementChain::manifestName(base_, chain.day);
    increments::writeState(manifest, chain.toJson());
    const auto removeManifest = qScopeGuard([&] { deleteQuietly(manifest); });
    QStringList failed;
    int stored = 0;
    for (Destination* place : plan_.places) {
        try {
            place->connect();
            place->storeFile(zip, point.file);
            // The manifest names the point only once the point is there.
            place->storeFile(manifest, QFileInfo(manifest).fileName());
            ++stored;
        } catch (const std::exception& e) {
            failed << place->describe() + QStringLiteral(": ") + QString::fromUtf8(e.what());
        }
    }
    if (stored == 0) {
        chain.points.removeLast();
        throw UserError(QStringLiteral("A cópia incremental não chegou a nenhum destino.\r\n") + failed.join("\r\n"));
    }
    if (!failed.isEmpty())
        run_.warn(QStringLiteral("A cópia incremental não chegou a: %1").arg(failed.join(QStringLiteral("; "))));
    run_.delivered();
    if (point.level == 0)
        pruneOldDays(chain.day);
    increments::writeState(increments::stateDirectory() + '/' + QFileInfo(manifest).fileName(), chain.toJson());
}

ChainPoint Increment::make()
{
    if (!c_.settings.hasArchivePassword())
        throw UserError(QStringLiteral("As cópias incrementais são cifradas com a senha de arquivo: defina "
                                       "[internet] archive_password em tormalin.conf."));
    password_ = c_.settings.archivePassword();
    if (plan_.places.empty())
        throw UserError(QStringLiteral("Não há destino para as cópias incrementais: agende o backup automático."));
    const UniqueFd lock = increments::lockDatabase(base_);
    const QDateTime now = c_.clock.now();
    increments::recordAttempt(base_, now); // a failed point is not tried again before the interval
    IncrementChain chain = increments::todaysChain(plan_.database, now.date());
    endLeftBackupLock();
    const int level = levelFor(chain);

    run_.step(QStringLiteral("cópia"));
    // Room for the copy (a whole database at level 0) and the proof's scratch database.
    const qint64 size = QFileInfo(Basics::unquoted(plan_.database)).size();
    if (size > 0)
        EnsureRoom(TempDir(), size * (level == 0 ? 2 : 1));
    ChainPoint point;
    point.level = level;
    point.when = now;
    point.file = IncrementChain::pointName(base_, now, level);
    const QString copy = TempDir() + QFileInfo(point.file).completeBaseName() + QStringLiteral(".nbk");
    const auto removeCopy = qScopeGuard([&] { deleteQuietly(copy); });
    c_.pages.copy(login_, plan_.database, level, copy);
    const auto mark = c_.pages.newest(login_, plan_.database, level);
    if (!mark)
        throw UserError(QStringLiteral("O servidor não registrou a cópia de nível %1 no histórico do banco.").arg(level));
    point.guid = mark->guid;
    point.scn = mark->scn;

    // The links below this level (the day's level 0, as the scheme is 0 then 1s).
    const QList<ChainPoint> before = level == 0 ? QList<ChainPoint>{} : chain.chainFor(level);
    QList<QString> files;
    for (const ChainPoint& p : before)
        files << levelZeroCopy(p);
    files << copy;
    prove(files);

    run_.step(QStringLiteral("compactação"));
    const QString zip = TempDir() + point.file;
    const auto removeZip = qScopeGuard([&] { deleteQuietly(zip); });
    // Off the caller's thread: the window's progress handler stays out of it.
    const auto handler = c_.archiver.progressHandler();
    c_.archiver.setProgressHandler({});
    const auto restoreHandler = qScopeGuard([&] { c_.archiver.setProgressHandler(handler); });
    runAtLowPriority([&] {
        c_.archiver.archive(zip, copy, password_);
        c_.archiver.verify(zip, password_);
    });
    point.size = QFileInfo(zip).size();
    point.sha256 = sha256OfFile(zip);
    run_.run().archiveSize = point.size;
    run_.run().verified = true;

    if (level == 0)
        chain.points.clear(); // a new chain for the rest of the day
    store(zip, point, chain);
    if (level == 0) {
        // The day's level 0 stays here for the proofs of the day's points;
        // earlier days' state goes.
        for (const QFileInfo& old : QDir(increments::stateDirectory()).entryInfoList({base_ + "-*"}, QDir::Files))
            if (!old.fileName().startsWith(base_ + '-' + now.toString(QStringLiteral("yyyyMMdd"))))
                deleteQuietly(old.absoluteFilePath());
        for (const QFileInfo& old : QDir(increments::stateDirectory()).entryInfoList({base_ + "-*-n0.zip"}, QDir::Files))
            if (old.fileName() != point.file)
                deleteQuietly(old.absoluteFilePath());
        CopyFile(zip, increments::stateDirectory() + '/' + point.file);
        // The copy itself serves the day's next proofs (it is what unpacking
        // the kept archive gives); earlier days' go.
        const QString unpacked = increments::unpackedDirectory() + '/' + QFileInfo(copy).fileName();
        for (const QFileInfo& old : QDir(increments::unpackedDirectory()).entryInfoList({base_ + "-*-n0.nbk"}, QDir::Files))
            deleteQuietly(old.absoluteFilePath());
        std::rename(QFile::encodeName(copy).constData(), QFile::encodeName(unpacked).constData());
    }
    run_.note(QStringLiteral("Cópia incremental de nível %1: %2 (%3 bytes).").arg(level).arg(point.file).arg(point.size));
    return point;
}
} // namespace

IncrementResult makeIncrement(const IncrementContext& context, const IncrementPlan& plan)
{
    QStringList where;
    for (Destination* place : plan.places)
        where << place->describe();
    RunRecorder run(context.history, context.clock, QStringLiteral("incremento"), plan.database,
                    where.join(QStringLiteral("; ")));
    IncrementResult result;
    try {
        result.point = Increment(context, plan, run).make();
        result.made = true;
        run.succeed();
    } catch (const std::exception& e) {
        result.failure = QString::fromUtf8(e.what());
        run.fail(result.failure);
    }
    return result;
}
