/*
 * Passes what the jobs report on to the window's labels, progress bars and input fields. The
 * classes hold a reference to the window and own no widgets, so the window must outlive them. The
 * status line keeps the short text in the label and the reason in its tooltip, and detail() joins
 * them again for the announcement.
 */
#include "shell/JobViews.h"

#include "shell/Fields.h"
#include "shell/TfrmBackupUi.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>

void BackupRows::markRow(int row)
{
    // Rows count from 1, so row 1 is Image2 with Label5. The arrays are indexed unchecked: the
    // caller must stay within 1 to 4.
    QLabel* images[] = {w_.Image2, w_.Image3, w_.Image4, w_.Image5};
    QLabel* labels[] = {w_.Label5, w_.Label7, w_.Label8, w_.Label9};
    w_.markRow(images[row - 1], labels[row - 1]);
}

void BackupRows::processEvents()
{
    QApplication::processEvents();
}

void BackupRows::setProgress(double done)
{
    TfrmBackupUi::showProgress(w_.ProgressBar1, done);
}

void RestoreRows::setProgress(double done)
{
    TfrmBackupUi::showProgress(w_.ProgressBar2, done);
    // Handles pending events on every report, so other slots of the window can run in the middle
    // of a restore. BackupRows leaves this to a separate call.
    QApplication::processEvents();
}

void RestoreRows::markRow(int row)
{
    // Same scheme with three rows: row must be 1, 2 or 3.
    QLabel* images[] = {w_.Image6, w_.Image7, w_.Image9};
    QLabel* labels[] = {w_.Label16, w_.Label17, w_.Label19};
    w_.markRow(images[row - 1], labels[row - 1]);
}

void WindowStatusLine::failed(const QString& text, const QString& reason)
{
    // Must come first, because setStatus clears the tooltip that the next line fills with the
    // reason.
    setStatus(text, true);
    w_.LblStatus->setToolTip(reason);
}

QString WindowStatusLine::detail() const
{
    QString text = w_.LblStatus->text();
    if (const QString reason = w_.LblStatus->toolTip(); !reason.isEmpty())
        text += '\n' + reason;
    // Comes last, after the status and the reason. setStatus does not clear it, so a later status
    // text still carries the partial message.
    if (!partial_.isEmpty())
        text += '\n' + partial_;
    return text;
}

void WindowStatusLine::setStatus(const QString& text, bool repaintNow)
{
    w_.LblStatus->setText(text);
    w_.LblStatus->setToolTip({});
    // Paints at once, so the text appears even if the job keeps the event loop waiting.
    if (repaintNow)
        w_.LblStatus->repaint();
}

void WindowStandbyView::setScheduleDatabase(const QString& text)
{
    w_.AgendaDB->setText(text);
}

void WindowStandbyView::setScheduleTime(const QString& text)
{
    // Stored untouched or empty: the field keeps "  :  ".
    if (!text.isEmpty() && text != QLatin1String("  :  "))
        w_.AgendaHora1->setText5(text);
}

QString WindowStandbyView::scheduleTime() const
{
    // Always five characters, so an untouched field returns "  :  ", the same value
    // setScheduleTime skips.
    return w_.AgendaHora1->text5();
}

void WindowStandbyView::setStatus(const QString& text)
{
    w_.LblStatus->setText(text);
}

void WindowStandbyView::setNextRun(const QString& text)
{
    w_.LblWait->setText(text);
}

void WindowStandbyView::selectInternet(bool internet)
{
    (internet ? w_.RadioButton3 : w_.RadioButton2)->setChecked(true);
}

void WindowStandbyView::setDirectory(const QString& text)
{
    w_.AgendaDiretorio->setText(text);
}

void WindowStandbyView::setFtp(const QString& host, const QString& user, const QString& password)
{
    w_.AgendaHost->setText(host);
    w_.AgendaUsuario->setText(user);
    w_.AgendaSenha->setText(password);
}
