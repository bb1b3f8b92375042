// What the screen shows: drawn captions, sizes, tab order, dialogs' language.
#include "shell/QtDialogs.h"
#include "shell/RunMode.h"
#include "support/WindowFixture.h"

#include <QApplication>
#include <QAbstractProxyModel>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QThread>
#include <QMessageBox>
#include <QStackedWidget>
#include <QWindow>

namespace {
// Adds pixel counting to the window fixture, so that a test can judge what is painted and not just
// what the properties say.
class LookTest : public WindowFixture {
protected:
    // Pixels of a widget's picture that stand out from its face colour.
    static int inkPixels(QWidget* widget, QColor face, const std::function<bool(QColor)>& counts = {})
    {
        const QImage image = widget->grab().toImage();
        int ink = 0;
        // Two pixels on every side are left out, which keeps a thin frame or edge from counting as
        // ink.
        for (int y = 2; y < image.height() - 2; ++y)
            for (int x = 2; x < image.width() - 2; ++x) {
                const QColor c = image.pixelColor(x, y);
                // The three channel differences are added up. Against the face (198, 190, 181) a
                // pixel (168, 160, 151) gives 30 + 30 + 30 = 90 and does not count; one step
                // darker does.
                const int distance = qAbs(c.red() - face.red()) + qAbs(c.green() - face.green())
                                     + qAbs(c.blue() - face.blue());
                // A given predicate replaces the distance test altogether, and face then has no
                // influence on the result.
                if (counts ? counts(c) : distance > 90)
                    ++ink;
            }
        return ink;
    }
};

TEST_F(LookTest, DisabledButtonsShowTheirCaptions)
{
    start();
    ASSERT_FALSE(ui<QPushButton>("FB1")->isEnabled());
    EXPECT_GT(inkPixels(ui<QPushButton>("FB1"), QColor(0xC6, 0xBE, 0xB5)), 25) << "\"&Voltar\" is drawn, readable";
}

TEST_F(LookTest, DisabledStartOptionsLookDisabled)
{
    // Has to be stored before start(), which reads it: the value 1 leaves RB2 enabled and disables
    // the other two options.
    registry().writeInteger("\\Software\\Ostrevalde\\Database", "Conexao", 1);
    start();
    ASSERT_FALSE(ui<QRadioButton>("RB1")->isEnabled());
    // Asks for a strong red with little green and blue. A grey has equal channels, so it cannot
    // pass 90 in red and stay under 50 in green.
    const auto maroon = [](QColor c) { return c.red() > 90 && c.green() < 50 && c.blue() < 50; };
    EXPECT_EQ(inkPixels(ui<QRadioButton>("RB1"), QColor(0xC5, 0xC5, 0xC5), maroon), 0);
    EXPECT_EQ(inkPixels(ui<QRadioButton>("RB3"), QColor(0xC5, 0xC5, 0xC5), maroon), 0);
    // Also the counter-check for the two zeros above: it shows that the predicate does find maroon
    // when it is painted.
    EXPECT_GT(inkPixels(ui<QRadioButton>("RB2"), QColor(0xC5, 0xC5, 0xC5), maroon), 0) << "the enabled one stays maroon";
}

TEST_F(LookTest, CaptionsFitTheirLabelsBoldOrNot)
{
    start();
    const struct {
        QLabel* image;
        QLabel* label;
    } rows[] = {{ui<QLabel>("Image2"), ui<QLabel>("Label5")}, {ui<QLabel>("Image3"), ui<QLabel>("Label7")}, {ui<QLabel>("Image4"), ui<QLabel>("Label8")},
                {ui<QLabel>("Image5"), ui<QLabel>("Label9")}, {ui<QLabel>("Image6"), ui<QLabel>("Label16")},
                {ui<QLabel>("Image7"), ui<QLabel>("Label17")}, {ui<QLabel>("Image9"), ui<QLabel>("Label19")}};
    for (const auto& row : rows) {
        // Marking the row turns the label bold, and bold text is wider, so the width is compared
        // with the size hint after this call.
        window->markRow(row.image, row.label);
        EXPECT_GE(row.label->width(), row.label->sizeHint().width()) << row.label->text().toStdString();
        EXPECT_TRUE(QFontInfo(row.label->font()).bold());
    }
    EXPECT_GE(ui<QRadioButton>("RadioButton5")->width(), ui<QRadioButton>("RadioButton5")->sizeHint().width());

    // The first line of a message box has room for the tilde of "Ã".
    QMessageBox box(QMessageBox::Warning, "Aviso", QString::fromUtf8("<<< ATENÇÃO >>>\r\nlinha"));
    // The preparation is applied before the box is shown, and the events are processed after that,
    // so the label is measured in its final layout.
    QtMessageBoxes::prepare(box);
    box.show();
    QApplication::processEvents();
    auto* text = box.findChild<QLabel*>("qt_msgbox_label");
    ASSERT_TRUE(text);
    const QFontMetrics fm(text->font());
    // boundingRect().top() is negative above the baseline, so this is how far the glyph rises over
    // the font's ascent. With a top of -14 and an ascent of 12 it is 2 pixels. When the glyph
    // fits, the check below still asks for one pixel.
    const int above = -fm.boundingRect(QString::fromUtf8("Ã")).top() - fm.ascent();
    EXPECT_GE(text->contentsRect().top(), qMax(1, above));
}

TEST_F(LookTest, PasswordsShowAsterisksAndFit)
{
    start();
    EXPECT_EQ(ui<QLineEdit>("Edit2")->displayText(), QString(ui<QLineEdit>("Edit2")->text().size(), '*'));
    // displayText() masks the field's real text, so twelve asterisks mean that the placeholder is
    // held as text and is not QLineEdit's own placeholder.
    EXPECT_EQ(ui<QLineEdit>("AgendaSenha")->displayText(), QString(12, '*')) << "its placeholder too";
    ui<QLineEdit>("Edit2")->setText("masterkey");
    const QFontMetrics fm(ui<QLineEdit>("Edit2")->font());
    // The text must fit with six pixels to spare for the frame and margins of the field.
    EXPECT_LE(fm.horizontalAdvance(ui<QLineEdit>("Edit2")->displayText()), ui<QLineEdit>("Edit2")->width() - 6);
}

TEST_F(LookTest, RestorePageTabOrder)
{
    start();
    window->showPage(4);
    // The focus goes to the line edit inside the composite field, so the walk starts there and not
    // at the FileEdit itself.
    QWidget* first = ui<FileEdit>("FilenameEdit2")->lineEdit();
    QList<QWidget*> order{first};
    // The focus chain is a ring through the whole window, other pages included. The walk therefore
    // keeps just the widgets that accept Tab and belong to the current page, and it stops back at
    // the start or once five are found.
    for (QWidget* w = first->nextInFocusChain(); w != first && order.size() < 5; w = w->nextInFocusChain())
        if ((w->focusPolicy() & Qt::TabFocus) && w->isVisibleTo(ui<QStackedWidget>("Tab")->currentWidget())
            && ui<QStackedWidget>("Tab")->currentWidget()->isAncestorOf(w))
            order << w;
    EXPECT_EQ(order, (QList<QWidget*>{first, ui<QLineEdit>("Edit1"), ui<QLineEdit>("Edit2"), ui<QRadioButton>("RadioButton5"),
                                      ui<FileEdit>("FilenameEdit3")->lineEdit()}));
}

TEST_F(LookTest, SizesAndCaptions)
{
    setUpApplication(*qApp);
    start();
    EXPECT_EQ(window->size(), QSize(521, 295));
    EXPECT_EQ(ui<QStackedWidget>("Tab")->size(), QSize(511, 172));
    EXPECT_EQ(window->windowTitle(), "Backup");
    // No display name: the window system adds it to every caption otherwise.
    EXPECT_EQ(QGuiApplication::applicationDisplayName(), QCoreApplication::applicationName());
    EXPECT_EQ(QGuiApplication::desktopFileName(), "tormalin");
}

TEST_F(LookTest, PlatformDialogsSpeakPortuguese)
{
    setUpApplication(*qApp);
    // translate() asks the installed translators directly, so no dialog has to be opened. Without
    // a match it returns the English source text, and the comparison fails.
    EXPECT_EQ(QCoreApplication::translate("QFileDialog", "Look in:"), QString::fromUtf8("Procurar em:"));
    EXPECT_EQ(QCoreApplication::translate("QPlatformTheme", "Cancel"), "Cancelar");
    EXPECT_EQ(QCoreApplication::translate("QFileDialog", "File &name:"), "&Nome do arquivo:");
}

// The folder browser has no title, and both dialogs list files in
// Portuguese whatever the locale (LANG=C included): types, sizes, dates.
TEST_F(LookTest, FileListsAreInPortugueseWhateverTheLocale)
{
    setUpApplication(*qApp);
    // A default-constructed QLocale copies the current default, which is put back at the end of
    // the test.
    const QLocale previous;
    QLocale::setDefault(QLocale::c());
    QDir().mkpath(env.root() + "/lista/pasta");
    QFile file(env.root() + "/lista/loja.zip");
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(QByteArray(1604321, 'x')); // 1.53 MiB
    file.close();
    const QDateTime stamp(QDate(2026, 12, 16), QTime(10, 30));
    // The time is set in a second opening, after the written data has been flushed by close(), so
    // that no later write moves it again. setFileTime needs an open file, and ReadWrite keeps the
    // content where WriteOnly would truncate it.
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    ASSERT_TRUE(file.setFileTime(stamp, QFileDevice::FileModificationTime));
    file.close();

    const auto folder = QtFileDialogs::folderDialog(nullptr, env.root() + "/lista");
    EXPECT_TRUE(folder->windowTitle().isEmpty()) << folder->windowTitle().toStdString();
    const auto files = QtFileDialogs::fileDialog(nullptr, "Arquivos ZIP|*.zip", "zip", env.root() + "/lista/");
    QAbstractItemModel* list = files->proxyModel();
    ASSERT_NE(list, nullptr);
    // The dialog shows its files through a proxy. Lookup by path exists only on the
    // QFileSystemModel underneath, so both are needed.
    auto* model = qobject_cast<QFileSystemModel*>(qobject_cast<QAbstractProxyModel*>(list)->sourceModel());
    ASSERT_NE(model, nullptr);
    // Finds the entry in the source model, then reads it through the proxy, because that is the
    // text the user sees. Column 1 is the size, 2 the type and 3 the modification date.
    const auto row = [&](const QString& path, int column) {
        const QModelIndex source = model->index(path, column);
        return list->data(qobject_cast<QAbstractProxyModel*>(list)->mapFromSource(source)).toString();
    };
    // QFileSystemModel collects file details in a background thread, so the size is empty at
    // first. The loop gives it at most 100 times 20 ms, about two seconds.
    for (int i = 0; i < 100 && row(env.root() + "/lista/loja.zip", 1).isEmpty(); ++i) {
        QApplication::processEvents();
        QThread::msleep(20);
    }
    EXPECT_EQ(row(env.root() + "/lista/pasta", 2), "Pasta");
    EXPECT_EQ(row(env.root() + "/lista/loja.zip", 2), "Arquivo zip");
    // 1604321 / 1048576 is 1.53, here with a decimal comma although the default locale is C.
    EXPECT_EQ(row(env.root() + "/lista/loja.zip", 1), "1,53 MiB");
    EXPECT_EQ(row(env.root() + "/lista/loja.zip", 3), "16/12/2026 10:30");
    QLocale::setDefault(previous);
}

// In standby the first activation minimises; it comes again only after
// another window of ours has had the focus.
TEST_F(LookTest, ActivationRuleAfterAnotherWindow)
{
    // The stored time and type have to be there before start({"1"}), otherwise the window falls
    // back to the wizard and Tag is not 1.
    Registry r = registry();
    const QString key = "\\Software\\Tormalin\\TfrmBackup";
    r.writeString(key, "AgendaHora1_Text", "21:00");
    r.writeInteger(key, "AgendaTipo", 1);
    start({"1"});
    ASSERT_EQ(window->Tag(), 1);
    // Makes a window the active one even where no window manager grants the request. The second
    // round of events handles what the first one queued.
    auto activate = [](QWidget* w) {
        w->activateWindow();
        QApplication::setActiveWindow(w);
        QApplication::processEvents();
        QApplication::processEvents();
    };
    activate(window.get());
    // Either state is accepted, because a minimised window is hidden into the tray.
    EXPECT_TRUE(window->isMinimized() || !window->isVisible()) << "first activation";
    window->RxTrayIcon1DblClick();
    activate(window.get());
    EXPECT_FALSE(window->isMinimized()) << "back from the tray, it stays up";
    // A second top-level window takes the activation away and is closed again, which makes the
    // next activation of the main window count as a first one.
    QDialog other;
    other.show();
    activate(&other);
    other.close();
    activate(window.get());
    EXPECT_TRUE(window->isMinimized() || !window->isVisible()) << "after another window had the focus";
}
} // namespace
