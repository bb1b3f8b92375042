/*
 * Drives the entry fields of the backup window and compares what they hold after typing,
 * assigning, browsing and losing focus. The tests call start() first and then look widgets up by
 * object name. Message boxes and file pickers are stand-alone recorders: a test loads pickers with
 * the next answer, acts, and then reads the last filter, the suffix or the list of errors.
 */
#include "support/WindowFixture.h"

#include <QApplication>
#include <QTest>
#include <QFontInfo>
#include <QToolButton>

namespace {
class FieldsTest : public WindowFixture {};

TEST_F(FieldsTest, TimeFieldAlwaysReadsFiveCharacters)
{
    start();
    MaskedTimeEdit* hora = ui<MaskedTimeEdit>("AgendaHora1");
    EXPECT_EQ(hora->text5(), "  :  ");
    // A digit position that is not filled comes back as a blank, so "12:3 " must return with its
    // trailing blank and still be five characters long.
    for (const char* text : {"09:30", " 9:30", "9 :30", "12:3 ", "  :  "}) {
        hora->setText5(text);
        EXPECT_EQ(hora->text5(), text);
    }
    hora->setText5("  :  ");
    QApplication::setActiveWindow(window.get());
    window->showPage(6);
    hora->setFocus();
    // From position 0 the four digits flow around the fixed colon: "09" fills the hour, the cursor
    // passes the separator, and "30" fills the minutes.
    hora->setCursorPosition(0);
    QTest::keyClicks(hora, "0930");
    EXPECT_EQ(hora->text5(), "09:30");
    QTest::keyClicks(hora, "x");
    EXPECT_EQ(hora->text5(), "09:30") << "digits only";
}

TEST_F(FieldsTest, LeavingTheTimeIncompleteReportsAndEscRestores)
{
    start();
    window->showPage(6);
    QApplication::setActiveWindow(window.get());
    MaskedTimeEdit* hora = ui<MaskedTimeEdit>("AgendaHora1");
    hora->setText5("10:15");
    hora->setFocus();
    // Assigned after the focus has arrived, so the text held at that moment, "10:15", is what Esc
    // brings back below.
    hora->setText5("12:3 ");
    ui<FileEdit>("AgendaDB")->setFocus();
    QApplication::processEvents();
    EXPECT_EQ(boxes.errors(),
              QStringList{QString::fromUtf8("Valor de entrada inválido. Use a tecla Esc para abandonar as alterações.")});
    EXPECT_EQ(QApplication::focusWidget(), hora);
    // In "12:3 " the first blank is at index 4, and that is where the cursor has to land.
    EXPECT_EQ(hora->cursorPosition(), 4);
    QTest::keyClick(hora, Qt::Key_Escape);
    EXPECT_EQ(hora->text5(), "10:15");

    boxes.boxes.clear();
    ui<FileEdit>("AgendaDB")->setFocus(); // unchanged text: no check
    QApplication::processEvents();
    EXPECT_TRUE(boxes.errors().isEmpty());
}

TEST_F(FieldsTest, BrowseButtonsQuotePathsWithBlanks)
{
    start();
    const struct {
        const char* field;
        const char* filter;
        const char* suffix;
    } edits[] = {{"FilenameEdit1", "Banco de Dados Firebird|*.gdb;*.fdb", ""},
                 {"AgendaDB", "Banco de Dados Firebird|*.gdb;*.fdb", ""},
                 {"FilenameEdit2", "Backup de Dados Firebird|*.gbk;*.fbk|Arquivos do Tormalin|*.zip", ""},
                 {"FilenameEdit3", "Banco de Dados Firebird|*.fdb", "FDB"}};
    for (const auto& e : edits) {
        FileEdit* field = ui<FileEdit>(e.field);
        pickers.nextFile = "/meus dados/loja.fdb";
        click(field->browseButton());
        EXPECT_EQ(field->text(), "\"/meus dados/loja.fdb\"");
        EXPECT_EQ(pickers.lastFilter, e.filter);
        EXPECT_EQ(pickers.lastSuffix, e.suffix);
        // An empty optional plays the user cancelling the picker.
        pickers.nextFile = std::nullopt;
        field->browse();
        EXPECT_EQ(field->text(), "\"/meus dados/loja.fdb\"") << "cancel leaves the field";
        // Without a blank in the path no quotes are added, and the quoted text from before is
        // replaced as a whole.
        pickers.nextFile = "/dados/loja.fdb";
        field->browse();
        EXPECT_EQ(field->text(), "/dados/loja.fdb");
    }
    pickers.nextFolder = "/minhas copias";
    ui<FolderEdit>("DirectoryEdit1")->browse();
    EXPECT_EQ(ui<FolderEdit>("DirectoryEdit1")->text(), "/minhas copias") << "folders are never quoted";
}
} // namespace

namespace {
TEST_F(FieldsTest, LayoutFontsAndColours)
{
    start();
    const QFontInfo header(ui<QLabel>("Label6")->font());
    // QFontInfo describes the font the system matched, not the one asked for, so this fails where
    // Tahoma resolves to another family.
    EXPECT_EQ(header.family(), "Tahoma");
    EXPECT_TRUE(header.bold());
    EXPECT_EQ(header.pixelSize(), 27);
    EXPECT_TRUE(QFontInfo(ui<QLabel>("Label3")->font()).bold());
    EXPECT_EQ(window->size(), QSize(521, 295));
    EXPECT_EQ(window->windowTitle(), "Backup");
}
} // namespace
