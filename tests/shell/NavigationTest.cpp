#include "support/WindowFixture.h"

#include <QApplication>
#include <QPushButton>
#include <QRadioButton>
#include <QStackedWidget>

namespace {
class NavigationTest : public WindowFixture {
protected:
    struct Buttons {
        bool back, next, close;
        bool operator==(const Buttons&) const = default;
    };
    Buttons buttons() const { return {window->FB1->isEnabled(), window->FB2->isEnabled(), window->FB3->isEnabled()}; }

    void toSchedulePage()
    {
        start();
        window->RB3->setChecked(true);
        click(window->FB2);
    }
};

TEST_F(NavigationTest, NextAndBackFromTheStartPage)
{
    const struct {
        QRadioButton* TfrmBackup::*option;
        int page;
        bool warned;
    } cases[] = {{&TfrmBackup::RB1, 1, false}, {&TfrmBackup::RB2, 4, true}, {&TfrmBackup::RB3, 6, false}};
    start();
    EXPECT_EQ(window->page(), 0);
    EXPECT_EQ(buttons(), (Buttons{false, true, true}));
    for (const auto& c : cases) {
        boxes.boxes.clear();
        (window.get()->*c.option)->setChecked(true);
        click(window->FB2);
        EXPECT_EQ(window->page(), c.page);
        EXPECT_EQ(buttons(), (Buttons{true, true, true}));
        ASSERT_EQ(boxes.boxes.size(), c.warned ? 1u : 0u);
        if (c.warned) {
            EXPECT_EQ(boxes.boxes[0].caption, "Aviso");
            EXPECT_EQ(boxes.boxes[0].text,
                      QString::fromUtf8("<<< ATENÇÃO >>>\r\nEsse processo substitui sua base de dados por uma base "
                                        "\r\narquivada em Backup. Cuidado com essa operação."));
        }
        click(window->FB1);
        EXPECT_EQ(window->page(), 0);
        EXPECT_EQ(buttons(), (Buttons{true, true, true})) << "Back stays enabled on page 0";
    }
    click(window->FB1); // nothing on page 0
    EXPECT_EQ(window->page(), 0);
}

TEST_F(NavigationTest, RestorePageNeedsBothFiles)
{
    start();
    window->RB2->setChecked(true);
    click(window->FB2);
    window->FilenameEdit2->setText("/backups/loja.fbk");
    boxes.boxes.clear();
    click(window->FB2);
    ASSERT_EQ(boxes.boxes.size(), 1u);
    EXPECT_EQ(boxes.boxes[0].text, QString::fromUtf8("Verifique dados para Restauração."));
    EXPECT_EQ(window->page(), 4);
    EXPECT_EQ(window->Edit1->text(), "SYSDBA");
    EXPECT_EQ(window->Edit2->text(), settings.defaultAdminPassword());
    EXPECT_EQ(window->Edit2->echoMode(), QLineEdit::Password);
}

TEST_F(NavigationTest, SchedulePageFocusesTheFirstMissingField)
{
    struct Case {
        QString time, db, dir;
        bool internet;
        QString host, user, pass;
        QString focused;
    };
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
    for (const Case& c : cases) {
        window->AgendaHora1->setText5(c.time);
        window->AgendaDB->setText(c.db);
        window->AgendaDiretorio->setText(c.dir);
        (c.internet ? window->RadioButton3 : window->RadioButton2)->setChecked(true);
        window->AgendaHost->setText(c.host);
        window->AgendaUsuario->setText(c.user);
        window->AgendaSenha->setText(c.pass);
        window->FB1->setFocus(); // somewhere neutral
        click(window->FB2);
        QWidget* focus = QApplication::focusWidget();
        ASSERT_TRUE(focus);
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
    window->AgendaHora1->setText5("09:30");
    window->AgendaDB->setText("/d/loja.fdb");
    window->AgendaDiretorio->setText("/copias");
    boxes.answers = {false};
    click(window->FB2);
    ASSERT_EQ(boxes.boxes.size(), 1u);
    EXPECT_EQ(boxes.boxes[0].caption, QString::fromUtf8("Confirmação"));
    EXPECT_EQ(boxes.boxes[0].text,
              QString::fromUtf8("O programa de backup ficará ativo ao lado do relógio, confirma \r\no agendamento?"));
    EXPECT_EQ(window->page(), 6);
    EXPECT_EQ(buttons(), (Buttons{true, true, true}));
    EXPECT_EQ(window->AgendaAtivo->text(), "0");
    EXPECT_FALSE(store->keyExists("\\Software\\Tormalin\\TfrmBackup"));
}

TEST_F(NavigationTest, PlaceholdersAndTheLocalInternetToggle)
{
    toSchedulePage();
    EXPECT_FALSE(window->AgendaHost->isEnabled());
    EXPECT_TRUE(window->AgendaDiretorio->isEnabled());
    window->RadioButton3->setChecked(true);
    EXPECT_TRUE(window->AgendaHost->isEnabled() && window->AgendaUsuario->isEnabled() && window->AgendaSenha->isEnabled());
    EXPECT_FALSE(window->AgendaDiretorio->isEnabled());

    QApplication::setActiveWindow(window.get());
    window->AgendaHost->setFocus();
    EXPECT_EQ(window->AgendaHost->text(), "");
    window->AgendaSenha->setText("Senha do ftp"); // other case: kept
    window->AgendaSenha->setFocus();
    EXPECT_EQ(window->AgendaSenha->text(), "Senha do ftp");
    window->AgendaUsuario->setFocus();
    EXPECT_EQ(window->AgendaUsuario->text(), "");
    window->AgendaHost->setFocus();
    EXPECT_EQ(window->AgendaHost->text(), "") << "the placeholder does not come back";

    window->AgendaUsuario->setText("loja");
    window->RadioButton2->setChecked(true);
    EXPECT_FALSE(window->AgendaUsuario->isEnabled());
    EXPECT_EQ(window->AgendaUsuario->text(), "loja");
    EXPECT_TRUE(window->AgendaDiretorio->isEnabled());
}

TEST_F(NavigationTest, NextDoesNothingOnProgressAndStandbyPages)
{
    start();
    for (int page : {2, 3, 5, 7}) {
        window->showPage(page);
        window->FB2Click();
        window->FB1Click();
        EXPECT_EQ(window->page(), page);
    }
}
} // namespace
