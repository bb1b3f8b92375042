/*
 * Drives the unattended internet backup through the standby window and checks what arrives on a
 * test server, on the status line and in the run history. Each test calls standby, which starts a
 * server, stores a schedule that points to it and opens the window, and then runDay, which sets
 * the test clock and calls the timer handler by hand. The server has to exist before the schedule
 * is written, and settings have to be in place before the run that uses them. Archives are opened
 * from outside with 7z or unzip, and restored as a database where their contents matter.
 */
#include "services/Files.h"
#include "support/FtpServer.h"
#include "support/FaultyBackup.h"
#include "support/WindowFixture.h"

#include <QDir>
#include <QFileInfo>
#include <QThread>

namespace {
// The doubled backslashes are C++ escapes, so the stored path has single ones. standby both writes
// the schedule and deletes the last-run value under this key.
const QString kKey = "\\Software\\Tormalin\\TfrmBackup";
// No test here puts this into the settings, so it has to equal the archive password the settings
// hold when a test starts. Tests that change the password do not use it.
const QString kArchivePassword = "Chave de arquivo com 35 caracteres!";

class AutomaticInternetTest : public WindowFixture {
protected:
    // The archive names follow from this file name: bkloja.zip on the server, LOJA.FBK inside it,
    // and LOJA plus a date and time for a local copy.
    QString database = env.databaseDir() + "/LOJA.FDB";
    // standby replaces the server, and remote() follows the current one. Assigning a new object
    // builds it before the old one is destroyed, so a test that needs the old server gone first
    // has to call reset().
    std::unique_ptr<FtpServer> server;

