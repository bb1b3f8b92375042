// The health guard against the real server: each condition made for real
// (gfix, an isql session held open, BEGIN BACKUP, a small tmpfs, a line in
// the server's log, a table in use) and the guard's report of it.
#include "adapters/RealServices.h"
#include "health/HealthGuard.h"
#include "schedule/ScheduleSettings.h"
#include "services/SettingsStore.h"
#include "support/Fakes.h"
#include "support/TestEnvironment.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QThread>

#include <gtest/gtest.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {
// Keeps the real services' configuration inside the test's own directory instead of the machine's.
RealServicesOptions inConfig(const TestEnvironment& env)
{
    RealServicesOptions o;
    o.configDirectory = env.configDir();
    return o;
}

// An isql session that stays attached (and keeps its transaction) until it goes.
class HeldSession {
public:
    // Returns once the script has run, not merely once isql has started, so the caller can rely on
    // the transaction being open. The input channel is left open on purpose: at its end isql would
    // quit and drop the transaction.
    HeldSession(const QString& database, const QString& script)
    {
        p_.setProcessChannelMode(QProcess::MergedChannels);
        p_.start("isql-fb", {"-q", "-user", "SYSDBA", "-password", firebird::sysdbaPassword(), "localhost:" + database});
        p_.waitForStarted(-1);
        // The marker is joined by the server from two halves, so only the query's result can
        // contain "sessao-pronta"; an echo of the statement could not.
        p_.write((script + "\nselect 'sessao' || '-pronta' from rdb$database;\n").toUtf8());
        QByteArray seen;
        // The 30 seconds apply to a single wait, and a wait also ends when isql exits. Either way
        // the loop stops and the expectation below shows what was printed.
        while (!seen.contains("sessao-pronta") && p_.waitForReadyRead(30000))
            seen += p_.readAll();
        EXPECT_TRUE(seen.contains("sessao-pronta")) << seen.toStdString();
    }
    // The rollback undoes what the script did without committing, and closing the channel lets
    // isql end by itself. Waiting for it means the transaction is gone before the test goes on.
    ~HeldSession()
    {
        p_.write("rollback;\n");
        p_.closeWriteChannel();
        p_.waitForFinished(30000);
    }

private:
    QProcess p_;
};

// Keeps the order and any duplicates, so comparing with a one-item list also proves that nothing
// else was found.
QStringList keysOf(const QList<HealthFinding>& findings)
{
    QStringList keys;
    for (const HealthFinding& f : findings)
        keys << f.key;
    return keys;
}

// Gives the first match, or an empty text when the key is absent; the tests use that emptiness to
// mean "not reported".
QString textOf(const QList<HealthFinding>& findings, const QString& key)
{
    for (const HealthFinding& f : findings)
        if (f.key == key)
            return f.text;
    return {};
}

// The members are built in the order declared: env gives the directories for real and database,
// and registry works on real's store and protector. They must keep that order. SetUp then creates
// the database, names it in the schedule's settings, where the guard finds it, and sets the login.
class HealthGuardTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        firebird::createDatabase(database);
        registry.writeString(schedule::kSettingsKey, "AgendaDB_Text", database);
        settings.setServerLogin("SYSDBA", firebird::sysdbaPassword());
    }
    // One full run of the guard on the fixture's services. It also leaves a row in real.history,
    // which is why the number of calls matters to a test that counts rows.
    HealthOutcome check(bool validate = false)
    {
        return guardHealth({registry, real.probe, &real.history, clock, settings}, {}, validate);
    }
    void gfixWrite(const char* mode)
    {
        QString out;
        // gfix changes the mode in the database itself, so the next check meets it as it would in
        // a shop. A failure here ends this helper and marks the test failed, but the test body
        // goes on.
        ASSERT_EQ(runTool("gfix", {"-write", mode, "-user", "SYSDBA", "-password", firebird::sysdbaPassword(),
                                   "localhost:" + database}, &out), 0) << out.toStdString();
    }

    TestEnvironment env;
    RealServices real{inConfig(env)};
    Registry registry{real.store, &real.protector};
    FakeClock clock{QDateTime::currentDateTime()};
    SystemSettings settings;
    QString database = env.databaseDir() + "/loja.fdb";
};

