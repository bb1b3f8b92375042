#pragma once
#include <QString>

// The system's fixed settings, read from tormalin.conf (INI): the system-wide
// file (/etc/tormalin/tormalin.conf, or $TORMALIN_SYSTEM_CONF) overridden key by
// key by the user's file (<config dir>/tormalin.conf).
class SystemSettings {
public:
    static SystemSettings load(const QString& systemFile, const QString& userFile);
    static SystemSettings loadDefault();

    QString defaultAdminPassword() const { return defaultAdminPassword_; }
    // These two have no built-in value: asking for one that is not set fails.
    QString scrambleKey() const;
    QString archivePassword() const;

    void setDefaultAdminPassword(const QString& v) { defaultAdminPassword_ = v; }
    void setScrambleKey(const QString& v) { scrambleKey_ = v; }
    void setArchivePassword(const QString& v) { archivePassword_ = v; }

private:
    QString defaultAdminPassword_ = QStringLiteral("masterkey");
    QString scrambleKey_;
    QString archivePassword_;
};
