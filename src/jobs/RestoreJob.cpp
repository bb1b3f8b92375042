/*
 * Restores a database backup and puts the result in its place, keeping a record of the run.
 * runRestore fixes one start time, which feeds the stamped names, and wraps restoreSteps so that
 * the outcome reaches the RunRecorder. restoreSteps checks the target, fetches and unpacks the
 * backup, lets gbak write a staging file and hands that to putInPlace; restoreChain takes over
 * when the request brings its own restoreInto. Nothing here moves the target before putInPlace,
 * and scope guards remove the temporary files.
 */
#include "jobs/RestoreJob.h"

#include "jobs/Basics.h"
#include "jobs/RunRecorder.h"
#include "services/Archiver.h"
#include "services/Clock.h"
#include "services/DatabaseMonitor.h"
#include "services/Errors.h"
#include "services/Files.h"
#include "services/ProcessRunner.h"
#include "services/SystemErrors.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QRegularExpression>
#include <QScopeGuard>

#include <cerrno>
#include <cstring>
#include <cstdio>

namespace {
// Quotes an argument for the displayed command only; the process gets the plain list. An empty
// argument shows as a pair of quotes, so it stays visible.
QString shown(const QString& argument)
{
    if (!argument.isEmpty() && !argument.contains(' ') && !argument.contains('"'))
        return argument;
    QString escaped = argument;
    escaped.replace('"', "\\\"");
    return '"' + escaped + '"';
}

} // namespace

// Only upper-case ERROR counts. Without such a line the last three are taken: from 10 lines those
// at index 7 to 9, from 2 lines both, since the start is held at 0.
QString gbakMessage(const QByteArray& output)
{
    QStringList lines = QString::fromLocal8Bit(output).split('\n', Qt::SkipEmptyParts);
    QStringList errors;
    for (const QString& line : lines)
        if (line.contains("ERROR", Qt::CaseSensitive))
            errors << line.trimmed();
    if (errors.isEmpty())
        errors = lines.mid(qMax(0, lines.size() - 3));
    return errors.join("\r\n");
}

// Builds two forms of one call: the argument list to run, with the staging path, and the text for
// the history, where shownDatabase replaces that path. The word stdin stands where gbak expects
// the backup file.
RestoreCommand restoreCommand(const QString& stagingDatabase, const QString& user, const QString& shownDatabase,
                              const QString& shownInput)
{
    RestoreCommand command;
    command.arguments = {"-c", "-v", "-p", "4096", "-rep", "-se", "localhost:service_mgr", "stdin",
                         stagingDatabase, "-user", user,
                         "-FIX_FSS_D", "WIN1252", "-FIX_FSS_M", "WIN1252"};
    // The password travels in the environment: it is no argument to show.
    QStringList parts{command.program};
    for (const QString& argument : command.arguments)
        parts << shown(argument == stagingDatabase && !shownDatabase.isEmpty() ? shownDatabase : argument);
    if (!shownInput.isEmpty())
        parts << "<" << shown(shownInput);
    command.displayed = parts.join(' ');
    return command;
}

// Callers must pass the same start time to get the same path, as runRestore and restoreSteps do.
// completeBaseName drops just the last suffix, so a copy of loja.nova.fdb begins with
// loja.nova-restaurado-.
QString restoreTargetPath(const RestoreRequest& request, const QDateTime& now)
{
    const QFileInfo live(Basics::unquoted(request.databaseFile));
    if (request.mode != RestoreMode::AsCopy)
        return live.absoluteFilePath();
    return live.absolutePath() + '/' + live.completeBaseName() + QStringLiteral("-restaurado-")
           + now.toString(QStringLiteral("yyyyMMddHHmm")) + QStringLiteral(".fdb");
}

namespace {
// On POSIX systems std::rename replaces an existing file, which IntoTarget relies on and
// QFile::rename refuses. It works only within one file system, and leaves the reason of a failure
// in errno.
bool renameFile(const QString& from, const QString& to)
{
    return std::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) == 0;
}

