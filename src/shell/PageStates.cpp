/*
 * Copies values between the window's widgets and the plain structures that stores and jobs work
 * with. The remembered fields go both ways, the start page makes a round trip through the
 * sibling's setup, and the restore page becomes a request. Nothing is kept between calls: the
 * widgets hold the state.
 */
#include "shell/PageStates.h"

#include <QComboBox>

#include "jobs/Sibling.h"
#include "services/SystemSettings.h"
#include "shell/Fields.h"
#include "shell/TfrmBackupUi.h"

#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScopeGuard>

RememberedFields rememberedFields(const TfrmBackupUi& ui)
{
    return {ui.FilenameEdit1->text(), ui.DirectoryEdit1->text(), ui.Edit1->text(), ui.Edit2->text()};
}

void showRememberedFields(TfrmBackupUi& ui, const RememberedFields& fields)
{
    ui.FilenameEdit1->setText(fields.backupDatabase);
    ui.DirectoryEdit1->setText(fields.backupDirectory);
    ui.Edit1->setText(fields.restoreUser);
    ui.Edit2->setText(fields.restorePassword);
}

void applySiblingSetup(const Registry& registry, TfrmBackupUi& ui)
{
    sibling::StartPageState state{ui.RB1->isEnabled(), ui.RB2->isEnabled(), ui.RB3->isEnabled(),
                                  ui.RB3->isChecked() ? 3 : ui.RB2->isChecked() ? 2 : 1,
                                  ui.FilenameEdit1->text(), ui.AgendaDB->text()};
    // Runs on every way out, an exception from applySetup included, so what was changed in state
    // by then still reaches the widgets. It captures state by reference and must be set up before
    // the call.
    const auto apply = qScopeGuard([&] {
        ui.RB1->setEnabled(state.backupEnabled);
        ui.RB2->setEnabled(state.restoreEnabled);
        ui.RB3->setEnabled(state.scheduleEnabled);
        (state.selected == 3 ? ui.RB3 : state.selected == 2 ? ui.RB2 : ui.RB1)->setChecked(true);
        ui.FilenameEdit1->setText(state.backupDatabase);
        ui.AgendaDB->setText(state.scheduleDatabase);
    });
    sibling::applySetup(registry, state);
}

RestoreRequest restoreRequest(const TfrmBackupUi& ui, const SystemSettings& settings)
{
    RestoreRequest request{ui.FilenameEdit2->text(), ui.FilenameEdit3->text(), ui.Edit1->text(), ui.Edit2->text(),
                           settings.hasArchivePassword() ? settings.archivePassword() : QString()};
    // The combo's index is used as the mode's number, so its entries must follow the order of
    // RestoreMode. With nothing chosen the index is -1 and becomes 0.
    request.mode = RestoreMode(qBound(0, ui.CmbModo->currentIndex(), 2));
    request.shutdownSeconds = settings.restore().shutdownSeconds;
    request.forceShutdown = settings.restore().force;
    request.keepPrevious = settings.restore().keepPrevious;
    return request;
}

void showHistory(TfrmBackupUi& ui, QString history)
{
    // Pairs go first: replacing single '\r' earlier would turn one "\r\n" into two line breaks.
    history.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    history.replace('\r', '\n');
    ui.Memo1->setPlainText(history);
    ui.FB3->setEnabled(true);
    ui.showPage(Page::History);
}
