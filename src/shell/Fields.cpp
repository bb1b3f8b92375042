/*
 * Builds input widgets around a line edit: two pair it with a browse button, the third is itself a
 * masked line edit for a time. Browsing hands the current text to the picker and writes the choice
 * back, and a cancelled picker leaves the text alone. The time edit notes its text on gaining
 * focus, compares against it on losing focus and puts it back on Esc, so its three event handlers
 * depend on each other through textOnEntry_.
 */
#include "shell/Fields.h"

#include "shell/Dialogs.h"

#include <QCompleter>
#include <QFileSystemModel>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QToolButton>

namespace {
QToolButton* browseButtonFor(QWidget* owner, QHBoxLayout* row)
{
    auto* button = new QToolButton(owner);
    button->setText(QStringLiteral("..."));
    // A click on the button does not take the keyboard focus away from the edit.
    button->setFocusPolicy(Qt::NoFocus);
    row->addWidget(button);
    return button;
}
} // namespace

FileEdit::FileEdit(IFileDialogs& dialogs, QString filter, QString defaultSuffix, QWidget* parent)
    : QWidget(parent), dialogs_(dialogs), filter_(std::move(filter)), defaultSuffix_(std::move(defaultSuffix))
{
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    edit_ = new QLineEdit(this);
    row->addWidget(edit_);
    button_ = browseButtonFor(this, row);
    setFocusProxy(edit_);
    connect(button_, &QToolButton::clicked, this, &FileEdit::browse);
}

void FileEdit::browse()
{
    QString current = edit_->text();
    // The picker gets the bare path. The length test keeps a lone quote from counting as both the
    // opening and the closing one.
    if (current.size() >= 2 && current.startsWith('"') && current.endsWith('"'))
        current = current.mid(1, current.size() - 2);
    const auto chosen = dialogs_.openFile(this, filter_, defaultSuffix_, current);
    if (!chosen)
        return;
    QString path = *chosen;
    // A path with a blank goes back into the edit in quotes: C:\dados\loja 1.fdb is shown as
    // "C:\dados\loja 1.fdb". browse strips them again next time.
    if (path.contains(' ') && !path.startsWith('"'))
        path = '"' + path + '"';
    edit_->setText(path);
}

FolderEdit::FolderEdit(IFileDialogs& dialogs, QWidget* parent) : QWidget(parent), dialogs_(dialogs)
{
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    edit_ = new QLineEdit(this);
    row->addWidget(edit_);
    auto* model = new QFileSystemModel(this);
    model->setFilter(QDir::AllDirs | QDir::NoDotAndDotDot);
    model->setRootPath(QString());
    auto* completer = new QCompleter(model, this);
    edit_->setCompleter(completer);
    setFocusProxy(edit_);
    connect(browseButtonFor(this, row), &QToolButton::clicked, this, &FolderEdit::browse);
}

void FolderEdit::browse()
{
    if (const auto chosen = dialogs_.folder(this, edit_->text()))
        edit_->setText(*chosen);
}

MaskedTimeEdit::MaskedTimeEdit(QWidget* parent) : QLineEdit(parent)
{
    // In a Qt mask 0 is an optional digit and 9 a required one; the character after the semicolon
    // stands for a blank position.
    setInputMask(QStringLiteral("09:99;_"));
    setMaxLength(5);
}

QString MaskedTimeEdit::text5() const
{
    // text() would drop the blanks and shift the digits, while displayText() keeps every position:
    // "_7:3_" comes out as " 7:3 ".
    QString shown = displayText();
    shown.replace('_', ' ');
    return shown.leftJustified(5, ' ').left(5);
}

void MaskedTimeEdit::setText5(const QString& text)
{
    // Put each position in place, blanks included, so skipped positions stay
    // skipped: set the text without the mask, then put the mask back on it.
    QString masked = text.leftJustified(5, ' ').left(5);
    masked[2] = ':';
    setInputMask(QString());
    QLineEdit::setText(masked.replace(' ', '_'));
    setInputMask(QStringLiteral("09:99;_"));
}

int MaskedTimeEdit::firstMissingPosition() const
{
    const QString t = text5();
    // Index 0 may be blank and index 2 is the colon. For " 7:3 " positions 1 and 3 hold digits and
    // 4 does not, so the result is 4.
    for (int i : {1, 3, 4})
        if (!t[i].isDigit())
            return i;
    return -1;
}

void MaskedTimeEdit::focusInEvent(QFocusEvent* event)
{
    // Coming back after a refused exit keeps the text Esc returns to.
    if (!returningAfterError_)
        textOnEntry_ = text5();
    returningAfterError_ = false;
    QLineEdit::focusInEvent(event);
}

void MaskedTimeEdit::focusOutEvent(QFocusEvent* event)
{
    QLineEdit::focusOutEvent(event);
    if (text5() != textOnEntry_ && firstMissingPosition() >= 0) {
        // Set before the signal, so that a slot which moves the focus straight back finds the flag
        // already up in focusInEvent.
        returningAfterError_ = true;
        emit invalidInput();
    }
}

void MaskedTimeEdit::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Escape) {
        // Esc ends here and is not passed on to the base class.
        setText5(textOnEntry_);
        return;
    }
    QLineEdit::keyPressEvent(event);
}