// Said once while the condition lasts; said again when it comes back.
TEST_F(HealthGuardTest, ForcedWritesOffIsSaidOnceUntilItChanges)
{
    // The starting point: a new database has nothing to report, so the findings below come from
    // the gfix calls alone.
    HealthOutcome outcome = check();
    EXPECT_EQ(outcome.code, HealthCode::Healthy) << outcome.result.unread.join('\n').toStdString();
    EXPECT_FALSE(healthNotice(outcome));

    gfixWrite("async");
    outcome = check();
    EXPECT_EQ(outcome.code, HealthCode::Warnings);
    EXPECT_EQ(keysOf(outcome.fresh), QStringList{"gravacao-forcada"});
    EXPECT_TRUE(textOf(outcome.fresh, "gravacao-forcada").contains("gfix -write sync -user SYSDBA -password <senha> localhost:" + database));
    EXPECT_FALSE(textOf(outcome.fresh, "gravacao-forcada").contains(firebird::sysdbaPassword())) << "no secret in the text";
    ASSERT_TRUE(healthNotice(outcome));
    EXPECT_TRUE(healthNotice(outcome)->critical) << "mailed like a failed backup";

    // findings holds what is true now, fresh only what was not said before: the same condition is
    // in the first list and no longer in the second.
    outcome = check();
    EXPECT_EQ(keysOf(outcome.result.findings), QStringList{"gravacao-forcada"}) << "still there";
    EXPECT_TRUE(outcome.fresh.isEmpty()) << "but not said every night";

    gfixWrite("sync");
    // This healthy check in between is what makes the condition new again; going straight from
    // async to async would leave fresh empty, as above.
    EXPECT_EQ(check().code, HealthCode::Healthy);
    gfixWrite("async");
    EXPECT_EQ(keysOf(check().fresh), QStringList{"gravacao-forcada"}) << "back again: news again";

    const QList<RunRecord> runs = real.history.list();
    // Five checks, five rows, newest first: row 0 belongs to the last async check. It counts as
    // succeeded although it warned, because the check itself was completed.
    ASSERT_EQ(runs.size(), 5);
    EXPECT_EQ(runs[0].kind, "saude");
    EXPECT_TRUE(runs[0].succeeded);
    EXPECT_TRUE(runs[0].note.contains("gravação forçada")) << runs[0].note.toStdString();
}