    void SetUp() override
    {
        firebird::createDatabase(database, 5);
        storeSiblingKey();
    }
    // An empty argument means the working value, so a test names just what it wants to break. It
    // follows that an empty user, password or host cannot be tried through this function.
    void standby(const QString& fault = {}, const QString& db = {}, const QString& host = {},
                 const QString& ftpPassword = {}, const QString& ftpUser = {})
    {
        // Comes first because the host, user and password stored below are taken from it. The
        // directory is the same on every call, which is why tests that need an empty server remove
        // it beforehand.
        server = std::make_unique<FtpServer>(env.root() + "/ftp", fault);
        Registry r = registry();
        r.writeString(kKey, "AgendaDB_Text", db.isEmpty() ? database : db);
        r.writeString(kKey, "AgendaHora1_Text", "21:00");
        // 2 selects the internet run; the local tests store 1 in the same value.
        r.writeInteger(kKey, "AgendaTipo", 2);
        r.writeString(kKey, "AgendaHost_Text", host.isEmpty() ? server->host() : host);
        r.writeString(kKey, "AgendaUsuario_Text", ftpUser.isEmpty() ? server->user() : ftpUser);
        r.writeSecret(kKey, "AgendaSenha_Text", ftpPassword.isEmpty() ? server->password() : ftpPassword);
        store->deleteValue(kKey, "UltimoBackupAutomatico"); // each case: a machine that has not run today
        // Two seconds before the scheduled 21:00, so the window opens with nothing due yet and
        // runDay, at 21:00:05, brings the run.
        clock.set(QDateTime(QDate(2025, 2, 3), QTime(20, 59, 58)));
        start({"1"});
    }
    // Takes a day of February 2025. Tests read the status, the files and the history straight
    // after this returns, so the timer handler has to finish the backup before it returns.
    void runDay(int day)
    {
        clock.set(QDateTime(QDate(2025, 2, day), QTime(21, 0, 5)));
        window->Timer1Timer();
    }
    QString remote() const { return server->root() + "/bkloja.zip"; }
    // Hidden files are listed too, so a leftover whose name begins with a dot is also found.
    // Directories are not listed.
    QStringList tempFiles() const { return QDir(TempDir()).entryList(QDir::Files | QDir::Hidden); }
};

TEST_F(AutomaticInternetTest, EncryptedArchiveReachesTheServerAndIsReplacedNextDay)
{
    standby();
    runDay(3);
    ASSERT_TRUE(boxes.errors().isEmpty()) << boxes.errors().join('\n').toStdString();
    EXPECT_EQ(ui<QLabel>("LblStatus")->text(), "Backup Internet Finalizado em: 21:00:05, aguardando...");
    ASSERT_TRUE(QFileInfo::exists(remote()));
    QString out;
    EXPECT_EQ(runTool("7z", {"t", "-p" + kArchivePassword, remote()}, &out), 0) << out.toStdString();
    // A wrong password has to fail as well: 7z also passes an archive without encryption when it
    // is given a password, so the check above alone would not show that the archive is sealed.
    EXPECT_NE(runTool("7z", {"t", "-psem-senha", remote()}, &out), 0);
    ASSERT_EQ(runTool("7z", {"l", "-slt", "-p" + kArchivePassword, remote()}, &out), 0);
    // With -slt, 7z prints one Path line for the archive itself and one per entry, so 2 means a
    // single file inside.
    EXPECT_EQ(out.count("Path = "), 2);
    EXPECT_TRUE(out.contains("Path = LOJA.FBK"));
    EXPECT_TRUE(tempFiles().isEmpty()) << tempFiles().join(' ').toStdString();

    // Makes the two nights differ: the database starts with 5 rows, so a restored summary of 6
    // rows ending in this one can only come from the second night.
    firebird::isql(database, "insert into t values (99, 'zz nova');\ncommit;\n");
    runDay(4);
    ASSERT_EQ(runTool("7z", {"x", "-y", "-p" + kArchivePassword, "-o" + env.root() + "/x", remote()}, &out), 0);
    ASSERT_TRUE(firebird::gbakRestore(env.root() + "/x/LOJA.FBK", env.databaseDir() + "/volta.fdb"));
    EXPECT_EQ(firebird::tableSummary(env.databaseDir() + "/volta.fdb"), "6:zz nova") << "the newer archive";
    // QDir sorts by name, and the hyphen comes before the dot, so the dated copies precede the
    // plain name.
    EXPECT_EQ(QDir(server->root()).entryList(QDir::Files),
              (QStringList{"bkloja-20250203.zip", "bkloja-20250204.zip", "bkloja.zip"}))
        << "the latest and a dated copy per day";
}

// Dated copies beyond remote_keep go once the day's upload arrived whole;
// names that are not this database's dated copies stay; a failed upload
// deletes nothing.
TEST_F(AutomaticInternetTest, RemoteRetentionKeepsTheNewestDatedCopies)
{
    // The second number is the one for the server. With 3, out of the copies of 20 and 31 January,
    // 1 and 2 February and the new one of 3 February, the two from January go.
    settings.setRetention(30, 3);
    // Near misses that must be neither counted nor deleted: two belong to other base names,
    // 2025010 has seven digits, 20251399 has eight but no month 13 exists, and the last is no
    // archive.
    const QStringList others{"bkloja2-20250101.zip", "bkoutra-20250101.zip", "bkloja-2025010.zip",
                             "bkloja-20251399.zip", "notas.txt"};
    // Reads server when it is called, so the second call fills the directory of the second server.
    // The files are empty because the test looks at names alone.
    const auto populate = [&] {
        for (const QString& name : others + QStringList{"bkloja-20250120.zip", "bkloja-20250131.zip",
                                                         "bkloja-20250201.zip", "bkloja-20250202.zip"}) {
            QFile f(server->root() + "/" + name);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        }
    };
    standby("stor550");
    populate();
    runDay(3);
    // Five other names and four dated ones make 9. The total also shows that the refused upload
    // left no file of its own behind.
    EXPECT_EQ(QDir(server->root()).entryList(QDir::Files).size(), others.size() + 4) << "failed upload: nothing deleted";

    // The window goes before the server it is connected to, and the server goes before standby
    // starts another on the same directory.
    closeWindow();
    server.reset();
    standby();
    populate();
    runDay(3);
    ASSERT_TRUE(boxes.errors().isEmpty()) << boxes.errors().join('\n').toStdString();
    QStringList expected = others + QStringList{"bkloja-20250201.zip", "bkloja-20250202.zip", "bkloja-20250203.zip",
                                                "bkloja.zip"};
    // QDir returns the names sorted, while the list above is written by group.
    expected.sort();
    EXPECT_EQ(QDir(server->root()).entryList(QDir::Files), expected);
}

// An account that may upload but neither rename nor delete still gets its
// archive each night; the history says what could not be done safely.
TEST_F(AutomaticInternetTest, UploadOnlyAccountStillGetsItsArchive)
{
    standby("uploadonly");
    runDay(3);
    ASSERT_TRUE(boxes.errors().isEmpty()) << boxes.errors().join('\n').toStdString();
    EXPECT_EQ(ui<QLabel>("LblStatus")->text(), "Backup Internet Finalizado em: 21:00:05, aguardando...");
    QString out;
    EXPECT_EQ(runTool("7z", {"t", "-p" + kArchivePassword, remote()}, &out), 0) << out.toStdString();
    const QList<RunRecord> runs = history->list();
    ASSERT_FALSE(runs.isEmpty());
    // The refused rename does not turn the run into a failure; it is told in the note alone. The
    // newest run is at index 0.
    EXPECT_TRUE(runs[0].succeeded);
    EXPECT_TRUE(runs[0].note.contains("não permite renomear")) << runs[0].note.toStdString();
}

// SFTP and FTPS end to end: the encrypted archive arrives in the directory
// named in the URL and opens with the password.
TEST_F(AutomaticInternetTest, SecureTransportsCarryTheArchive)
{
    const TestCertificate certificate(env.root() + "/tls");
    SftpServer sftp(env.root() + "/sftp");
    // Both servers outlive the loop. standby also starts its plain server for each case, but the
    // cases pass their own host, user and password, so the schedule never points to it.
    FtpServer ftps(env.root() + "/ftps", {}, "segredo 1", certificate.pemFile);
    // Made beforehand, so the FTPS case tests delivery into an existing directory, not its
    // creation.
    QDir().mkpath(ftps.root() + "/copias");
    // Gives each transport what it checks the server against: the certificate pin for FTPS and the
    // known_hosts file for SFTP. It is set before the first window opens.
    settings.setTransfer({certificate.pin, sftp.writeKnownHosts(env.root() + "/known_hosts"), 0});
    const struct {
        QString host, user, password, arrived;
    } cases[] = {
        {sftp.host(), sftp.user(), sftp.password(), sftp.root() + "/bkloja.zip"},
        {ftps.host() + "/copias", ftps.user(), ftps.password(), ftps.root() + "/copias/bkloja.zip"},
    };
    for (const auto& c : cases) {
        standby({}, {}, c.host, c.password, c.user);
        runDay(3);
        ASSERT_TRUE(boxes.errors().isEmpty()) << boxes.errors().join('\n').toStdString();
        EXPECT_EQ(ui<QLabel>("LblStatus")->text(), "Backup Internet Finalizado em: 21:00:05, aguardando...")
            << c.host.toStdString();
        QString out;
        EXPECT_EQ(runTool("7z", {"t", "-p" + kArchivePassword, c.arrived}, &out), 0) << c.host.toStdString() << out.toStdString();
        closeWindow();
    }
}

// Each case breaks one step, in the order connect, dump, compress and transmit seen from the
// status texts. All of them must end without an error box and leave the previous archive readable.
TEST_F(AutomaticInternetTest, GuardedFailuresEndOnTheStatusLine)
{
    const struct {
        const char* name;
        QString fault, db, host, password;
        QString status;
        // False where the login or the host lookup failed. A failure in a later step leaves the
        // connection open, and the next run closes it.
        bool connectedAfter;
    } cases[] = {
        {"wrong ftp password", "", "", "", "errada", "Erro ao Conectar com o FTP...", false},
        {"unknown host", "", "", "servidor-inexistente.invalid", "", "Erro ao Conectar com o FTP...", false},
        {"wrong database", "", env.databaseDir() + "/NADA.FDB", "", "", "Erro ao Realizar o Backup...", true},
        {"stor refused", "stor550", "", "", "", "Erro ao Transmitir o Backup...", true},
        {"no data connection", "noconnect", "", "", "", "Erro ao Transmitir o Backup...", true},
        {"transfer dropped", "drop", "", "", "", "Erro ao Transmitir o Backup...", true},
        {"archive cannot be written", "", "", "", "", "Erro ao Compactar o Backup...", true},
    };
    for (const auto& c : cases) {
        // Emptied before standby starts the next server there, so files from one case cannot count
        // in the next.
        QDir(env.root() + "/ftp").removeRecursively();
        standby(c.fault, c.db, c.host, c.password);
        // The previous case may have left a file or a directory under this name. QFile::remove
        // deletes only a file and removeRecursively works only on a directory, so both calls are
        // needed.
        QFile::remove(TempDir() + "bkloja.zip"); // left by the previous case
        QDir(TempDir() + "bkloja.zip").removeRecursively();
        // The status text picks the case, as the table has no column for it. The directory is not
        // empty, so it cannot be replaced by a plain file or removed by a simple rmdir.
        if (c.status == "Erro ao Compactar o Backup...")
            QDir().mkpath(TempDir() + "bkloja.zip/ocupado"); // a directory where the archive goes
        // Planted after standby because remote() needs the server. A transfer that drops half way
        // must still leave these bytes, so an upload may not write straight over the final name.
        QFile yesterday(remote());
        ASSERT_TRUE(yesterday.open(QIODevice::WriteOnly));
        yesterday.write("arquivo de ontem");
        yesterday.close();
        runDay(3);
        EXPECT_EQ(ui<QLabel>("LblStatus")->text(), c.status) << c.name;
        EXPECT_TRUE(boxes.errors().isEmpty()) << c.name;
        EXPECT_EQ(ftp->connected(), c.connectedAfter) << c.name;
        QFile after(remote());
        ASSERT_TRUE(after.open(QIODevice::ReadOnly));
        EXPECT_EQ(after.readAll(), "arquivo de ontem") << c.name;
        closeWindow();
        // Cases that failed after connecting leave the connection open. Closing it here lets
        // connected() in the next case speak for that case alone.
        ftp->disconnect();
    }
}

// The first night fails at the dump, after connecting, and so leaves an open connection. The
// second night has to cope with that and with a file already lying under the dump's name.
TEST_F(AutomaticInternetTest, NextRunClosesTheOldConnectionAndCleansLeftovers)
{
    standby("", env.databaseDir() + "/NADA.FDB");
    runDay(3);
    ASSERT_EQ(ui<QLabel>("LblStatus")->text(), "Erro ao Realizar o Backup...");
    ASSERT_TRUE(ftp->connected());
    QFile leftover(TempDir() + "LOJA.FBK");
    ASSERT_TRUE(leftover.open(QIODevice::WriteOnly));
    leftover.write("sobra de ontem");
    leftover.close();
    // Corrects the path in the open window and not in the registry, so the second run has to take
    // it from the form.
    ui<FileEdit>("AgendaDB")->setText(database);
    runDay(4);
    EXPECT_EQ(ui<QLabel>("LblStatus")->text(), "Backup Internet Finalizado em: 21:00:05, aguardando...");
    EXPECT_TRUE(tempFiles().isEmpty());
}

TEST_F(AutomaticInternetTest, ConnectionDroppedByTheServerBetweenRuns)
{
    standby("idle");
    runDay(3);
    ASSERT_EQ(ui<QLabel>("LblStatus")->text(), "Backup Internet Finalizado em: 21:00:05, aguardando...");
    // This is real time: setting the test clock would not make the server's connection idle. 2.5 s
    // leaves a margin over the limit.
    QThread::msleep(2500); // the server closes idle connections after 1 s
    runDay(4);
    EXPECT_TRUE(boxes.errors().isEmpty()) << boxes.errors().join('\n').toStdString();
    EXPECT_EQ(ui<QLabel>("LblStatus")->text(), "Backup Internet Finalizado em: 21:00:05, aguardando...");
}

TEST_F(AutomaticInternetTest, MissingArchivePasswordIsNamed)
{
    // Set before the window opens. Unlike the failures that end on the status line, this one
    // raises an error box, and the box names the setting to fill in.
    settings.setArchivePassword("");
    standby();
    runDay(3);
    ASSERT_EQ(boxes.errors().size(), 1);
    EXPECT_TRUE(boxes.errors()[0].contains("internet/archive_password")) << boxes.errors()[0].toStdString();
    EXPECT_FALSE(QFileInfo::exists(remote()));
    EXPECT_FALSE(ftp->connected()) << "nothing was started";
}
} // namespace