// The restored staging file takes the live database's place. The live one is
// shut down first and kept; any failure puts it back, online as it was.
void replaceLive(IDatabaseMonitor& monitor, const RestoreRequest& request, const QString& staging,
                 const QString& live, const QDateTime& now, RunRecorder& run)
{
    run.step(QStringLiteral("fechamento do banco"));
    try {
        monitor.shutDown(request.user, request.password, live, request.shutdownSeconds, request.forceShutdown);
    } catch (const UserError& e) {
        // Those still attached are named only to help the reader of the message; if asking fails
        // too, the list stays empty and the first error is the one reported.
        QStringList who;
        try {
            who = monitor.attachments(request.user, request.password, live);
        } catch (const UserError&) {
        }
        throw UserError(QStringLiteral("O banco de dados %1 não pôde ser fechado em %2 s; nada foi alterado.%3\r\n%4")
                            .arg(live)
                            .arg(request.shutdownSeconds)
                            .arg(who.isEmpty() ? QString() : QStringLiteral(" Ainda conectados: ") + who.join(QStringLiteral("; ")) + '.')
                            .arg(e.message()));
    }
    const QFileInfo info(live);
    const QString kept = info.absolutePath() + '/' + info.completeBaseName() + QStringLiteral(".anterior-")
                         + now.toString(QStringLiteral("yyyyMMddHHmm"));
    QString previous = kept + QStringLiteral(".fdb");
    // A free name is needed because the rename would overwrite an earlier copy: after the plain
    // name come -2, -3 and so on.
    for (int n = 2; QFileInfo::exists(previous); ++n) // replaced again within the minute
        previous = kept + QStringLiteral("-%1.fdb").arg(n);
    // Ends with a throw every time, so the code after a call is not reached. The database must
    // bear its live name by then, as bringOnline is given that path; if bringing it online fails,
    // this is only noted and the rename's error stays the one thrown.
    const auto putBack = [&](int code, const QString& what) {
        try {
            monitor.bringOnline(request.user, request.password, live);
        } catch (const UserError& e) {
            run.note(QStringLiteral("O banco original não voltou a ficar disponível: %1").arg(e.message()));
        }
        throw UserError(system_errors::withReason(what, code));
    };
    run.step(QStringLiteral("substituição"));
    if (!renameFile(live, previous))
        putBack(errno, QStringLiteral("Impossível guardar o banco atual como %1; nada foi alterado.").arg(previous));
    // Between the two renames no file has the live name, so a failure here must first undo the one
    // before.
    if (!renameFile(staging, live)) {
        // Saved before the next rename can overwrite errno.
        const int code = errno;
        // No putBack in this case: the original is not at the live path to be brought online, so
        // the message says where it is.
        if (!renameFile(previous, live))
            throw UserError(system_errors::withReason(
                QStringLiteral("Impossível colocar o banco restaurado em %1, e o banco original não voltou ao seu nome: "
                               "ele está, intacto e fechado, em %2.").arg(live, previous),
                code));
        putBack(code, QStringLiteral("Impossível colocar o banco restaurado em %1; o banco original foi mantido.").arg(live));
    }
    // The kept one opens for lookups; nobody attaches to its new name.
    try {
        // The restored database is in place by now, so trouble with the kept copy is a note and
        // not a failure.
        monitor.bringOnline(request.user, request.password, previous);
    } catch (const UserError& e) {
        run.note(QStringLiteral("%1 ficou fechado (shutdown): %2").arg(previous, e.message()));
    }
    run.note(QStringLiteral("O banco anterior foi guardado como %1.").arg(previous));
    // The newest keep_previous of them stay.
    const QRegularExpression ours(QStringLiteral("^%1\\.anterior-(\\d{12})(?:-(\\d+))?\\.fdb$")
                                      .arg(QRegularExpression::escape(info.completeBaseName())));
    // Keys sort as text, hence the padding: no count gives 000000, -2 gives 000002 and -10 gives
    // 000010, where unpadded text would put 10 before 2.
    QMap<QString, QString> byAge; // stamp and count, oldest first
    for (const QString& name : QDir(info.absolutePath()).entryList(QDir::Files))
        if (const auto m = ours.match(name); m.hasMatch())
            byAge.insert(m.captured(1) + QStringLiteral("%1").arg(m.captured(2).toInt(), 6, 10, QChar('0')), name);
    const QStringList oldestFirst = byAge.values();
    // With 4 copies and keepPrevious 2, indexes 0 and 1 go while 2 and 3 stay. qMax keeps the
    // newest even when the setting is 0 or less.
    for (qsizetype i = 0; i + qMax(1, request.keepPrevious) < oldestFirst.size(); ++i)
        deleteQuietly(info.absolutePath() + '/' + oldestFirst[i]);
}

// The named file is replaced only when nobody uses it.
void requireNotInUse(IDatabaseMonitor& monitor, const RestoreRequest& request, const QFileInfo& target)
{
    // The other modes need no such check: AsCopy refuses an existing target and Replace shuts the
    // database down.
    if (!target.exists() || request.mode != RestoreMode::IntoTarget)
        return;
    // Both spellings are compared, as the target may be named through a symbolic link while the
    // list holds the real path.
    const QString canonical = target.canonicalFilePath();
    for (const QString& inUse : monitor.databasesInUse(request.user, request.password))
        if (inUse == target.absoluteFilePath() || inUse == canonical)
            throw UserError(QStringLiteral("O banco de dados %1 está em uso. Feche os programas que "
                                           "o utilizam e tente novamente.").arg(target.absoluteFilePath()));
}

