#include "shell/RunMode.h"

#include <QApplication>
#include <QFont>
#include <QFontDatabase>

void setUpApplication(QApplication& app)
{
    app.setApplicationName(QStringLiteral("Tormalin"));
    app.setApplicationDisplayName(kApplicationTitle);
    app.setApplicationVersion(QStringLiteral("1.0.0.136"));
    app.setOrganizationName(QStringLiteral("Tormalin"));
    // Wine's metric-compatible Tahoma; Qt falls back to a sans face without it.
    for (const char* file : {"/usr/share/wine/fonts/tahoma.ttf", "/usr/share/wine/fonts/tahomabd.ttf"})
        QFontDatabase::addApplicationFont(QString::fromLatin1(file));
    QFont font(QStringLiteral("Tahoma"));
    font.setPixelSize(11);
    font.setStyleHint(QFont::SansSerif);
    app.setFont(font);
}