// A snapshot left open while the shop commits: the gap, and who holds it.
TEST_F(HealthGuardTest, StuckTransactionIsNamedWithItsAttachment)
{
    // The snapshot must be open before the transactions below are spent, and stays open until the
    // test ends. It holds the oldest snapshot back while the counter moves on.
    HeldSession holder(database, "set transaction snapshot;\nselect count(*) from t;");
    bool ok = false;
    // Each pass starts and commits a transaction of its own, even with an empty body, so the
    // counter advances by at least 60000 and passes the limit of 50000. The terminator is changed
    // because the block itself contains semicolons.
    firebird::isql(database, "set term ^;\nexecute block as declare i int = 0; begin while (i < 60000) do begin "
                             "in autonomous transaction do begin end i = i + 1; end end^\nset term ;^\n", &ok);
    ASSERT_TRUE(ok);

    HealthOutcome outcome = check();
    const QString gap = textOf(outcome.result.findings, "transacoes");
    ASSERT_FALSE(gap.isEmpty()) << keysOf(outcome.result.findings).join(',').toStdString()
                                << outcome.result.unread.join('\n').toStdString();
    EXPECT_TRUE(gap.contains("limite 50000")) << gap.toStdString();
    EXPECT_TRUE(gap.contains("usuário SYSDBA")) << gap.toStdString();
    EXPECT_TRUE(gap.contains("isql")) << "the program holding it: " << gap.toStdString();
    EXPECT_TRUE(gap.contains("127.0.0.1")) << gap.toStdString();

    // A login without rights to the monitoring tables sees only its own
    // attachments, and may not read the server's log: both are said.
    firebird::isql(database, "create or alter user TORMALIN_COMUM password 'comum123';\ncommit;\n");
    settings.setServerLogin("TORMALIN_COMUM", "comum123");
    outcome = check();
    // The gap is still reported, since it can be read without those rights; what is missing is who
    // holds it, and the text says so.
    EXPECT_TRUE(textOf(outcome.result.findings, "transacoes").contains("não está visível para o usuário TORMALIN_COMUM"))
        << textOf(outcome.result.findings, "transacoes").toStdString();
    EXPECT_TRUE(outcome.result.unread.join('\n').contains("Log do servidor")) << outcome.result.unread.join('\n').toStdString();
    // Firebird keeps users for the whole server, not in this database, so the login would outlive
    // the test.
    firebird::isql(database, "drop user TORMALIN_COMUM;\ncommit;\n");
}

TEST_F(HealthGuardTest, BackupLockLeftBehindIsSaidWithItsDelta)
{
    bool ok = false;
    firebird::isql(database, "alter database begin backup;\n", &ok);
    ASSERT_TRUE(ok);
    // While the lock lasts, Firebird leaves the main file alone and sends changed pages to the
    // .delta file; this insert gives it something to hold.
    firebird::isql(database, "insert into t values (9, 'no delta');\ncommit;\n");
    const HealthOutcome outcome = check();
    // The lock is lifted before the texts are examined; the check at the end then needs a database
    // that is out of backup mode.
    firebird::isql(database, "alter database end backup;\n");
    const QString lock = textOf(outcome.result.findings, "bloqueio-backup");
    EXPECT_TRUE(lock.contains(database + ".delta")) << lock.toStdString();
    EXPECT_TRUE(lock.contains("ALTER DATABASE END BACKUP")) << lock.toStdString();
    EXPECT_FALSE(keysOf(check().result.findings).contains("bloqueio-backup")) << "ended: no longer said";
}

// A backup target on a small disk with a history of growing archives.
TEST_F(HealthGuardTest, DiskThatFillsIsForeseen)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "mounting a tmpfs needs root";
    const QString target = env.root() + "/alvo";
    QDir().mkpath(target);
    ASSERT_EQ(runTool("mount", {"-t", "tmpfs", "-o", "size=24m", "tmpfs", target}), 0);
    // Placed after the mount has succeeded, so it undoes only a real mount, and it runs on each
    // way out of the test, before the fixture's directory is cleaned up.
    const auto unmount = qScopeGuard([&] { runTool("umount", {target}); });
    registry.writeInteger(schedule::kSettingsKey, "AgendaTipo", 1);
    registry.writeString(schedule::kSettingsKey, "AgendaDiretorio_Text", target);
    // Eight nights, from eight days ago to yesterday, with archives of 3 to 10 MiB. They exist
    // only as history rows, so the 24 MiB disk is still empty: at this growth 11 + 12 = 23 MiB
    // fit, and a further 13 do not, hence two days.
    for (int day = 0; day < 8; ++day) {
        RunRecord run;
        run.kind = "automatico-local";
        run.database = database;
        run.started = run.finished = clock.now().addDays(day - 8);
        run.destination = target + QString("/loja%1.zip").arg(day);
        run.archiveSize = (3 + day) * 1024 * 1024; // 3 MiB growing by 1 MiB a night
        run.succeeded = true;
        real.history.record(run);
    }
    HealthOutcome outcome = check();
    // The key carries the folder, so the finding belongs to this one target.
    const QString room = textOf(outcome.result.findings, "espaco:" + target);
    EXPECT_TRUE(room.startsWith("O disco de " + target + " enche em 2 dias")) << room.toStdString();

    settings.setHealth({true, 50000, 2, false}); // warn_days=2: two days is not under it
    EXPECT_TRUE(textOf(check().result.findings, "espaco:" + target).isEmpty());
}