void requireServerCanCreate(IDatabaseMonitor& monitor, const QFileInfo& target)
{
    // The server creates the new file, so its rights count and not those of this process. Asking
    // first gives a clear message instead of a failed restore.
    if (!monitor.serverCanCreateIn(target.absolutePath()))
        throw UserError(QStringLiteral("O servidor Firebird não pode criar o banco de dados em %1: o usuário do "
                                       "sistema \"firebird\" precisa de permissão de escrita nesse diretório (e "
                                       "de passagem pelos diretórios acima dele). Escolha outro diretório ou dê "
                                       "essa permissão.").arg(target.absolutePath()));
}

// The staging file takes its place: over the live one (kept), or simply.
void putInPlace(IDatabaseMonitor& monitor, const RestoreRequest& request, const QString& staging,
                const QString& targetPath, const QDateTime& begun, RunRecorder& run)
{
    if (request.mode == RestoreMode::Replace) {
        replaceLive(monitor, request, staging, targetPath, begun, run);
    } else if (!renameFile(staging, targetPath)) {
        const int code = errno;
        throw UserError(system_errors::withReason(QStringLiteral("Impossível substituir %1.").arg(targetPath), code));
    }
}

// A chain of page-level copies: made by the request's own restore into the
// staging file, then put in place like a gbak restore.
QString restoreChain(IDatabaseMonitor& monitor, IClock& clock, const RestoreRequest& request, const QFileInfo& target,
                     const QDateTime& begun, RestoreView& view, RunRecorder& run, QString history)
{
    const QString targetPath = target.absoluteFilePath();
    requireNotInUse(monitor, request, target);
    requireServerCanCreate(monitor, target);
    // Beside the target, so that putInPlace can rename it within one file system: loja.fdb is
    // staged as .loja.fdb.restaurando. What an earlier run left under that name is removed first.
    const QString staging = target.absolutePath() + "/." + target.fileName() + ".restaurando";
    deleteQuietly(staging);
    bool placed = false;
    const auto removeStaging = qScopeGuard([&] {
        if (!placed)
            deleteQuietly(staging);
    });
    const QDateTime started = clock.now();
    run.step(QStringLiteral("restauração"));
    request.restoreInto(staging);
    putInPlace(monitor, request, staging, targetPath, begun, run);
    placed = true;
    history += QStringLiteral("Restauração Iniciada em: ") + Basics::timeText(started) + '\r';
    history += QStringLiteral("Restauração  realizada em: ")
               + (request.mode == RestoreMode::AsCopy ? targetPath : request.databaseFile) + '\r';
    view.markRow(3);
    history += QStringLiteral("Restauração Concluída em: ") + Basics::timeText(clock.now());
    history += QStringLiteral("\r\n") + request.restoreShown;
    return history;
}

