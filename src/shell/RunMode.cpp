#include "shell/RunMode.h"

#include "Version.h"

#include <QApplication>
#include <QFont>
#include <QFontDatabase>
#include <QLibraryInfo>
#include <QTranslator>

void setUpApplication(QApplication& app)
{
    app.setApplicationName(QStringLiteral("Tormalin"));
    // No display name: X11 would append it to every caption ("Backup — …").
    // The taskbar takes the title from the menu entry (Name=Sistema de Backup).
    app.setDesktopFileName(QStringLiteral("tormalin"));
    // Qt's own Portuguese for the file dialogs and the standard buttons.
    auto* qtPortuguese = new QTranslator(&app);
    if (qtPortuguese->load(QStringLiteral("qtbase_pt_BR"), QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        app.installTranslator(qtPortuguese);
    app.setApplicationVersion(QStringLiteral(TORMALIN_VERSION));
    app.setOrganizationName(QStringLiteral("Tormalin"));
    // Wine's metric-compatible Tahoma; Qt falls back to a sans face without it.
    for (const char* file : {"/usr/share/wine/fonts/tahoma.ttf", "/usr/share/wine/fonts/tahomabd.ttf"})
        QFontDatabase::addApplicationFont(QString::fromLatin1(file));
    QFont font(QStringLiteral("Tahoma"));
    font.setPixelSize(11);
    font.setStyleHint(QFont::SansSerif);
    app.setFont(font);
}