// New lines of the server's log that tell of damage, quoted once.
TEST_F(HealthGuardTest, DamageInTheServerLogIsQuotedOnce)
{
    QFile log("/var/log/firebird/firebird3.0.log");
    if (!QFileInfo(log).isWritable())
        GTEST_SKIP() << "the server's log cannot be written here";
    check(); // what is in the log already has been seen
    ASSERT_TRUE(log.open(QIODevice::Append));
    // Shaped like a server entry: host and date, indented lines, then a blank line. The date has
    // two spaces before the 3, while the quoted text is expected with one, so the guard evens out
    // the spacing.
    log.write("loja\tSun Jan  3 02:10:01 2027\n\tDatabase: " + database.toUtf8()
              + " (linha de teste do Tormalin)\n\tinternal Firebird consistency check (wrong page type (165), "
                "file: cch.cpp line: 4321)\n\n");
    log.close();
    const HealthOutcome outcome = check();
    const QString quoted = textOf(outcome.fresh, "log");
    EXPECT_TRUE(quoted.contains("consistency check (wrong page type")) << quoted.toStdString();
    EXPECT_TRUE(quoted.contains("Sun Jan 3 02:10:01 2027")) << quoted.toStdString();
    EXPECT_FALSE(keysOf(check().result.findings).contains("log")) << "nothing new since";
}

// The online validation waits for no lock: a table in use is skipped and
// named, and an insert loop is never held up.
TEST_F(HealthGuardTest, ValidationSkipsTablesInUseAndHoldsNobodyUp)
{
    // The insert loop below writes here: id gives the order, ts the moment of the insert.
    firebird::isql(database, "create table w (id integer, ts timestamp);\ncommit;\n");
    {
        // The uncommitted insert keeps table T in use for as long as writer lives. The block ends
        // that session before the loop starts.
        HeldSession writer(database, "insert into t values (10, 'em uso');");
        const HealthOutcome outcome = check(true);
        // Skipping a table still counts as a validation done; the table is named in the notes and
        // does not become a finding.
        EXPECT_TRUE(outcome.result.validated);
        EXPECT_TRUE(outcome.result.notes.join(' ').contains("não validadas desta vez: T")) << outcome.result.notes.join(' ').toStdString();
        EXPECT_FALSE(keysOf(outcome.result.findings).contains("validacao")) << "a table in use is no damage";
    }
    QProcess loop;
    loop.start("isql-fb", {"-q", "-user", "SYSDBA", "-password", firebird::sysdbaPassword(), "localhost:" + database});
    loop.waitForStarted(-1);
    // 'NOW' is evaluated again at each insert, whereas CURRENT_TIMESTAMP would stay the same for
    // the whole block and hide any wait. The autonomous transactions commit row by row, so a
    // validation meets a table that is really changing.
    loop.write("set term ^;\nexecute block as declare i int = 0; begin while (i < 3000) do begin "
               "in autonomous transaction do insert into w values (:i, cast('NOW' as timestamp)); i = i + 1; end end^\n");
    loop.closeWriteChannel();
    int validations = 0;
    while (loop.state() != QProcess::NotRunning) {
        const ValidationReport report = real.probe.validateWithoutWaiting(
            {"user_name=SYSDBA", "password=" + firebird::sysdbaPassword()}, database);
        EXPECT_TRUE(report.errors.isEmpty()) << report.errors.join('\n').toStdString();
        ++validations;
        // Does two jobs: it spaces the validations by up to 50 ms and lets QProcess notice that
        // isql has ended. No event loop runs here, so without a wait the state might never change.
        loop.waitForFinished(50);
    }
    // Without at least one validation during the loop, the time measured below would prove
    // nothing.
    EXPECT_GT(validations, 0);
    // Pairs each insert with the next by id and takes the longest gap: 3000 rows give 2999 pairs,
    // and rows stamped .100 and .350 of the same second count as 250 ms. An insert held up by a
    // validation would show as a large gap.
    const QString longest = firebird::isql(database, "set heading off;\nselect max(datediff(millisecond from a.ts to b.ts)) "
                                                     "from w a join w b on b.id = a.id + 1;\n").simplified();
    EXPECT_LT(longest.toLongLong(), 1000) << "an insert waited " << longest.toStdString() << " ms";
}

