/*
 * Checks and reads the schedule page, working directly on the widgets and keeping no state of its
 * own. check comes before fields: it writes the normalised time back into the page, and fields
 * then collects the texts as they stand. RadioButton3 selects the internet variant throughout,
 * deciding which fields are enabled, which are required and what is stored.
 */
#include "shell/SchedulePage.h"

#include "services/RemoteEndpoint.h"
#include "services/SystemSettings.h"
#include "shell/Dialogs.h"
#include "shell/Fields.h"
#include "shell/TfrmBackupUi.h"

#include "services/Errors.h"
#include "shell/ErrorReport.h"

#include <QApplication>
#include <QLineEdit>
#include <QRadioButton>
#include <QTimer>

namespace {
const QString kNoArchivePassword = QStringLiteral(
    "A senha que protege o arquivo enviado pela internet não está configurada. Defina "
    "\"internet/archive_password\" (archive_password na seção [internet]) em /etc/tormalin/tormalin.conf "
    "ou ~/.config/tormalin/tormalin.conf e confirme o agendamento novamente.");
const QString kInvalidTime = QStringLiteral(
    "Valor de entrada inválido. Use a tecla Esc para abandonar as alterações");
// In the order of the hinted array in clearHint; the two are matched by index.
const QString kHints[] = {QStringLiteral("Digite o FTP"), QStringLiteral("Usuario do FTP"),
                          QStringLiteral("Senha do FTP")};
} // namespace

bool SchedulePage::check()
{
    // Lets each failed check below focus its field and return false in one statement.
    auto missing = [](QWidget* field) {
        field->setFocus();
        return false;
    };
    const auto time = schedule::normalizedTime(ui_.AgendaHora1->text5());
    // The text of the mask with nothing typed, refused as missing just like a time that cannot be
    // normalised.
    if (ui_.AgendaHora1->text5() == QLatin1String("  :  ") || !time)
        return missing(ui_.AgendaHora1);
    // Written back so that fields() and the window's timer read the normalised form, not what was
    // typed.
    ui_.AgendaHora1->setText5(*time);
    if (ui_.AgendaDB->text().isEmpty())
        return missing(ui_.AgendaDB);
    // The directory is required only for the local variant.
    if (ui_.AgendaDiretorio->text().isEmpty() && ui_.RadioButton2->isChecked())
        return missing(ui_.AgendaDiretorio);
    if (ui_.RadioButton3->isChecked()) {
        // An object store's keys are in tormalin.conf: the host says it all.
        const bool objectStore = !RemoteEndpoint::needsLogin(ui_.AgendaHost->text());
        // The host is required in both cases; user and password only when the host needs a login.
        // The first empty one in this order gets the focus.
        for (QLineEdit* field : {ui_.AgendaHost, ui_.AgendaUsuario, ui_.AgendaSenha})
            if (field->text().isEmpty() && (field == ui_.AgendaHost || !objectStore))
                return missing(field);
        // Otherwise the schedule would fail only at its minute, maybe days later.
        if (!settings_.hasArchivePassword()) {
            messages_.warning(kNoArchivePassword);
            return false;
        }
    }
    return true;
}

void SchedulePage::toggleVariant()
{
    const bool internet = ui_.RadioButton3->isChecked();
    for (QLineEdit* field : {ui_.AgendaHost, ui_.AgendaUsuario, ui_.AgendaSenha})
        field->setEnabled(internet);
    ui_.AgendaDiretorio->setEnabled(!internet);
}

schedule::ScheduleFields SchedulePage::fields() const
{
    // Filled by position: keep the order of the members of ScheduleFields.
    return {ui_.AgendaDB->text(),        ui_.AgendaHora1->text5(), ui_.RadioButton3->isChecked(),
            ui_.AgendaDiretorio->text(), ui_.AgendaHost->text(),   ui_.AgendaUsuario->text(),
            ui_.AgendaSenha->text()};
}

void SchedulePage::clearHint(QLineEdit* edit) const
{
    const QLineEdit* hinted[] = {ui_.AgendaHost, ui_.AgendaUsuario, ui_.AgendaSenha};
    // Only an exact match is cleared, so a value the user typed survives entering the field again.
    for (int i = 0; i < 3; ++i)
        if (edit == hinted[i] && edit->text() == kHints[i])
            edit->clear();
}

void SchedulePage::reportInvalidTime(ErrorReport& report)
{
    QApplication::beep();
    MaskedTimeEdit* field = ui_.AgendaHora1;
    // The zero timer waits for the event loop. The field as context cancels the call if it is
    // destroyed first; report is held by reference and must still exist then.
    QTimer::singleShot(0, field, [field, &report] {
        report.show(UserError(kInvalidTime));
        field->setFocus();
        // A negative position, with nothing missing, becomes 0.
        field->setCursorPosition(qMax(0, field->firstMissingPosition()));
    });
}
