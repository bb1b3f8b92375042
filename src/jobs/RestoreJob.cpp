/*
 * Restores a database by having gbak build it under a temporary name beside the target and then
 * renaming it over the target. runRestore wraps restoreSteps with a RunRecorder, so success and
 * failure both reach the run history. The steps check the backup, the target and the directory
 * before gbak starts, and a failure at any point throws. Scope guards remove the extracted backup
 * and the unfinished database on the way out.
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

#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>

#include <cerrno>
#include <cstring>
#include <cstdio>

namespace {
// Quotes an argument for display: a b becomes "a b", and an empty one becomes "" so that it stays
// visible. The process runner receives the unquoted list.
QString shown(const QString& argument)
{
    if (!argument.isEmpty() && !argument.contains(' ') && !argument.contains('"'))
        return argument;
    QString escaped = argument;
    escaped.replace('"', "\\\"");
    return '"' + escaped + '"';
}

} // namespace

// Lines containing ERROR in capitals win. Without them the last three non-empty lines are used: of
// five lines mid(2) keeps three, and of two lines qMax stops the start at 0 and both stay.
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

RestoreCommand restoreCommand(const QString& stagingDatabase, const QString& user, const QString& shownDatabase,
                              const QString& shownInput)
{
    RestoreCommand command;
    // With -se the server's service manager does the work, so the server process creates the file.
    // The name stdin makes gbak read the backup from standard input.
    command.arguments = {"-c", "-v", "-p", "4096", "-rep", "-se", "localhost:service_mgr", "stdin",
                         stagingDatabase, "-user", user,
                         "-FIX_FSS_D", "WIN1252", "-FIX_FSS_M", "WIN1252"};
    // The password travels in the environment: it is no argument to show.
    QStringList parts{command.program};
    // The displayed text names the final database where the real argument is the staging file,
    // which no longer exists under that name after a successful run.
    for (const QString& argument : command.arguments)
        parts << shown(argument == stagingDatabase && !shownDatabase.isEmpty() ? shownDatabase : argument);
    // The redirection exists in the displayed text alone; restoreSteps gives the input file to the
    // runner separately.
    if (!shownInput.isEmpty())
        parts << "<" << shown(shownInput);
    command.displayed = parts.join(' ');
    return command;
}

namespace {
QString restoreSteps(IProcessRunner& runner, IDatabaseMonitor& monitor, IArchiver& archiver, IClock& clock,
                     const RestoreRequest& request, RestoreView& view, RunRecorder& run)
{
    view.markRow(1);
    QString history = QStringLiteral("Processo Realizado com Sucesso!\r\r");
    view.markRow(2);

    const QString chosenFile = QFileInfo(Basics::unquoted(request.backupFile)).absoluteFilePath();
    const QFileInfo target(Basics::unquoted(request.databaseFile));
    const QString targetPath = target.absoluteFilePath();
    if (!QFileInfo(chosenFile).isFile() || !QFileInfo(chosenFile).isReadable())
        throw system_errors::cannotOpen(chosenFile);
    // Our archives: proven and unpacked where nobody else can read, before
    // the target is touched.
    QString backupFile = chosenFile;
    const bool archive = chosenFile.endsWith(QLatin1String(".zip"), Qt::CaseInsensitive);
    if (archive) {
        // Reading an archive is timed as a step of its own, so a plain backup file has just the
        // one step that follows.
        run.step(QStringLiteral("leitura do arquivo"));
        backupFile = archiver.extractBackup(chosenFile, request.archivePassword, TempDir());
    }
    run.step(QStringLiteral("restauração"));
    // Deletes what was unpacked however the function ends. The archive test matters: for a plain
    // backup, backupFile is the user's own file.
    const auto removeExtracted = qScopeGuard([&] {
        if (archive)
            deleteQuietly(backupFile);
    });

    // A target that does not exist yet cannot be open, so the server is asked only about an
    // existing one. Both spellings are compared because the server may report a path with its
    // symbolic links resolved.
    if (target.exists()) {
        const QString canonical = target.canonicalFilePath();
        for (const QString& inUse : monitor.databasesInUse(request.user, request.password))
            if (inUse == targetPath || inUse == canonical)
                throw UserError(QStringLiteral("O banco de dados %1 está em uso. Feche os programas que "
                                               "o utilizam e tente novamente.").arg(targetPath));
    }

    // The server creates the staging file in the target's directory, so its permission there
    // counts, not that of the user running this program.
    if (!monitor.serverCanCreateIn(target.absolutePath()))
        throw UserError(QStringLiteral("O servidor Firebird não pode criar o banco de dados em %1: o usuário do "
                                       "sistema \"firebird\" precisa de permissão de escrita nesse diretório (e "
                                       "de passagem pelos diretórios acima dele). Escolha outro diretório ou dê "
                                       "essa permissão.").arg(target.absolutePath()));

    // For /dados/loja.fdb this is /dados/.loja.fdb.restaurando. Staying in the same directory
    // keeps the later rename within one file system, which rename requires.
    const QString staging = target.absolutePath() + "/." + target.fileName() + ".restaurando";
    // An interrupted run may have left its staging file behind; this one starts without it.
    deleteQuietly(staging);
    // The server creates the new database there; it goes unless it replaced the target.
    bool replaced = false;
    // Covers each exit after this point, a failed rename included; replaced is read when the guard
    // runs, not now.
    const auto removeStaging = qScopeGuard([&] {
        if (!replaced)
            deleteQuietly(staging);
    });
    // For an archive the history shows the .zip with the unpacked entry's name in parentheses.
    const RestoreCommand command = restoreCommand(staging, request.user, targetPath,
                                                  archive ? chosenFile + " (" + QFileInfo(backupFile).fileName() + ")"
                                                          : chosenFile);
    const QDateTime started = clock.now();
    const qint64 backupSize = QFileInfo(backupFile).size();
    const ProcessResult result = runner.run(command.program, command.arguments,
                                            {{"ISC_PASSWORD", request.password}}, backupFile, [&](qint64 read) {
                                                // An empty backup would divide by zero, so it
                                                // reports no progress; 50 bytes read of 200 give
                                                // 0.25.
                                                if (backupSize > 0)
                                                    view.setProgress(double(read) / double(backupSize));
                                            });
    if (!result.started)
        throw UserError(QStringLiteral("Não foi possível executar %1: %2").arg(command.program, result.startError));
    // gbak wrote to the staging file alone, so the message can promise that the target is
    // unchanged.
    if (result.exitCode != 0)
        throw UserError(QStringLiteral("A restauração falhou; o banco de dados não foi alterado.\r\n")
                        + gbakMessage(result.output));
    // On POSIX systems rename replaces an existing target in one step, so other programs see
    // either the old database or the new one. QFile::rename would refuse an existing target.
    if (std::rename(QFile::encodeName(staging).constData(), QFile::encodeName(targetPath).constData()) != 0) {
        // Saved at once, because building the message may make calls that change errno.
        const int code = errno;
        throw UserError(system_errors::withReason(QStringLiteral("Impossível substituir %1.").arg(targetPath), code));
    }
    replaced = true;

    history += QStringLiteral("Restauração Iniciada em: ") + Basics::timeText(started) + '\r';
    history += QStringLiteral("Restauração  realizada em: ") + request.databaseFile + '\r';
    view.markRow(3);
    history += QStringLiteral("Restauração Concluída em: ") + Basics::timeText(clock.now());
    history += QStringLiteral("\r\n") + command.displayed;
    return history;
}
} // namespace

QString runRestore(IProcessRunner& runner, IDatabaseMonitor& monitor, IArchiver& archiver, IClock& clock,
                   const RestoreRequest& request, RestoreView& view, IRunHistory* history)
{
    RunRecorder run(history, clock, QStringLiteral("restauracao"),
                    QFileInfo(Basics::unquoted(request.databaseFile)).absoluteFilePath(),
                    QFileInfo(Basics::unquoted(request.backupFile)).absoluteFilePath());
    try {
        QString text = restoreSteps(runner, monitor, archiver, clock, request, view, run);
        run.succeed();
        return text;
    } catch (const std::exception& e) {
        // The exception goes on to the caller with its own type. One not derived from
        // std::exception skips this handler, and the recorder's destructor then writes the run as
        // interrupted.
        run.fail(QString::fromUtf8(e.what()));
        throw;
    }
}
