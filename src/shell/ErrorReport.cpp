/*
 * Turns an exception into one line of text and shows it in an error box; guard does this for
 * whatever std::exception a handler lets out.
 */
#include "shell/ErrorReport.h"

#include "services/Errors.h"
#include "shell/Dialogs.h"

QString ErrorReport::displayText(const QString& message)
{
    // "Falha" becomes "Falha."; "Falha." and "Falha!" stay as they are, since neither '.' nor '!'
    // sorts after '.'.
    if (!message.isEmpty() && message.back() > QChar('.'))
        return message + '.';
    return message;
}

QString ErrorReport::messageOf(const std::exception& error)
{
    if (const auto* user = dynamic_cast<const UserError*>(&error))
        return user->message();
    return QString::fromLocal8Bit(error.what());
}

void ErrorReport::show(const std::exception& error)
{
    boxes_.error(QStringLiteral("Sistema de Backup"), displayText(messageOf(error)));
}

void ErrorReport::guard(const std::function<void()>& handler)
{
    try {
        handler();
    } catch (const std::exception& error) {
        show(error);
    }
}
