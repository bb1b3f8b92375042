/*
 * Exercises a settings store kept in SQLite, the Registry layer above it and the command line tool
 * that edits it. Keys are paths and values carry a type. Registry reads and writes typed values,
 * while the tests also go to the store directly to plant odd data or confirm what was saved. The
 * tool runs as a separate process on the same file, so those tests also cover several processes
 * sharing it.
 */
#include "services/Errors.h"
#include "adapters/sqlite/SqliteSettingsStore.h"
#include "support/TestEnvironment.h"

#include <QFile>
#include <QProcess>
#include <sys/stat.h>
#include <QtEndian>

namespace {
const QString kKey = "\\Software\\Ostrevalde\\Database";

// Registry is built on the store, so store has to be declared before it, and env before both.
class SettingsStoreTest : public ::testing::Test {
protected:
    TestEnvironment env;
    SqliteSettingsStore store{env.configDir() + "/settings.sqlite"};
    Registry registry{store};

};

TEST_F(SettingsStoreTest, FilesAreOwnerOnly)
{
    registry.writeString(kKey, "BancoDados", "/dados/loja.fdb");
    // SQLite's -wal and -shm files may or may not exist at this moment. A failed stat is therefore
    // accepted for them, but not for the database itself.
    for (const char* name : {"/settings.sqlite", "/settings.sqlite-wal", "/settings.sqlite-shm"}) {
        struct stat st {};
        if (::stat(QFile::encodeName(env.configDir() + name).constData(), &st) == 0)
            EXPECT_EQ(st.st_mode & 0777, 0600u) << name;
        else
            EXPECT_NE(name, std::string("/settings.sqlite"));
    }
    // An older store made with the umask's mode is closed up when opened.
    ::chmod(QFile::encodeName(env.configDir() + "/settings.sqlite").constData(), 0644);
    // Opening is what repairs the mode; the file and its data are kept, as the key check shows.
    SqliteSettingsStore again(env.configDir() + "/settings.sqlite");
    EXPECT_TRUE(again.keyExists(kKey));
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(env.configDir() + "/settings.sqlite").constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(SettingsStoreTest, KeysAndNamesIgnoreCaseAndSeparators)
{
    EXPECT_FALSE(store.keyExists(kKey));
    registry.writeString(kKey, "BancoDados", "/dados/loja.fdb");
    // Case, slash direction and the leading separator all differ from kKey, yet it must be the
    // same key.
    EXPECT_TRUE(store.keyExists("software/ostrevalde/DATABASE"));
    EXPECT_TRUE(store.keyExists("\\Software")); // parents exist too
    EXPECT_EQ(registry.readString("\\SOFTWARE\\ostrevalde\\database", "bancodados"), "/dados/loja.fdb");
    registry.writeString(kKey, "BANCODADOS", "/outro.fdb");
    // The second write used "BANCODADOS": it replaces the data, while the name keeps the spelling
    // of the first write.
    EXPECT_EQ(store.valueNames(kKey), QStringList{"BancoDados"}) << "one value, replaced";
    EXPECT_EQ(registry.readString(kKey, "BancoDados"), "/outro.fdb");
}

TEST_F(SettingsStoreTest, KeyWithoutValuesAndTestingDoesNotCreate)
{
    // Asked twice because a check that created the key would answer true the second time.
    EXPECT_FALSE(registry.keyExists("\\Software\\Tormalin\\TfrmBackup"));
    EXPECT_FALSE(registry.keyExists("\\Software\\Tormalin\\TfrmBackup"));
    registry.createKey("\\Software\\Tormalin\\TfrmBackup");
    EXPECT_TRUE(registry.keyExists("\\Software\\Tormalin\\TfrmBackup"));
    EXPECT_TRUE(store.valueNames("\\Software\\Tormalin\\TfrmBackup").isEmpty());
}

TEST_F(SettingsStoreTest, TypedReadsAndTheirErrors)
{
    registry.writeInteger(kKey, "Conexao", -1);
    EXPECT_EQ(registry.readInteger(kKey, "Conexao"), -1);
    // The length is given because the literal has a NUL in the middle and would otherwise be cut
    // to "abc".
    store.setValue(kKey, "Texto", {ValueType::String, QByteArray("abc\0def", 7)});
    store.setValue(kKey, "Expand", {ValueType::ExpandString, "%HOME%/x"});
    store.setValue(kKey, "Wide", {ValueType::DWord, QByteArray(8, '\1')});
    store.setValue(kKey, "Bytes", {ValueType::Binary, "\1\2"});
    // "123" with its closing NUL is 4 bytes, the size of an integer, so it gets past the size and
    // fails on the type.
    store.setValue(kKey, "Curto", {ValueType::String, QByteArray("123", 4)});
    store.setValue(kKey, "Bytes8", {ValueType::Binary, QByteArray(8, '\1')});
    store.setValue(kKey, "Texto5", {ValueType::String, QByteArray("12345", 6)});

    EXPECT_EQ(registry.readString(kKey, "Texto"), "abc") << "a text ends at its first NUL";
    EXPECT_EQ(registry.readString(kKey, "Expand"), "%HOME%/x") << "read unexpanded";
    // A missing text reads as empty, whereas a missing integer is an error, as the first case
    // below shows.
    EXPECT_EQ(registry.readString(kKey, "Missing"), "");

    // For integers the size decides before the type. Data over 4 bytes gives "Falha ao passar
    // dados", whatever its type: 8 for Wide and Bytes8, 7 for Texto, 6 for Texto5. Data that fits
    // but is no integer gives "Tipo de dados inválido": 4 for Curto, 2 for Bytes. A missing value
    // gives the first message too.
    const struct {
        std::function<void()> read;
        std::string text;
    } cases[] = {
        {[&] { registry.readInteger(kKey, "Missing"); }, "Falha ao passar dados para \"Missing\""},
        {[&] { registry.readInteger(kKey, "Wide"); }, "Falha ao passar dados para \"Wide\""},
        {[&] { registry.readInteger(kKey, "Texto"); }, "Falha ao passar dados para \"Texto\""},
        {[&] { registry.readInteger(kKey, "Curto"); }, "Tipo de dados inválido para 'Curto'"},
        {[&] { registry.readInteger(kKey, "Bytes8"); }, "Falha ao passar dados para \"Bytes8\""},
        {[&] { registry.readInteger(kKey, "Texto5"); }, "Falha ao passar dados para \"Texto5\""},
        {[&] { registry.readInteger(kKey, "Bytes"); }, "Tipo de dados inválido para 'Bytes'"},
        {[&] { registry.readString(kKey, "Conexao"); }, "Tipo de dados inválido para 'Conexao'"},
        {[&] { registry.readString(kKey, "Bytes"); }, "Tipo de dados inválido para 'Bytes'"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(errorOf(c.read), c.text);
}

TEST_F(SettingsStoreTest, WriteFailureNamesTheValue)
{
    QFile blocker(env.root() + "/blocked");
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    // Constructing the store must not throw here; the trouble shows at the write, with the name of
    // the value in the message.
    SqliteSettingsStore broken(env.root() + "/blocked/settings.sqlite"); // parent is a file
    Registry r(broken);
    EXPECT_EQ(errorOf([&] { r.writeString("\\A", "AgendaDB_Text", "x"); }),
              "Falha ao definir dados para \"AgendaDB_Text\"");
}

TEST_F(SettingsStoreTest, ProcessesWritingAtOnceAllSucceed)
{
    // The tool's processes inherit this variable and so open the same store as the fixture.
    qputenv("TORMALIN_CONFIG_DIR", QFile::encodeName(env.configDir()));
    std::vector<std::unique_ptr<QProcess>> writers;
    for (int w = 0; w < 4; ++w) {
        auto p = std::make_unique<QProcess>();
        // Each writer adds 40 values with its own prefix, V0_1 to V3_40 overall, so no two write
        // the same name. "|| exit 1" makes a single failed add show in the exit code.
        QString script = "for i in $(seq 1 40); do " TORMALIN_REG_BINARY " add '\\Software\\Teste' /v V"
                         + QString::number(w) + "_$i /t REG_DWORD /d $i || exit 1; done";
        p->start("/bin/bash", {"-c", script});
        writers.push_back(std::move(p));
    }
    // Waiting starts after all four are running; waiting inside the first loop would make them
    // take turns.
    for (auto& p : writers) {
        ASSERT_TRUE(p->waitForFinished(120000));
        EXPECT_EQ(p->exitCode(), 0) << p->readAllStandardError().toStdString();
    }
    // 4 writers times 40 values: a lost write would lower the count.
    EXPECT_EQ(store.valueNames("\\Software\\Teste").size(), 160);
    EXPECT_EQ(registry.readInteger("\\Software\\Teste", "V3_40"), 40);
}

TEST_F(SettingsStoreTest, CommandLineToolRoundTripAndRefusals)
{
    QString out;
    const QString reg = TORMALIN_REG_BINARY;
    ASSERT_EQ(runTool(reg, {"add", "\\Software\\Ostrevalde\\Database", "/v", "Conexao", "/t", "REG_DWORD", "/d", "1"}), 0);
    ASSERT_EQ(runTool(reg, {"add", "\\Software\\Ostrevalde\\Database", "/v", "BancoDados", "/t", "REG_SZ", "/d",
                            "/dados/loja com espaço.fdb"}), 0);
    EXPECT_EQ(registry.readInteger(kKey, "Conexao"), 1);
    EXPECT_EQ(registry.readString(kKey, "BancoDados"), "/dados/loja com espaço.fdb");
    ASSERT_EQ(runTool(reg, {"query", kKey}, &out), 0);
    EXPECT_TRUE(out.contains("Conexao    REG_DWORD    0x1")) << out.toStdString();

    // Refused in turn for a number that is not one, an unsupported type, digits that are not
    // hexadecimal, an unknown command and a key path with no name in it.
    const QStringList refused[] = {
        {"add", kKey, "/v", "X", "/t", "REG_DWORD", "/d", "dez"},
        {"add", kKey, "/v", "X", "/t", "REG_QWORD", "/d", "1"},
        {"add", kKey, "/v", "X", "/t", "REG_BINARY", "/d", "zz"},
        {"frobnicate", kKey},
        {"add", "\\"},
    };
    for (const QStringList& args : refused)
        EXPECT_NE(runTool(reg, args, &out), 0) << args.join(' ').toStdString();
    // The first three commands all aimed at the value X, so its absence covers them together.
    EXPECT_FALSE(store.value(kKey, "X")) << "nothing written by a refused command";

    // "/d -": a password comes on standard input, never on the command line.
    QProcess fromStdin;
    fromStdin.start(reg, {"add", kKey, "/v", "Password", "/t", "REG_SZ", "/d", "-"});
    ASSERT_TRUE(fromStdin.waitForStarted());
    fromStdin.write("s;e nh@ção\n");
    // Closing the channel gives the tool its end of input. The newline sent above ends the line
    // and must not become part of the stored text.
    fromStdin.closeWriteChannel();
    ASSERT_TRUE(fromStdin.waitForFinished());
    EXPECT_EQ(fromStdin.exitCode(), 0);
    EXPECT_EQ(registry.readString(kKey, "Password"), "s;e nh@ção");

    ASSERT_EQ(runTool(reg, {"delete", kKey, "/v", "Conexao"}), 0);
    EXPECT_FALSE(store.value(kKey, "Conexao"));
    // Deletes the parent, and the Database key below it has to go as well.
    ASSERT_EQ(runTool(reg, {"delete", "\\Software\\Ostrevalde"}), 0);
    EXPECT_FALSE(store.keyExists(kKey));
    // Querying a key that is gone must show in the exit code, so that scripts can tell.
    EXPECT_NE(runTool(reg, {"query", kKey}), 0);
}
} // namespace
