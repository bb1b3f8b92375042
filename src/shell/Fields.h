#pragma once
#include <QLineEdit>
#include <QWidget>

class IFileDialogs;
class QToolButton;

// An edit with a browse button that opens the file picker.
class FileEdit : public QWidget {
    Q_OBJECT
public:
    FileEdit(IFileDialogs& dialogs, QString filter, QString defaultSuffix, QWidget* parent);
    QString text() const { return edit_->text(); }
    void setText(const QString& text) { edit_->setText(text); }
    QLineEdit* lineEdit() const { return edit_; }
    QToolButton* browseButton() const { return button_; }
    void browse();

private:
    IFileDialogs& dialogs_;
    QString filter_;
    QString defaultSuffix_;
    QLineEdit* edit_;
    QToolButton* button_;
};

// An edit with a browse button for folders and folder completion while typing.
class FolderEdit : public QWidget {
    Q_OBJECT
public:
    FolderEdit(IFileDialogs& dialogs, QWidget* parent);
    QString text() const { return edit_->text(); }
    void setText(const QString& text) { edit_->setText(text); }
    QLineEdit* lineEdit() const { return edit_; }
    void browse();

private:
    IFileDialogs& dialogs_;
    QLineEdit* edit_;
};

// The "hh:mm" time field. Digits only; the first hour position may stay
// blank, the other three are required. text5() always has five characters,
// blanks where positions were skipped ("  :  " when untouched).
class MaskedTimeEdit : public QLineEdit {
    Q_OBJECT
public:
    explicit MaskedTimeEdit(QWidget* parent);
    QString text5() const;
    void setText5(const QString& text);
    // First required position left blank, or -1.
    int firstMissingPosition() const;

signals:
    // Left with a required position blank after a change.
    void invalidInput();

protected:
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    QString textOnEntry_;
    bool returningAfterError_ = false;
};