namespace {
// Every character of a configured value reaches the archive: the owner opens
// it with exactly the text written after "=".
TEST_F(AutomaticInternetTest, ArchivePasswordIsExactlyTheConfiguredText)
{
    // The backslashes are doubled for C++ only, so the file holds a typed backslash and n, which
    // must not become a line break. Separators, quotes and # inside a value stay, while spaces
    // around the plain value are dropped; the base64 key carries a value whose outer spaces count.
    const struct {
        QByteArray line;
        QString password;
    } cases[] = {
        {"archive_password=abc;def", "abc;def"},
        {"archive_password=um,dois,três", "um,dois,três"},
        {"archive_password = #sem comentário ", "#sem comentário"},
        {"archive_password=\"aspas\" e = igual", "\"aspas\" e = igual"},
        {"archive_password=barra\\n\\t\\\\fim", "barra\\n\\t\\\\fim"},
        {"archive_password=ação;çãé€", "ação;çãé€"},
        {"archive_password_base64=ICBicmFuY29zICA=", "  brancos  "},
    };
    for (const auto& c : cases) {
        const QString conf = env.root() + "/tormalin.conf";
        QFile file(conf);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        // The first line is a comment, so a semicolon is skipped at the start of a line yet kept
        // within a value.
        file.write("; comentário\n[internet]\n" + c.line + "\n");
        file.close();
        // Goes through the real file loader, so its parsing is what is tested, and carries just
        // the password into the fixture's settings.
        settings.setArchivePassword(SystemSettings::load(conf, {}).archivePassword());
        // Without this, an archive from the previous case could still lie there when its successor
        // is checked.
        QDir(env.root() + "/ftp").removeRecursively();
        standby();
        runDay(3);
        ASSERT_EQ(ui<QLabel>("LblStatus")->text(), "Backup Internet Finalizado em: 21:00:05, aguardando...") << c.line.constData();
        QString out;
        EXPECT_EQ(runTool("7z", {"t", "-p" + c.password, remote()}, &out), 0) << c.line.constData() << out.toStdString();
        closeWindow();
        ftp->disconnect();
    }
}
} // namespace

