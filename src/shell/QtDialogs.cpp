#include "shell/QtDialogs.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <QPushButton>

void QtMessageBoxes::prepare(QMessageBox& box)
{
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

std::optional<QString> QtFileDialogs::openFile(QWidget* parent, const QString& filter,
                                               const QString& defaultSuffix, const QString& startPath)
{
    QFileDialog dialog(parent, QStringLiteral("Browse"));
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
    if (!startPath.isEmpty() && current.absoluteDir().exists()) {
        dialog.setDirectory(current.absolutePath());
        if (!current.fileName().isEmpty())
            dialog.selectFile(current.fileName());
    }
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return std::nullopt;
    return dialog.selectedFiles().first();
}

std::optional<QString> QtFileDialogs::folder(QWidget* parent, const QString& startPath)
{
    const QString start = QDir(startPath).exists() && !startPath.isEmpty() ? startPath : QDir::rootPath();
    const QString chosen = QFileDialog::getExistingDirectory(parent, QString(), start);
    if (chosen.isEmpty())
        return std::nullopt;
    return chosen;
}