// A server that accepts the connection and never answers: the check ends,
// says it could not check, and leaves the history a failed row.
TEST_F(HealthGuardTest, SilentServerEndsTheCheckUnchecked)
{
    // The kernel completes the connection; nobody ever reads or answers.
    const int silent = ::socket(AF_INET, SOCK_STREAM, 0);
    const auto closeSilent = qScopeGuard([&] { ::close(silent); });
    sockaddr_in address{};
    // The port stays 0 from the initialisation, so the kernel picks a free one; getsockname reads
    // it back for the probe's address.
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ASSERT_EQ(::bind(silent, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(silent, 4), 0);
    ::getsockname(silent, reinterpret_cast<sockaddr*>(&address), &length);
    // Takes the place of real.probe, which check() is tied to; that is why guardHealth is called
    // directly below. Registry, history and clock remain the fixture's.
    FirebirdDatabaseProbe probe(real.firebird, QString("127.0.0.1/%1").arg(ntohs(address.sin_port)), {2, 2, 5000});
    QElapsedTimer took;
    took.start();
    const HealthOutcome outcome = guardHealth({registry, probe, &real.history, clock, settings});
    // A server that does not answer is kept apart from one with warnings: nothing was learned
    // about the database, so the row in the history is a failed one too.
    EXPECT_EQ(outcome.code, HealthCode::Unchecked);
    EXPECT_TRUE(outcome.result.unread.join(' ').contains("Cabeçalho do banco")) << outcome.result.unread.join(' ').toStdString();
    EXPECT_LT(took.elapsed(), 120000) << "bounded";
    ASSERT_FALSE(real.history.list().isEmpty());
    EXPECT_FALSE(real.history.list().first().succeeded);
}

// Tormalin --saude: 0 healthy, 1 warnings, 2 could not check.
TEST_F(HealthGuardTest, CommandExitCodes)
{
    // The command is a separate process and cannot see the login set on the fixture's settings
    // object, so it is written to a file. The close matters: it puts the buffered text on disk
    // before the command starts.
    QFile conf(env.root() + "/system.conf");
    ASSERT_TRUE(conf.open(QIODevice::WriteOnly));
    conf.write("[firebird]\nuser=SYSDBA\npassword=" + firebird::sysdbaPassword().toUtf8() + "\n");
    conf.close();
    QString out;
    EXPECT_EQ(runTool(TORMALIN_BINARY, {"--saude", database}, &out), 0) << out.toStdString();
    EXPECT_TRUE(out.contains("O banco de dados está saudável.")) << out.toStdString();
    gfixWrite("async");
    EXPECT_EQ(runTool(TORMALIN_BINARY, {"--saude", database}, &out), 1) << out.toStdString();
    EXPECT_TRUE(out.contains("gravação forçada")) << out.toStdString();
    // A path with no database behind it must give 2 and not 1, so that a script can tell "could
    // not look" from "looked and found something".
    EXPECT_EQ(runTool(TORMALIN_BINARY, {"--saude", env.databaseDir() + "/nao-existe.fdb"}, &out), 2) << out.toStdString();
    EXPECT_TRUE(out.contains("Não foi possível verificar")) << out.toStdString();
}
} // namespace