namespace {
TEST_F(AutomaticInternetTest, FailedVerificationUploadsNothing)
{
    FaultyBackup faulty(*backup, true);
    // Points to a local object, so it is set before standby opens the window and cleared only
    // after closeWindow, while faulty still exists.
    backupOverride = &faulty;
    standby();
    QFile yesterday(remote());
    ASSERT_TRUE(yesterday.open(QIODevice::WriteOnly));
    yesterday.write("arquivo de ontem");
    yesterday.close();
    runDay(3);
    EXPECT_EQ(ui<QLabel>("LblStatus")->text(), "Erro ao Verificar o Backup...");
    QFile after(remote());
    ASSERT_TRUE(after.open(QIODevice::ReadOnly));
    EXPECT_EQ(after.readAll(), "arquivo de ontem");
    const QList<RunRecord> runs = history->list();
    ASSERT_EQ(runs.size(), 1);
    EXPECT_EQ(runs[0].kind, "automatico-internet");
    EXPECT_TRUE(runs[0].error.startsWith("Erro ao Verificar o Backup...")) << runs[0].error.toStdString();
    // Error texts are kept in the history, so the server's password must not slip into them.
    EXPECT_FALSE(runs[0].error.contains(server->password()));
    // The row states only what happened: no archive was uploaded anywhere.
    EXPECT_TRUE(runs[0].destination.isEmpty()) << runs[0].destination.toStdString();
    // -1 means that there is no archive size, which keeps it apart from an archive of 0 bytes.
    EXPECT_EQ(runs[0].archiveSize, -1);
    EXPECT_FALSE(runs[0].verified);
    closeWindow();
    backupOverride = nullptr;
}

// [copies] local_dir: one run, one server backup, one compression, one test
// restore; the verified archive goes off-site (sealed) and into the local
// directory (plain, or the same sealed bytes with local_encrypted). Each
// destination has its own history line.
TEST_F(AutomaticInternetTest, OneRunKeepsALocalCopyToo)
{
    const QString local = env.root() + "/copias-locais";
    QDir().mkpath(local);
    for (const bool sealed : {false, true}) {
        // Both rounds run at the same test time and give the local copy the same name, so the
        // first round's file has to go before the second.
        QDir(local).removeRecursively();
        QDir().mkpath(local);
        store->deleteValue(kKey, "UltimoBackupAutomatico");
        CopiesSettings copies;
        copies.localDir = local;
        copies.localEncrypted = sealed;
        settings.setCopies(copies);
        standby();
        runDay(3);
        ASSERT_TRUE(boxes.errors().isEmpty()) << boxes.errors().join('\n').toStdString();
        EXPECT_EQ(ui<QLabel>("LblStatus")->text(), "Backup Internet Finalizado em: 21:00:05, aguardando...");
        const QStringList kept = QDir(local).entryList({"LOJA*.zip"}, QDir::Files);
        // The name is the database name, then day, month, year, hour and minute: 03 02 2025 21 00
        // for the run at 21:00:05.
        ASSERT_EQ(kept, QStringList{"LOJA030220252100.zip"}) << sealed;
        const QString copy = local + "/" + kept[0];
        QString out;
        EXPECT_EQ(runTool("7z", {"t", "-p" + kArchivePassword, remote()}, &out), 0) << out.toStdString();
        if (sealed) {
            QFile a(copy), b(remote());
            ASSERT_TRUE(a.open(QIODevice::ReadOnly) && b.open(QIODevice::ReadOnly));
            // A second encryption would normally give other bytes, so equality shows that one
            // sealed file went to both places.
            EXPECT_EQ(a.readAll(), b.readAll()) << "the same archive bytes in both places";
        } else {
            EXPECT_EQ(runTool("unzip", {"-t", copy}, &out), 0) << "plain: no password needed " << out.toStdString();
        }
        // Takes the newest two rows, so those of the first round are not counted in the second.
        // The kinds are sorted because the order of the two rows is not part of the test.
        const QList<RunRecord> runs = history->list(2);
        ASSERT_EQ(runs.size(), 2);
        QStringList kinds{runs[0].kind, runs[1].kind};
        kinds.sort();
        EXPECT_EQ(kinds, (QStringList{"automatico-internet", "copia-local"}));
        for (const RunRecord& r : runs)
            EXPECT_TRUE(r.succeeded) << r.kind.toStdString() << ": " << r.error.toStdString();
        closeWindow();
        ftp->disconnect();
    }
    settings.setCopies({});
}

// The upload fails, the local copy arrives: the run is "parcial", said as
// such, and the night still has a verified copy.
TEST_F(AutomaticInternetTest, FailedUploadWithALocalCopyIsPartial)
{
    const QString local = env.root() + "/copias-locais";
    QDir().mkpath(local);
    CopiesSettings copies;
    copies.localDir = local;
    settings.setCopies(copies);
    standby("stor550");
    runDay(3);
    EXPECT_EQ(ui<QLabel>("LblStatus")->text(), "Erro ao Transmitir o Backup...");
    EXPECT_TRUE(boxes.errors().isEmpty());
    EXPECT_EQ(QDir(local).entryList({"LOJA*.zip"}, QDir::Files).size(), 1);
    const QList<RunRecord> runs = history->list(2);
    ASSERT_EQ(runs.size(), 2);
    // The two rows may come in either order, so each is picked by its kind.
    const RunRecord& main = runs[0].kind == "automatico-internet" ? runs[0] : runs[1];
    const RunRecord& copy = runs[0].kind == "copia-local" ? runs[0] : runs[1];
    EXPECT_TRUE(main.partial) << main.error.toStdString();
    EXPECT_TRUE(main.destination.isEmpty()) << "nothing arrived there: " << main.destination.toStdString();
    EXPECT_TRUE(main.error.contains("Erro ao Transmitir o Backup...")) << main.error.toStdString();
    EXPECT_TRUE(copy.succeeded);
    // A partial run still shows as failed on the tray icon, because the off-site copy did not
    // arrive.
    EXPECT_TRUE(window->trayIcon()->toolTip().contains("FALHOU")) << window->trayIcon()->toolTip().toStdString();
    closeWindow();

    // The next night reaches the server: its own archive, and the missed
    // night's local copy sealed and sent as that day's dated copy.
    server.reset();
    standby();
    // A single tick brings both uploads. The late one is recorded after the night's own run, which
    // is why it is the newest row below.
    runDay(4);
    ASSERT_TRUE(boxes.errors().isEmpty()) << boxes.errors().join('\n').toStdString();
    EXPECT_TRUE(QFileInfo::exists(server->root() + "/bkloja-20250204.zip"));
    const QString caught = server->root() + "/bkloja-20250203.zip";
    ASSERT_TRUE(QFileInfo::exists(caught)) << QDir(server->root()).entryList().join(' ').toStdString();
    QString out;
    EXPECT_EQ(runTool("7z", {"t", "-p" + kArchivePassword, caught}, &out), 0) << "sealed like every off-site copy "
                                                                             << out.toStdString();
    const QList<RunRecord> late = history->list(1);
    ASSERT_EQ(late.size(), 1);
    EXPECT_EQ(late[0].kind, "copia-remota");
    EXPECT_TRUE(late[0].succeeded) << late[0].error.toStdString();
    // The note gives the date of the missed night, 3 February, and not the date of sending, 4
    // February.
    EXPECT_TRUE(late[0].note.contains("03/02/2025")) << late[0].note.toStdString();
    closeWindow();
    settings.setCopies({});
}

// A partial run's off-site copy is tried again by the waiting standby, at
// most hourly, and sent as that day's dated copy once the server takes it;
// then no more tries that day.
TEST_F(AutomaticInternetTest, ThePartialRunsUploadIsRetriedHourly)
{
    const QString local = env.root() + "/copias-locais";
    QDir().mkpath(local);
    CopiesSettings copies;
    copies.localDir = local;
    settings.setCopies(copies);
    standby("stor550");
    runDay(3);
    ASSERT_EQ(ui<QLabel>("LblStatus")->text(), "Erro ao Transmitir o Backup...");
    // Baseline for the next check: a tick that tries nothing must add no row.
    const int rows = int(history->list().size());
    // Minutes count from the failed run at 21:00:05, so tick(62) is 22:02:05.
    const auto tick = [&](int minutesAfter) {
        clock.set(QDateTime(QDate(2025, 2, 3), QTime(21, 0, 5)).addSecs(minutesAfter * 60));
        window->Timer1Timer();
    };
    tick(30);
    EXPECT_EQ(history->list().size(), rows) << "not before an hour";
    tick(62); // the server still refuses: nothing arrives, tried again later
    EXPECT_FALSE(QFileInfo::exists(server->root() + "/bkloja-20250203.zip"));
    // The server takes uploads again.
    auto healthy = std::make_unique<FtpServer>(env.root() + "/ftp-de-volta");
    // The retry takes the host from the open form, so no restart is needed. User and password are
    // left as they were, so both servers have to accept the same login.
    ui<QLineEdit>("AgendaHost")->setText(healthy->host());
    // 100 is 38 minutes after the try at 62, which also counts although it failed. 125 is 63
    // minutes after it, so the copy goes then.
    tick(100);
    EXPECT_FALSE(QFileInfo::exists(healthy->root() + "/bkloja-20250203.zip")) << "an hour after the last try";
    tick(125);
    const QString caught = healthy->root() + "/bkloja-20250203.zip";
    ASSERT_TRUE(QFileInfo::exists(caught)) << QDir(healthy->root()).entryList().join(' ').toStdString();
    QString out;
    EXPECT_EQ(runTool("7z", {"t", "-p" + kArchivePassword, caught}, &out), 0) << out.toStdString();
    const RunRecord late = history->list(1).first();
    EXPECT_EQ(late.kind, "copia-remota");
    EXPECT_TRUE(late.succeeded) << late.error.toStdString();
    const int after = int(history->list().size());
    // 300 minutes reach 02:00:05 on 4 February, well before 21:00, so no new nightly run is due
    // and any new row would be another retry.
    tick(300);
    EXPECT_EQ(history->list().size(), after) << "settled for the day";
    closeWindow();
    settings.setCopies({});
}

// A night whose upload was cut short: its archive waits in the state
// directory and the next night sends it as that day's dated copy.
TEST_F(AutomaticInternetTest, ACutUploadIsSentByTheNextNight)
{
    standby("drop");
    runDay(3);
    ASSERT_EQ(ui<QLabel>("LblStatus")->text(), "Erro ao Transmitir o Backup...");
    // The leading wildcard leaves room for a prefix before the dated name. No local copy is
    // configured here, so the waiting file is what the next night can send.
    EXPECT_FALSE(QDir(env.configDir() + "/envios").entryList({"*bkloja-20250203.zip"}, QDir::Files).isEmpty());
    closeWindow();
    // The same server (its address) answers again, whole.
    const int port = server->port();
    // The old server has to release the port before the new one can listen on it.
    server.reset();
    // The stored login is not rewritten, so the password given here has to be the one the first
    // server had.
    server = std::make_unique<FtpServer>(env.root() + "/ftp", QString(), "segredo 1", QString(), port);
    // standby is not used here: it would start another server, store its address and delete the
    // record of the last run.
    start({"1"}); // the stored host names it still
    runDay(4);
    ASSERT_EQ(ui<QLabel>("LblStatus")->text(), "Backup Internet Finalizado em: 21:00:05, aguardando...");
    const QString late = server->root() + "/bkloja-20250203.zip";
    ASSERT_TRUE(QFileInfo::exists(late)) << QDir(server->root()).entryList().join(' ').toStdString();
    QString out;
    EXPECT_EQ(runTool("7z", {"t", "-p" + kArchivePassword, late}, &out), 0) << out.toStdString();
    EXPECT_TRUE(history->list(1).first().note.contains("bkloja-20250203.zip concluído"))
        << history->list(1).first().note.toStdString();
    // Once sent, the archive must leave the waiting directory, or a later night could send it
    // again.
    EXPECT_TRUE(QDir(env.configDir() + "/envios").entryList({"*.zip"}, QDir::Files).isEmpty());
    closeWindow();
}

// An SFTP host key nobody accepted yet: the status names the transport, and
// the fingerprint with the command that accepts it travel with the failure
// to whoever is told (the label's tooltip, the notification, the mail).
TEST_F(AutomaticInternetTest, RefusedHostKeyIsSaidWhereThePersonIs)
{
    SftpServer sftp(env.root() + "/sftp");
    const QString knownHosts = env.root() + "/vazio_known_hosts";
    // Opening the temporary QFile creates the file, and its destructor closes it. The file exists
    // but lists no host, so the server's key is unknown rather than changed.
    QFile(knownHosts).open(QIODevice::WriteOnly);
    settings.setTransfer({{}, knownHosts, 0});
    standby({}, {}, sftp.host(), sftp.password(), sftp.user());
    runDay(3);
    // The text names SFTP where the plain FTP cases say FTP.
    EXPECT_EQ(ui<QLabel>("LblStatus")->text(), "Erro ao Conectar com o SFTP...");
    const QString reason = ui<QLabel>("LblStatus")->toolTip();
    EXPECT_TRUE(reason.contains(sftp.fingerprint())) << reason.toStdString();
    EXPECT_TRUE(reason.contains("ssh-keyscan")) << reason.toStdString();
    closeWindow();
}
} // namespace
