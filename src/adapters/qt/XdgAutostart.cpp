/*
 * Registers a program to start at logon by writing a desktop entry into the autostart directory.
 * The command line is escaped twice, first for the Exec quoting and then for the key file, and the
 * reader undoes these in reverse order. Registering again replaces the entry.
 */
#include "adapters/qt/XdgAutostart.h"

#include "services/Errors.h"

#include <QDir>
#include <QSaveFile>
#include <QStandardPaths>

XdgAutostart::XdgAutostart(QString autostartDirectory) : directory_(std::move(autostartDirectory)) {}

QString XdgAutostart::defaultDirectory()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + "/autostart";
}

QString XdgAutostart::entryPath() const
{
    return directory_ + "/Tormalin.desktop";
}

void XdgAutostart::registerAtLogon(const QString& executable, const QString& argument)
{
    // Desktop-entry quoting: inside double quotes, \ " ` $ are escaped.
    QString quoted = executable;
    // Backslashes go first, or those added for the other characters would be doubled too. For
    // example, a$b becomes a\$b here and a\\$b in the file. The argument is appended unquoted.
    quoted.replace('\\', "\\\\").replace('"', "\\\"").replace('`', "\\`").replace('$', "\\$");
    const QString exec = '"' + quoted + "\" " + argument;
    QString escapedExec = exec;
    escapedExec.replace('\\', "\\\\"); // the key file format escapes backslashes once more

    QDir().mkpath(directory_);
    // The old entry stays until commit replaces it, and commit also fails after a failed write.
    QSaveFile file(entryPath());
    if (!file.open(QIODevice::WriteOnly))
        throw UserError(QStringLiteral("Falha ao definir dados para \"Tormalin\""));
    const QString entry = QStringLiteral("[Desktop Entry]\nType=Application\nName=Tormalin\n"
                                         "Comment=Sistema de Backup\nExec=%1\nTerminal=false\n"
                                         "X-GNOME-Autostart-enabled=true\n")
                              .arg(escapedExec);
    file.write(entry.toUtf8());
    if (!file.commit())
        throw UserError(QStringLiteral("Falha ao definir dados para \"Tormalin\""));
}