// Checks the target first, then obtains the backup, then has gbak restore it, and changes the
// target last. The guards run in reverse order of their making: staging file, unpacked backup,
// fetched file.
QString restoreSteps(IProcessRunner& runner, IDatabaseMonitor& monitor, IArchiver& archiver, IClock& clock,
                     const RestoreRequest& request, const QDateTime& begun, RestoreView& view, RunRecorder& run)
{
    view.markRow(1);
    QString history = QStringLiteral("Processo Realizado com Sucesso!\r\r");
    view.markRow(2);

    const QFileInfo target(restoreTargetPath(request, begun));
    const QString targetPath = target.absoluteFilePath();
    if (request.mode == RestoreMode::AsCopy && target.exists())
        throw UserError(QStringLiteral("%1 já existe; nada foi alterado.").arg(targetPath));
    if (request.mode == RestoreMode::Replace && !target.exists())
        throw UserError(QStringLiteral("O banco de dados %1 não existe: não há o que substituir.").arg(targetPath));
    // Stays empty unless something was fetched, so its guard does not delete a backup the user
    // chose.
    QString fetched;
    const auto removeFetched = qScopeGuard([&] {
        if (!fetched.isEmpty())
            deleteQuietly(fetched);
    });
    // restoreInto gets its own data, so fetchBackup, the .zip handling and expectedBase play no
    // part on this path.
    if (request.restoreInto)
        return restoreChain(monitor, clock, request, target, begun, view, run, history);
    if (request.fetchBackup) {
        run.step(QStringLiteral("download"));
        fetched = request.fetchBackup([&](double done) { view.setProgress(done); });
    }
    const QString chosenFile =
        !fetched.isEmpty() ? fetched : QFileInfo(Basics::unquoted(request.backupFile)).absoluteFilePath();
    if (!QFileInfo(chosenFile).isFile() || !QFileInfo(chosenFile).isReadable())
        throw system_errors::cannotOpen(chosenFile);
    // Our archives: proven and unpacked where nobody else can read, before
    // the target is touched.
    QString backupFile = chosenFile;
    const bool archive = chosenFile.endsWith(QLatin1String(".zip"), Qt::CaseInsensitive);
    if (archive) {
        run.step(QStringLiteral("leitura do arquivo"));
        backupFile = archiver.extractBackup(chosenFile, request.archivePassword, TempDir());
        // An archive is judged by the base name of the entry inside, not by its own file name:
        // LOJA.fbk fits an expectedBase of loja. Backups that are no .zip are not compared.
        const QString held = QFileInfo(backupFile).completeBaseName();
        if (!request.expectedBase.isEmpty()
            && Basics::lowerAsciiOnly(held) != Basics::lowerAsciiOnly(request.expectedBase)) {
            deleteQuietly(backupFile);
            throw UserError(QStringLiteral("%1 é um backup de outro banco de dados (%2), não de %3; nada foi restaurado.")
                                .arg(request.source.isEmpty() ? chosenFile : request.source, held, request.expectedBase));
        }
    }
    run.step(QStringLiteral("restauração"));
    // Without an archive backupFile is the chosen file itself, which must not be deleted; hence
    // the test.
    const auto removeExtracted = qScopeGuard([&] {
        if (archive)
            deleteQuietly(backupFile);
    });

    requireNotInUse(monitor, request, target);

    requireServerCanCreate(monitor, target);

    const QString staging = target.absolutePath() + "/." + target.fileName() + ".restaurando";
    deleteQuietly(staging);
    // The server creates the new database there; it goes unless it replaced the target.
    bool replaced = false;
    const auto removeStaging = qScopeGuard([&] {
        if (!replaced)
            deleteQuietly(staging);
    });
    // The history names the place the backup came from if given; else an archive with its entry,
    // as in loja.zip (loja.fbk); else the file alone.
    const QString shownInput = !request.source.isEmpty() ? request.source
                               : archive ? chosenFile + " (" + QFileInfo(backupFile).fileName() + ")"
                                         : chosenFile;
    const RestoreCommand command = restoreCommand(staging, request.user, targetPath, shownInput);
    const QDateTime started = clock.now();
    // Progress is the bytes read over this size, 50 of 200 giving 0.25; a size of 0 reports none,
    // which avoids a division by zero.
    const qint64 backupSize = QFileInfo(backupFile).size();
    const ProcessResult result = runner.run(command.program, command.arguments,
                                            {{"ISC_PASSWORD", request.password}}, backupFile, [&](qint64 read) {
                                                if (backupSize > 0)
                                                    view.setProgress(double(read) / double(backupSize));
                                            });
    if (!result.started)
        throw UserError(QStringLiteral("Não foi possível executar %1: %2").arg(command.program, result.startError));
    if (result.exitCode != 0)
        throw UserError(QStringLiteral("A restauração falhou; o banco de dados não foi alterado.\r\n")
                        + gbakMessage(result.output));
    putInPlace(monitor, request, staging, targetPath, begun, run);
    replaced = true;

    history += QStringLiteral("Restauração Iniciada em: ") + Basics::timeText(started) + '\r';
    history += QStringLiteral("Restauração  realizada em: ")
               + (request.mode == RestoreMode::AsCopy ? targetPath : request.databaseFile) + '\r';
    view.markRow(3);
    history += QStringLiteral("Restauração Concluída em: ") + Basics::timeText(clock.now());
    history += QStringLiteral("\r\n") + command.displayed;
    return history;
}
} // namespace

// A failure is recorded and then goes on to the caller unchanged; writtenTo is set on success
// alone.
QString runRestore(IProcessRunner& runner, IDatabaseMonitor& monitor, IArchiver& archiver, IClock& clock,
                   const RestoreRequest& request, RestoreView& view, IRunHistory* history, QString* writtenTo)
{
    const QDateTime begun = clock.now();
    RunRecorder run(history, clock, QStringLiteral("restauracao"), restoreTargetPath(request, begun),
                    !request.source.isEmpty() ? request.source
                                              : QFileInfo(Basics::unquoted(request.backupFile)).absoluteFilePath());
    // Indexed by the enum's value, so the order must follow RestoreMode: IntoTarget, AsCopy,
    // Replace.
    static const char* const kModes[] = {"no arquivo indicado", "como cópia", "substituindo o banco em uso"};
    run.note(QStringLiteral("Modo: %1.").arg(QString::fromUtf8(kModes[int(request.mode)])));
    try {
        QString text = restoreSteps(runner, monitor, archiver, clock, request, begun, view, run);
        run.succeed();
        if (writtenTo)
            *writtenTo = restoreTargetPath(request, begun);
        return text;
    } catch (const std::exception& e) {
        run.fail(QString::fromUtf8(e.what()));
        throw;
    }
}
