#include "jobs/Verification.h"
#include "services/GrowingFile.h"

#include "jobs/RestoreJob.h"
#include "services/Archiver.h"
#include "services/BackupService.h"
#include "services/DatabaseMonitor.h"
#include "services/Errors.h"
#include "services/Files.h"
#include "services/ProcessRunner.h"
#include "services/SystemErrors.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QScopeGuard>

#include <numeric>

namespace {
const QString kFailed = QStringLiteral("A verificação do backup falhou: ");

QString number(qint64 n)
{
    return QLocale(QLocale::Portuguese, QLocale::Brazil).toString(n);
}

// One takes the singular, zero and larger numbers the plural: 0 gives "0 tabelas", 1 gives "1
// tabela".
QString counted(qint64 n, const char* one, const char* many)
{
    return number(n) + ' ' + QString::fromUtf8(n == 1 ? one : many);
}

QString scratchDirectory(IDatabaseMonitor& databases)
{
    const QString dir = serverScratchDirectory(databases);
    if (dir.isEmpty())
        throw UserError(kFailed + QStringLiteral("não há diretório onde o servidor Firebird possa criar o banco de "
                                                 "teste (são necessárias ACLs POSIX). Para bancos que não possam ser "
                                                 "restaurados a cada backup, defina \"verify/test_restore=false\" em "
                                                 "tormalin.conf."));
    return dir;
}
} // namespace

// The scratch database must open, and no index of it may be inactive.
void BackupVerifier::requireOpenWithActiveIndices(const QString& scratch, const ServerLogin& login,
                                                  const QString& dir)
{
    const QString script = dir + QStringLiteral("/indices.sql");
    QFile sql(script);
    if (!sql.open(QIODevice::WriteOnly))
        throw UserError(kFailed + system_errors::cannotCreate(script).message());
    // The label marks the count in isql's output, so the checks below can tell an answer from
    // other messages.
    sql.write("select 'inativos=' || count(*) from rdb$indices where rdb$index_inactive = 1;\n");
    sql.close();
    // The localhost: prefix makes isql go through the server instead of opening the file itself.
    // The password travels in the environment, since arguments show up in the process list.
    const ProcessResult result = processes_.run(QStringLiteral("isql-fb"),
                                                {"-q", "-user", login.user, "localhost:" + scratch},
                                                {{"ISC_PASSWORD", login.password}}, script);
    const QString output = QString::fromLocal8Bit(result.output);
    // A zero exit code is not enough: without the label the query gave no answer, and the database
    // counts as not opening.
    if (!result.started || result.exitCode != 0 || !output.contains(QLatin1String("inativos=")))
        throw UserError(kFailed + QStringLiteral("o banco de teste não abre.\r\n") + output.trimmed());
    // A count is printed without leading zeros, so "inativos=0" matches zero alone; 10 inactive
    // indices print "inativos=10" and fail, with the 10 cut out for the message.
    if (!output.contains(QLatin1String("inativos=0")))
        throw UserError(kFailed + QStringLiteral("o banco de teste ficou com índices inativos (%1).")
                                      .arg(output.section(QLatin1String("inativos="), 1).section('\n', 0, 0).trimmed()));
}

ServerLogin serverLoginFrom(const QStringList& lines)
{
    ServerLogin login;
    for (const QString& line : lines) {
        if (line.startsWith(QLatin1String("user_name=")))
            login.user = line.mid(10);
        else if (line.startsWith(QLatin1String("password=")))
            login.password = line.mid(9);
    }
    return login;
}

void BackupVerifier::readBack(const QString& archive, const QString& password)
{
    try {
        archiver_.verify(archive, password);
    } catch (const UserError& e) {
        throw UserError(kFailed + e.message());
    }
}

QString serverScratchDirectory(IDatabaseMonitor& databases)
{
    // Our private temporary directory first; /tmp where the server cannot
    // reach that one (a 0700 home above it).
    for (const QString& parent : {TempDir(), QStringLiteral("/tmp")}) {
        const QString dir = databases.makeServerDirectory(parent);
        if (dir.isEmpty())
            continue;
        if (!dir.startsWith(TempDir()))
            RecordScratchOutside(dir); // a killed run's scratch is found by the next clean-up
        return dir;
    }
    return {};
}

