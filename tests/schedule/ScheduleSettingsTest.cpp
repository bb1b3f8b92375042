/*
 * Drives the schedule page through its widgets and checks what reaches the registry store, the
 * autostart entry and the next start. confirm fills in and submits a schedule; starting again with
 * argument 1 brings up standby from the stored values, while argument 2 serves the cases about
 * remembered fields. The store outlives each window, and closing a window writes its fields back,
 * so the order of closing, editing the store and starting decides what a case sees. Other cases
 * make a step fail and check which effects remain.
 */
#include "support/WindowFixture.h"

#include <QFile>
#include <QPushButton>
#include <QRadioButton>

namespace {
const QString kKey = "\\Software\\Tormalin\\TfrmBackup";

class ScheduleSettingsTest : public WindowFixture {
protected:
    // Opens a new window, so a caller that already has one closes it first. FB2 is pressed twice:
    // with RB3 selected it leads to the schedule page, and there it confirms the entries.
    // AgendaHost is left untouched on purpose, as a later check reads its placeholder back.
    void confirm(const QString& time, bool internet)
    {
        start();
        ui<QRadioButton>("RB3")->setChecked(true);
        click(ui<QPushButton>("FB2"));
        ui<MaskedTimeEdit>("AgendaHora1")->setText5(time);
        ui<FileEdit>("AgendaDB")->setText("/dados/LOJA.FDB");
        ui<FolderEdit>("AgendaDiretorio")->setText("/copias");
        (internet ? ui<QRadioButton>("RadioButton3") : ui<QRadioButton>("RadioButton2"))->setChecked(true);
        if (internet) {
            ui<QLineEdit>("AgendaUsuario")->setText("loja");
            ui<QLineEdit>("AgendaSenha")->setText("ftp secreta");
        }
        click(ui<QPushButton>("FB2"));
    }
    QMap<QString, ValueType> valueTypes()
    {
        QMap<QString, ValueType> out;
        for (const QString& name : store->valueNames(kKey))
            out[name] = store->value(kKey, name)->type;
        return out;
    }
    // SQLite in write-ahead mode keeps recent commits in the -wal file until a checkpoint, so a
    // search of the main file alone could miss a password just written. A file that cannot be
    // opened adds nothing.
    QByteArray rawStoreBytes()
    {
        QByteArray all;
        for (const char* suffix : {"", "-wal"}) {
            QFile f(env.configDir() + "/settings.sqlite" + suffix);
            if (f.open(QIODevice::ReadOnly))
                all += f.readAll();
        }
        return all;
    }
};

TEST_F(ScheduleSettingsTest, LocalThenInternetScheduleAndStandbyStarts)
{
    confirm(" 9:30", false);
    EXPECT_TRUE(boxes.errors().isEmpty()) << boxes.errors().join('\n').toStdString();
    EXPECT_EQ(window->page(), 7);
    EXPECT_EQ(ui<QLineEdit>("AgendaAtivo")->text(), "1");
    EXPECT_EQ(ui<QLabel>("LblWait")->text(), QString::fromUtf8("Realizar backup às 09:30"));
    EXPECT_FALSE(ui<QPushButton>("FB1")->isEnabled() || ui<QPushButton>("FB2")->isEnabled());
    EXPECT_TRUE(ui<QPushButton>("FB3")->isEnabled());
    EXPECT_TRUE(window->isMinimized() || !window->isVisible());
    EXPECT_EQ(window->Tag(), 0);
    // Compares the whole key, so an internet value written by a local schedule would fail here.
    // The window is still open; closing it adds others, such as FormVersion.
    EXPECT_EQ(valueTypes(), (QMap<QString, ValueType>{{"AgendaDB_Text", ValueType::String},
                                                      {"AgendaHora1_Text", ValueType::String},
                                                      {"AgendaTipo", ValueType::DWord},
                                                      {"AgendaDiretorio_Text", ValueType::String}}));
    Registry r = registry();
    EXPECT_EQ(r.readString(kKey, "AgendaHora1_Text"), "09:30") << "the blank hour position became 0";
    QFile entry(env.root() + "/autostart/Tormalin.desktop");
    ASSERT_TRUE(entry.open(QIODevice::ReadOnly));
    // The desktop entry passes 1, the same argument as the restart below, so a login leads to the
    // standby checked there. The quotes keep a path with spaces in one piece.
    EXPECT_TRUE(QString::fromUtf8(entry.readAll()).split('\n').contains("Exec=\"" + executablePath() + "\" 1"));

    restart({"1"});
    EXPECT_EQ(ui<QLabel>("LblStatus")->text(), QString::fromUtf8("Aguardando, horário para Backup Automático Local..."));
    EXPECT_EQ(ui<QLabel>("LblWait")->text(), QString::fromUtf8("Realizar Backup Local às 09:30"));
    EXPECT_TRUE(ui<QRadioButton>("RadioButton2")->isChecked());
    EXPECT_EQ(ui<FolderEdit>("AgendaDiretorio")->text(), "/copias");
    EXPECT_EQ(window->trayTip(), ui<QLabel>("LblWait")->text());
    EXPECT_EQ(window->Tag(), 1);
    EXPECT_EQ(window->page(), 7);
    // A further activation must not bring the standby window back up.
    window->FormActivate();
    EXPECT_TRUE(window->isMinimized() || !window->isVisible());

    closeWindow();
    confirm("21:00", true); // host never entered: its placeholder is stored
    EXPECT_EQ(r.readInteger(kKey, "AgendaTipo"), 2);
    EXPECT_EQ(r.readString(kKey, "AgendaHost_Text"), "Digite o FTP");
    EXPECT_EQ(r.readString(kKey, "AgendaDiretorio_Text"), "/copias") << "the other variant's value stays";
    EXPECT_EQ(store->value(kKey, "AgendaSenha_Text")->type, ValueType::Binary);
    EXPECT_FALSE(rawStoreBytes().contains("ftp secreta")) << "never in clear";

    restart({"1"});
    EXPECT_EQ(ui<QLabel>("LblStatus")->text(),
              QString::fromUtf8("Aguardando, horário para Backup Automático na Internet..."));
    EXPECT_EQ(ui<QLabel>("LblWait")->text(), QString::fromUtf8("Realizar Backup Internet às 21:00"));
    EXPECT_TRUE(ui<QRadioButton>("RadioButton3")->isChecked());
    EXPECT_TRUE(ui<QLineEdit>("AgendaHost")->isEnabled());
    EXPECT_FALSE(ui<FolderEdit>("AgendaDiretorio")->isEnabled());
    EXPECT_EQ(ui<QLineEdit>("AgendaSenha")->text(), "ftp secreta");
    EXPECT_EQ(window->trayTip(), QString::fromUtf8("Realizar Backup Internet às 21:00"));
}

TEST_F(ScheduleSettingsTest, FailedRegistrationKeepsTheStepsBeforeIt)
{
    // A regular file stands where a parent directory is needed, so creating the autostart
    // directory fails even for root, which a permission bit would not ensure.
    QFile blocker(env.root() + "/bloqueio");
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    autostart = std::make_unique<XdgAutostart>(env.root() + "/bloqueio/autostart");
    confirm("09:30", false);
    // The checks follow the order of the steps: page 7, AgendaAtivo and the disabled button come
    // before the registration, minimising and storing the Agenda values after it. Moving a step
    // across the registration changes what a failure leaves behind.
    EXPECT_EQ(boxes.errors(), QStringList{"Falha ao definir dados para \"Tormalin\""});
    EXPECT_EQ(window->page(), 7);
    EXPECT_EQ(ui<QLineEdit>("AgendaAtivo")->text(), "1") << "the watcher is armed";
    EXPECT_FALSE(ui<QPushButton>("FB2")->isEnabled());
    EXPECT_FALSE(window->isMinimized());
    EXPECT_TRUE(store->valueNames(kKey).filter("Agenda").isEmpty()) << "the later steps did not run";
}

TEST_F(ScheduleSettingsTest, RememberedFieldsSurviveARestartTrimmed)
{
    start();
    ui<FileEdit>("FilenameEdit1")->setText("  /dados/loja.fdb ");
    ui<FolderEdit>("DirectoryEdit1")->setText("/copias\t");
    ui<QLineEdit>("Edit1")->setText(" SYSDBA");
    ui<QLineEdit>("Edit2")->setText(" senha da loja ");
    restart({"2"});
    EXPECT_EQ(ui<FileEdit>("FilenameEdit1")->text(), "/dados/loja.fdb");
    EXPECT_EQ(ui<FolderEdit>("DirectoryEdit1")->text(), "/copias");
    EXPECT_EQ(ui<QLineEdit>("Edit1")->text(), "SYSDBA");
    EXPECT_EQ(ui<QLineEdit>("Edit2")->text(), "senha da loja");
    Registry r = registry();
    // The path lacks the leading backslash of kKey and still reaches the same key.
    EXPECT_EQ(r.readString("Software\\Tormalin\\TfrmBackup", "FormVersion"), "0");
    EXPECT_EQ(store->value(kKey, "Edit2_Text")->type, ValueType::Binary);
    EXPECT_FALSE(rawStoreBytes().contains("senha da loja"));

    closeWindow();
    // Written after closing, because closing a window sets FormVersion to 0 and would undo the -1.
    r.writeString(kKey, "FormVersion", "-1");
    start({"2"});
    EXPECT_EQ(ui<FileEdit>("FilenameEdit1")->text(), "") << "FormVersion -1 skips the restore";
    closeWindow();
    EXPECT_EQ(r.readString(kKey, "FormVersion"), "0");
}

TEST_F(ScheduleSettingsTest, OldClearTextAndDamagedPasswords)
{
    Registry r = registry();
    r.writeString(kKey, "Edit2_Text", "antiga em claro");
    start({"2"});
    EXPECT_EQ(ui<QLineEdit>("Edit2")->text(), "antiga em claro");
    closeWindow();
    EXPECT_EQ(store->value(kKey, "Edit2_Text")->type, ValueType::Binary) << "rewritten protected";
    EXPECT_EQ(r.readSecret(kKey, "Edit2_Text"), "antiga em claro");

    store->setValue(kKey, "Edit2_Text", {ValueType::Binary, "TSB1 lixo de outra maquina 0123456789"});
    start({"2"});
    EXPECT_EQ(ui<QLineEdit>("Edit2")->text(), "");
    EXPECT_TRUE(boxes.errors().isEmpty());
}

// A replaced or removed key file: said at start-up, and the stored values
// are kept (not overwritten with empty ones) until the user types new ones.
TEST_F(ScheduleSettingsTest, UnreadableKeyIsSaidAndNeverOverwritesTheValues)
{
    confirm("21:00", true);
    closeWindow();
    Registry r = registry();
    r.writeSecret(kKey, "Edit2_Text", "senha do restauro");
    // The raw stored bytes are kept for comparison, since the passwords can no longer be read once
    // the key is damaged.
    const auto storedFtp = store->value(kKey, "AgendaSenha_Text")->data;
    const auto storedRestore = store->value(kKey, "Edit2_Text")->data;
    const QString keyFile = env.configDir() + "/secret.key";

    // ASSERT_TRUE returns from the enclosing function, so in a lambda it ends just that lambda and
    // needs a void return type. The damages add up: the second pass removes the key file that the
    // first one replaced.
    const std::function<void()> damages[] = {
        [&] { // a well-formed key of another machine
            QFile f(keyFile);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
            f.write(QByteArray(32, 'k'));
        },
        [&] { QFile::remove(keyFile); },
    };
    for (const auto& damage : damages) {
        damage();
        // Without this, the second pass could match the warnings of the first.
        boxes.boxes.clear();
        start({"1"});
        EXPECT_EQ(ui<QLineEdit>("AgendaSenha")->text(), "");
        QStringList warnings;
        for (const auto& box : boxes.boxes)
            warnings << box.text;
        EXPECT_TRUE(warnings.join('\n').contains(QString::fromUtf8("senha do FTP guardada"))) << warnings.join('\n').toStdString();
        EXPECT_TRUE(warnings.join('\n').contains(QString::fromUtf8("restauração não pôde ser lida")));
        // Closing is the step that writes fields back, and both password fields could not be
        // filled, so the stored bytes are compared only after it.
        closeWindow();
        EXPECT_EQ(store->value(kKey, "AgendaSenha_Text")->data, storedFtp);
        EXPECT_EQ(store->value(kKey, "Edit2_Text")->data, storedRestore) << "not replaced by an empty value";
    }
}

TEST_F(ScheduleSettingsTest, InternetScheduleNeedsTheArchivePasswordAtConfirmation)
{
    settings.setArchivePassword("");
    confirm("21:00", true);
    ASSERT_EQ(boxes.boxes.size(), 1u) << "warned before the question";
    EXPECT_EQ(boxes.boxes.back().kind, "warning");
    EXPECT_TRUE(boxes.boxes.back().text.contains("internet/archive_password"));
    // Still on the schedule page: the warning ends the confirmation before any step of it has run.
    EXPECT_EQ(window->page(), 6);
    EXPECT_FALSE(store->value(kKey, "AgendaTipo")) << "nothing stored";
}
} // namespace
