/*
 * Shows message boxes and file pickers built from Qt's own widgets. The message boxes pass through
 * prepare before they run; the file and folder pickers are built unshown by static functions, and
 * openFile and folder then run them. A cancelled picker comes back as nullopt, a refused question
 * as false. Each call builds its own dialog and waits until it closes, so nothing carries over to
 * the next.
 */
#include "shell/QtDialogs.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QIdentityProxyModel>
#include <QInputDialog>
#include <QLocale>
#include <QMessageBox>
#include <QPushButton>

void QtMessageBoxes::prepare(QMessageBox& box)
{
    // qt_msgbox_label is the object name Qt gives the text's label, so the label with the icon is
    // left as it is.
    box.setStyleSheet(QStringLiteral("QLabel#qt_msgbox_label { padding-top: 4px; }"));
}

void QtMessageBoxes::warning(const QString& text)
{
    QMessageBox box(QMessageBox::Warning, QStringLiteral("Aviso"), text);
    box.addButton(QStringLiteral("OK"), QMessageBox::AcceptRole);
    prepare(box);
    box.exec();
}

bool QtMessageBoxes::confirm(const QString& text)
{
    QMessageBox box(QMessageBox::Question, QStringLiteral("Confirmação"), text);
    QPushButton* yes = box.addButton(QStringLiteral("&Sim"), QMessageBox::YesRole);
    QPushButton* no = box.addButton(QStringLiteral("&Não"), QMessageBox::NoRole);
    box.setDefaultButton(yes);
    // Escape and the window's close button count as "Não", so confirm returns true only when yes
    // itself was chosen.
    box.setEscapeButton(no);
    prepare(box);
    box.exec();
    return box.clickedButton() == yes;
}

void QtMessageBoxes::error(const QString& caption, const QString& text)
{
    QMessageBox box(QMessageBox::Critical, caption, text);
    box.addButton(QStringLiteral("OK"), QMessageBox::AcceptRole);
    prepare(box);
    box.exec();
}

namespace {
// The file list's columns in Brazilian Portuguese: Qt formats sizes and dates
// with the system locale (English under LANG=C) and has no Portuguese for
// the type of a folder.
class PortugueseFileList : public QIdentityProxyModel {
public:
    using QIdentityProxyModel::QIdentityProxyModel;
    QVariant data(const QModelIndex& index, int role) const override
    {
        const auto* files = qobject_cast<const QFileSystemModel*>(sourceModel());
        // Only the displayed text of columns 1 to 3 is replaced; names, icons and other roles come
        // from the source model unchanged.
        if (role != Qt::DisplayRole || !files || index.column() < 1 || index.column() > 3)
            return QIdentityProxyModel::data(index, role);
        // The index belongs to this proxy; the file system model understands only its own, hence
        // the mapping.
        const QFileInfo info = files->fileInfo(mapToSource(index));
        const QLocale portuguese(QLocale::Portuguese, QLocale::Brazil);
        switch (index.column()) {
        case 1:
            return info.isDir() ? QString() : portuguese.formattedDataSize(info.size());
        case 2:
            if (info.isDir())
                return QStringLiteral("Pasta");
            // The suffix is what follows the last dot: "vendas.tar.gz" is shown as "Arquivo gz".
            return info.suffix().isEmpty() ? QStringLiteral("Arquivo")
                                           : QStringLiteral("Arquivo %1").arg(info.suffix());
        default:
            return portuguese.toString(info.lastModified(), QStringLiteral("dd/MM/yyyy HH:mm"));
        }
    }
};

void speakPortuguese(QFileDialog& dialog)
{
    // Must come before the proxy: a native dialog takes no proxy model.
    dialog.setOption(QFileDialog::DontUseNativeDialog, true);
    // The dialog owns the model and puts its own QFileSystemModel underneath, which is the source
    // that data() looks for.
    dialog.setProxyModel(new PortugueseFileList(&dialog));
}
} // namespace