VerificationResult BackupVerifier::testRestore(const QString& backupFile, const QMap<QString, qint64>& backupCounts,
                                               const ServerLogin& login, const std::function<void(double)>& progress)
{
    // The server reads a backup it wrote itself (no copy through us);
    // a streamed one, ours alone, comes on gbak's standard input.
    const bool serverReads = databases_.serverCanRead(backupFile);
    return restoreAndCompare(serverReads ? backupFile : QStringLiteral("stdin"),
                             serverReads ? StandardInput() : StandardInput(backupFile), QFileInfo(backupFile).size(),
                             [&] { return backupCounts; }, login, progress);
}

VerificationResult BackupVerifier::testRestoreWhileWritten(const std::shared_ptr<GrowingFile>& backup,
                                                           const std::function<QMap<QString, qint64>()>& backupCounts,
                                                           const ServerLogin& login,
                                                           const std::function<void(double)>& progress)
{
    auto reader = std::make_shared<GrowingFileReader>(backup);
    const InputFeed feed = [reader](unsigned char* data, size_t size) { return reader->read(data, size); };
    VerificationResult verified = restoreAndCompare(QStringLiteral("stdin"), StandardInput(feed),
                                                    qint64(backup->expectedSize()), backupCounts, login, progress);
    verified.bytesFed = qint64(reader->position());
    return verified;
}

VerificationResult BackupVerifier::restoreAndCompare(const QString& gbakInput, const StandardInput& input, qint64 size,
                                                     const std::function<QMap<QString, qint64>()>& countsOfBackup,
                                                     const ServerLogin& login,
                                                     const std::function<void(double)>& progress)
{
    const QString dir = scratchDirectory(databases_);
    const auto removeScratch = qScopeGuard([&] { QDir(dir).removeRecursively(); });
    const QString scratch = dir + QStringLiteral("/teste.fdb");
    const QStringList arguments{"-c", "-v", "-se", "localhost:service_mgr", gbakInput, scratch, "-user", login.user};
    const QString program = QStringLiteral("gbak");
    const ProcessResult result =
        processes_.run(program, arguments, {{"ISC_PASSWORD", login.password}}, input, [&](qint64 read) {
            if (progress && size > 0)
                progress(std::min(1.0, double(read) / double(size)));
        });
    if (!result.started)
        throw UserError(kFailed + QStringLiteral("não foi possível executar %1: %2").arg(program, result.startError));
    // gbak also fails when an index cannot be activated or the new database
    // cannot be brought online.
    if (result.exitCode != 0)
        throw UserError(kFailed + QStringLiteral("a restauração de teste não terminou.\r\n") + gbakMessage(result.output));

    // Known once the server has finished writing the backup.
    const QMap<QString, qint64> backupCounts = countsOfBackup();
    const QMap<QString, qint64> restored = service_requests::tableCounts(QString::fromLocal8Bit(result.output));
    requireOpenWithActiveIndices(scratch, login, dir);
    VerificationResult verified;
    verified.testRestored = true;
    if (!backupCounts.isEmpty()) {
        for (auto it = backupCounts.begin(); it != backupCounts.end(); ++it)
            if (restored.value(it.key(), 0) != it.value())
                throw UserError(kFailed + QStringLiteral("a tabela %1 tem %2 registros no backup e %3 na restauração "
                                                         "de teste.")
                                              .arg(it.key(), number(it.value()), number(restored.value(it.key(), 0))));
        verified.tables = int(backupCounts.size());
        verified.records = std::accumulate(backupCounts.begin(), backupCounts.end(), qint64(0));
        return verified;
    }
    // No counts of the backup's own (it was streamed): the server validates.
    const QString report = databases_.validate(login.user, login.password, scratch);
    QStringList problems;
    for (const QString& line : report.split('\n'))
        if (line.contains(QLatin1String("error"), Qt::CaseInsensitive))
            problems << line.trimmed();
    if (!problems.isEmpty())
        throw UserError(kFailed + QStringLiteral("a validação do banco de teste encontrou erros.\r\n")
                        + problems.join("\r\n"));
    verified.tables = int(restored.size());
    verified.records = std::accumulate(restored.begin(), restored.end(), qint64(0));
    return verified;
}

QString verificationText(const VerificationResult& result)
{
    if (!result.testRestored)
        return QStringLiteral("Verificado: arquivo lido por inteiro (restauração de teste desligada)");
    return QStringLiteral("Verificado: %1, %2 restaurados")
        .arg(counted(result.tables, "tabela", "tabelas"), counted(result.records, "registro", "registros"));
}
