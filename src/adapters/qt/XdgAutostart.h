/*
 * Keeps only the target directory, which a caller can replace; the entry is written when
 * registerAtLogon is called, not on construction.
 */
#pragma once
#include "services/Autostart.h"

// Tormalin.desktop in $XDG_CONFIG_HOME/autostart (~/.config/autostart).
class XdgAutostart : public IAutostart {
public:
    explicit XdgAutostart(QString autostartDirectory = defaultDirectory());
    static QString defaultDirectory();
    void registerAtLogon(const QString& executable, const QString& argument) override;
    QString entryPath() const;

private:
    QString directory_;
};
