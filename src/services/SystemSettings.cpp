#include "services/SystemSettings.h"

#include "services/Errors.h"
#include "services/Files.h"

#include <QFileInfo>
#include <QSettings>

namespace {
QString notConfigured(const QString& name)
{
    return QStringLiteral("A configuração \"%1\" do sistema não está definida em tormalin.conf.").arg(name);
}

void readInto(const QString& file, SystemSettings& settings)
{
    if (file.isEmpty() || !QFileInfo(file).isReadable())
        return;
    QSettings ini(file, QSettings::IniFormat);
    if (ini.contains("firebird/default_password"))
        settings.setDefaultAdminPassword(ini.value("firebird/default_password").toString());
    if (ini.contains("sibling/scramble_key"))
        settings.setScrambleKey(ini.value("sibling/scramble_key").toString());
    if (ini.contains("internet/archive_password"))
        settings.setArchivePassword(ini.value("internet/archive_password").toString());
}
} // namespace

SystemSettings SystemSettings::load(const QString& systemFile, const QString& userFile)
{
    SystemSettings settings;
    readInto(systemFile, settings);
    readInto(userFile, settings);
    return settings;
}

SystemSettings SystemSettings::loadDefault()
{
    QString systemFile = qEnvironmentVariable("TORMALIN_SYSTEM_CONF");
    if (systemFile.isEmpty())
        systemFile = QStringLiteral("/etc/tormalin/tormalin.conf");
    return load(systemFile, userConfigDirectory() + "/tormalin.conf");
}

QString SystemSettings::scrambleKey() const
{
    if (scrambleKey_.isEmpty())
        throw UserError(notConfigured("sibling/scramble_key"));
    return scrambleKey_;
}

QString SystemSettings::archivePassword() const
{
    if (archivePassword_.isEmpty())
        throw UserError(notConfigured("internet/archive_password"));
    return archivePassword_;
}
