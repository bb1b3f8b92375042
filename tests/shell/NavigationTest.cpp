/*
 * Walks the wizard with FB2 (next) and FB1 (back) and checks the page reached, the enabled buttons
 * and the message boxes shown. Page 0 offers three options leading to pages 1, 4 and 6; pages 4
 * and 6 check their input before going on, while 2, 3, 5 and 7 ignore both buttons. Recorded boxes
 * pile up in boxes.boxes, so a test clears them before the click it wants to judge, and answers to
 * questions are queued before that click.
 */
#include "support/WindowFixture.h"

#include <QApplication>
#include <QPushButton>
#include <QRadioButton>
#include <QStackedWidget>

namespace {
class NavigationTest : public WindowFixture {
protected:
    // The enabled state of FB1, FB2 and FB3 as one value, so that a single comparison covers the
    // three.
    struct Buttons {
        bool back, next, close;
        bool operator==(const Buttons&) const = default;
    };
    Buttons buttons() const { return {ui<QPushButton>("FB1")->isEnabled(), ui<QPushButton>("FB2")->isEnabled(), ui<QPushButton>("FB3")->isEnabled()}; }

    // Calls start() itself, so a test that uses it does not start the window again. It ends on
    // page 6, and the option RB3 raises no warning on the way.
    void toSchedulePage()
    {
        start();
        ui<QRadioButton>("RB3")->setChecked(true);
        click(ui<QPushButton>("FB2"));
    }
};

TEST_F(NavigationTest, NextAndBackFromTheStartPage)
{
    // Which page an option leads to and whether a warning comes first; of the three, RB2 is the
    // one that warns.
    const struct {
        const char* option;
        int page;
        bool warned;
    } cases[] = {{"RB1", 1, false}, {"RB2", 4, true}, {"RB3", 6, false}};
    start();
    EXPECT_EQ(window->page(), 0);
    EXPECT_EQ(buttons(), (Buttons{false, true, true}));
    for (const auto& c : cases) {
        // Leaves just the boxes of this round, so the count below is 0 or 1. The round before
        // ended with a click on back, so every round begins on page 0.
        boxes.boxes.clear();
        ui<QRadioButton>(c.option)->setChecked(true);
        click(ui<QPushButton>("FB2"));
        EXPECT_EQ(window->page(), c.page);
        EXPECT_EQ(buttons(), (Buttons{true, true, true}));
        // Fatal on purpose of the next lines: boxes[0] may be read only once the count is known.
        ASSERT_EQ(boxes.boxes.size(), c.warned ? 1u : 0u);
        if (c.warned) {
            EXPECT_EQ(boxes.boxes[0].caption, "Aviso");
            EXPECT_EQ(boxes.boxes[0].text,
                      QString::fromUtf8("<<< ATENÇÃO >>>\r\nEsse processo substitui sua base de dados por uma base "
                                        "\r\narquivada em Backup. Cuidado com essa operação."));
        }
        click(ui<QPushButton>("FB1"));
        EXPECT_EQ(window->page(), 0);
        EXPECT_EQ(buttons(), (Buttons{true, true, true})) << "Back stays enabled on page 0";
    }
    click(ui<QPushButton>("FB1")); // nothing on page 0
    EXPECT_EQ(window->page(), 0);
}

TEST_F(NavigationTest, RestorePageNeedsBothFiles)
{
    start();
    ui<QRadioButton>("RB2")->setChecked(true);
    click(ui<QPushButton>("FB2"));
    // One of the two files is filled in and FilenameEdit3 is left as it was. Clearing the boxes
    // drops the warning that RB2 raised on the way here.
    ui<FileEdit>("FilenameEdit2")->setText("/backups/loja.fbk");
    boxes.boxes.clear();
    click(ui<QPushButton>("FB2"));
    ASSERT_EQ(boxes.boxes.size(), 1u);
    EXPECT_EQ(boxes.boxes[0].text, QString::fromUtf8("Verifique dados para Restauração."));
    EXPECT_EQ(window->page(), 4);
    EXPECT_EQ(ui<QLineEdit>("Edit1")->text(), "SYSDBA");
    EXPECT_EQ(ui<QLineEdit>("Edit2")->text(), settings.defaultAdminPassword());
    EXPECT_EQ(ui<QLineEdit>("Edit2")->echoMode(), QLineEdit::Password);
}

TEST_F(NavigationTest, SchedulePageFocusesTheFirstMissingField)
{
    // The contents of the page for one attempt, and in focused the object name of the field that
    // must receive the focus.
    struct Case {
        QString time, db, dir;
        bool internet;
        QString host, user, pass;
        QString focused;
    };
    // The rows follow the order of the checks: time, database, then the directory or, with
    // internet set, host, user and password. Rows with internet leave the directory empty and
    // still get as far as the host, so it is not asked for there. Times outside the clock, such as
    // "24:00" and "09:60", are treated like a missing time.
    const Case cases[] = {
        {"  :  ", "/d/loja.fdb", "/c", false, "", "", "", "AgendaHora1"},
        {"09:30", "", "/c", false, "", "", "", "AgendaDB"},
        {"09:30", "/d/loja.fdb", "", false, "", "", "", "AgendaDiretorio"},
        {"09:30", "/d/loja.fdb", "", true, "", "u", "p", "AgendaHost"},
        {"09:30", "/d/loja.fdb", "", true, "ftp", "", "p", "AgendaUsuario"},
        {"09:30", "/d/loja.fdb", "", true, "ftp", "u", "", "AgendaSenha"},
        {"12:3 ", "/d/loja.fdb", "/c", false, "", "", "", "AgendaHora1"}, // incomplete: refused
        {"24:00", "/d/loja.fdb", "/c", false, "", "", "", "AgendaHora1"}, // never on the clock
        {"09:60", "/d/loja.fdb", "/c", false, "", "", "", "AgendaHora1"},
    };
    toSchedulePage();
    window->activateWindow();
    QApplication::setActiveWindow(window.get());
    // One window serves all rows, so every field is set again in each of them and nothing carries
    // over.
    for (const Case& c : cases) {
        ui<MaskedTimeEdit>("AgendaHora1")->setText5(c.time);
        ui<FileEdit>("AgendaDB")->setText(c.db);
        ui<FolderEdit>("AgendaDiretorio")->setText(c.dir);
        (c.internet ? ui<QRadioButton>("RadioButton3") : ui<QRadioButton>("RadioButton2"))->setChecked(true);
        ui<QLineEdit>("AgendaHost")->setText(c.host);
        ui<QLineEdit>("AgendaUsuario")->setText(c.user);
        ui<QLineEdit>("AgendaSenha")->setText(c.pass);
        // The last three rows expect the same field. Had the focus stayed there from the row
        // before, a click that moved nothing would pass.
        ui<QPushButton>("FB1")->setFocus(); // somewhere neutral
        click(ui<QPushButton>("FB2"));
        QWidget* focus = QApplication::focusWidget();
        ASSERT_TRUE(focus);
        // In composite fields the focus sits on an inner, unnamed line edit, so the name is taken
        // from its parent.
        const QString name = focus->objectName().isEmpty() && focus->parentWidget()
                                 ? focus->parentWidget()->objectName() : focus->objectName();
        EXPECT_EQ(name, c.focused) << c.time.toStdString();
        EXPECT_TRUE(boxes.boxes.empty());
        EXPECT_EQ(window->page(), 6);
    }
}

TEST_F(NavigationTest, ScheduleQuestionAnsweredNoChangesNothing)
{
    toSchedulePage();
    ui<MaskedTimeEdit>("AgendaHora1")->setText5("09:30");
    ui<FileEdit>("AgendaDB")->setText("/d/loja.fdb");
    ui<FolderEdit>("AgendaDiretorio")->setText("/copias");
    // The answer is queued before the click, because the question is asked while the click is
    // being handled; false stands for No.
    boxes.answers = {false};
    click(ui<QPushButton>("FB2"));
    ASSERT_EQ(boxes.boxes.size(), 1u);
    EXPECT_EQ(boxes.boxes[0].caption, QString::fromUtf8("Confirmação"));
    EXPECT_EQ(boxes.boxes[0].text,
              QString::fromUtf8("O programa de backup ficará ativo ao lado do relógio, confirma \r\no agendamento?"));
    EXPECT_EQ(window->page(), 6);
    EXPECT_EQ(buttons(), (Buttons{true, true, true}));
    // The three checks that follow show that a No leaves the schedule inactive and writes no
    // settings key.
    EXPECT_EQ(ui<QLineEdit>("AgendaAtivo")->text(), "0");
    EXPECT_FALSE(store->keyExists("\\Software\\Tormalin\\TfrmBackup"));
}

TEST_F(NavigationTest, PlaceholdersAndTheLocalInternetToggle)
{
    toSchedulePage();
    // Local is the initial choice, so the directory is open and the server fields are closed until
    // RadioButton3 is checked.
    EXPECT_FALSE(ui<QLineEdit>("AgendaHost")->isEnabled());
    EXPECT_TRUE(ui<FolderEdit>("AgendaDiretorio")->isEnabled());
    ui<QRadioButton>("RadioButton3")->setChecked(true);
    EXPECT_TRUE(ui<QLineEdit>("AgendaHost")->isEnabled() && ui<QLineEdit>("AgendaUsuario")->isEnabled() && ui<QLineEdit>("AgendaSenha")->isEnabled());
    EXPECT_FALSE(ui<FolderEdit>("AgendaDiretorio")->isEnabled());

    // Focus changes are delivered to an active window, and the placeholders are removed when the
    // focus arrives.
    QApplication::setActiveWindow(window.get());
    ui<QLineEdit>("AgendaHost")->setFocus();
    EXPECT_EQ(ui<QLineEdit>("AgendaHost")->text(), "");
    ui<QLineEdit>("AgendaSenha")->setText("Senha do ftp"); // other case: kept
    ui<QLineEdit>("AgendaSenha")->setFocus();
    EXPECT_EQ(ui<QLineEdit>("AgendaSenha")->text(), "Senha do ftp");
    ui<QLineEdit>("AgendaUsuario")->setFocus();
    EXPECT_EQ(ui<QLineEdit>("AgendaUsuario")->text(), "");
    ui<QLineEdit>("AgendaHost")->setFocus();
    EXPECT_EQ(ui<QLineEdit>("AgendaHost")->text(), "") << "the placeholder does not come back";

    // Switching back to local disables the server fields but keeps what was typed in them.
    ui<QLineEdit>("AgendaUsuario")->setText("loja");
    ui<QRadioButton>("RadioButton2")->setChecked(true);
    EXPECT_FALSE(ui<QLineEdit>("AgendaUsuario")->isEnabled());
    EXPECT_EQ(ui<QLineEdit>("AgendaUsuario")->text(), "loja");
    EXPECT_TRUE(ui<FolderEdit>("AgendaDiretorio")->isEnabled());
}

TEST_F(NavigationTest, NextDoesNothingOnProgressAndStandbyPages)
{
    start();
    for (int page : {2, 3, 5, 7}) {
        window->showPage(page);
        // The handlers are called directly, so the result does not depend on whether the buttons
        // are enabled on these pages.
        window->FB2Click();
        window->FB1Click();
        EXPECT_EQ(window->page(), page);
    }
}
} // namespace
