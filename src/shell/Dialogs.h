#pragma once
#include <QString>
#include <QStringList>
#include <optional>

class QWidget;

// Every message box the program shows; tests answer them without a modal loop.
class IMessageBoxes {
public:
    virtual ~IMessageBoxes() = default;
    virtual void warning(const QString& text) = 0;                        // "Aviso", OK
    virtual bool confirm(const QString& text) = 0;                        // "Confirmação", &Sim / &Não
    virtual void error(const QString& caption, const QString& text) = 0;  // error icon, OK
};

// The browse buttons' file and folder pickers.
class IFileDialogs {
public:
    virtual ~IFileDialogs() = default;
    // filter as "Description|*.a;*.b"; startPath is the field's current path.
    virtual std::optional<QString> openFile(QWidget* parent, const QString& filter,
                                            const QString& defaultSuffix, const QString& startPath) = 0;
    virtual std::optional<QString> folder(QWidget* parent, const QString& startPath) = 0;
    // One of items picked from a list (the stored archives); its index.
    virtual std::optional<int> chooseItem(QWidget* parent, const QString& title, const QString& prompt,
                                          const QStringList& items) = 0;
};