std::unique_ptr<QFileDialog> QtFileDialogs::fileDialog(QWidget* parent, const QString& filter,
                                                       const QString& defaultSuffix, const QString& startPath)
{
    auto owned = std::make_unique<QFileDialog>(parent, QStringLiteral("Browse"));
    QFileDialog& dialog = *owned;
    speakPortuguese(dialog);
    // "Name|*.a;*.b|Other|*.c": one entry of the picker per pair.
    const QStringList parts = filter.split('|');
    QStringList entries;
    for (int i = 0; i + 1 < parts.size(); i += 2)
        entries << parts[i] + " (" + QString(parts[i + 1]).replace(';', ' ') + ")";
    dialog.setNameFilters(entries);
    dialog.setFileMode(QFileDialog::AnyFile); // a name that does not exist yet is fine
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setOption(QFileDialog::ReadOnly, false);
    if (!defaultSuffix.isEmpty())
        dialog.setDefaultSuffix(defaultSuffix);
    const QFileInfo current(startPath);
    // Only the folder has to exist: for "/dados/loja.fdb" the dialog opens in /dados with loja.fdb
    // filled in, even if that file is missing. A path ending in a slash has no file name and sets
    // the folder alone.
    if (!startPath.isEmpty() && current.absoluteDir().exists()) {
        dialog.setDirectory(current.absolutePath());
        if (!current.fileName().isEmpty())
            dialog.selectFile(current.fileName());
    }
    return owned;
}

std::optional<QString> QtFileDialogs::openFile(QWidget* parent, const QString& filter,
                                               const QString& defaultSuffix, const QString& startPath)
{
    const auto dialog = fileDialog(parent, filter, defaultSuffix, startPath);
    if (dialog->exec() != QDialog::Accepted || dialog->selectedFiles().isEmpty())
        return std::nullopt;
    return dialog->selectedFiles().first();
}

std::unique_ptr<QFileDialog> QtFileDialogs::folderDialog(QWidget* parent, const QString& startPath)
{
    // The test for an empty path is needed because QDir takes it as the current directory, which
    // exists.
    const QString start = QDir(startPath).exists() && !startPath.isEmpty() ? startPath : QDir::rootPath();
    auto dialog = std::make_unique<QFileDialog>(parent, QString(), start);
    speakPortuguese(*dialog);
    dialog->setFileMode(QFileDialog::Directory);
    dialog->setOption(QFileDialog::ShowDirsOnly, true);
    // An empty caption makes Qt use its own ("Localizar a pasta"); cleared
    // once the mode is set, Qt leaves it empty.
    dialog->setWindowTitle(QString());
    return dialog;
}

std::optional<QString> QtFileDialogs::folder(QWidget* parent, const QString& startPath)
{
    const auto dialog = folderDialog(parent, startPath);
    if (dialog->exec() != QDialog::Accepted || dialog->selectedFiles().isEmpty())
        return std::nullopt;
    return dialog->selectedFiles().first();
}

std::optional<int> QtFileDialogs::chooseItem(QWidget* parent, const QString& title, const QString& prompt,
                                             const QStringList& items)
{
    QInputDialog dialog(parent);
    dialog.setWindowTitle(title);
    dialog.setLabelText(prompt);
    dialog.setComboBoxItems(items);
    dialog.setComboBoxEditable(false);
    dialog.setOkButtonText(QStringLiteral("&Restaurar este"));
    dialog.setCancelButtonText(QStringLiteral("&Cancelar"));
    if (dialog.exec() != QDialog::Accepted)
        return std::nullopt;
    // The dialog gives back a text, not a position, so of two equal items the first one's index is
    // returned. A text that is not in the list gives -1 and ends as nullopt.
    const int index = int(items.indexOf(dialog.textValue()));
    return index < 0 ? std::nullopt : std::optional<int>(index);
}
