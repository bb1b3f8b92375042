#pragma once
#include "shell/Dialogs.h"

#include <memory>

class QMessageBox;

class QtMessageBoxes : public IMessageBoxes {
public:
    void warning(const QString& text) override;
    bool confirm(const QString& text) override;
    void error(const QString& caption, const QString& text) override;
    // The look every box shares: room above the first line for the accents
    // of capitals ("ATENÇÃO"), which the label would otherwise clip.
    static void prepare(QMessageBox& box);
};

class QFileDialog;

class QtFileDialogs : public IFileDialogs {
public:
    // The dialogs as shown: Qt's own (not the desktop's), their file lists in
    // Portuguese whatever the locale (types, sizes, dates); the folder
    // browser has no title.
    static std::unique_ptr<QFileDialog> fileDialog(QWidget* parent, const QString& filter,
                                                   const QString& defaultSuffix, const QString& startPath);
    static std::unique_ptr<QFileDialog> folderDialog(QWidget* parent, const QString& startPath);

    std::optional<QString> openFile(QWidget* parent, const QString& filter, const QString& defaultSuffix,
                                    const QString& startPath) override;
    std::optional<QString> folder(QWidget* parent, const QString& startPath) override;
    std::optional<int> chooseItem(QWidget* parent, const QString& title, const QString& prompt,
                                  const QStringList& items) override;
};
