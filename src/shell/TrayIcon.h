#pragma once
#include <QObject>
#include <QSystemTrayIcon>
#include <functional>

class QWidget;

// The icon beside the clock: its tooltip, the last automatic run's colour,
// balloons, and the window leaving the taskbar when minimised.
class TrayIcon : public QObject {
    Q_OBJECT
public:
    // available: is there a notification area to show the icon in?
    TrayIcon(QWidget* window, std::function<bool()> available);

    QSystemTrayIcon* icon() const { return icon_; }
    void show() { icon_->show(); }
    void hide() { icon_->hide(); }
    // The first "|" section, at most 63 characters (the system's limit).
    void setTip(const QString& text);
    QString tip() const { return tip_; }
    // Red or normal icon, the tip followed by the last run's result.
    void showLastRun(bool succeeded, const QString& when);
    void showMessage(const QString& title, const QString& body, QSystemTrayIcon::MessageIcon kind, int ms);
    // Out of the taskbar: reachable through the icon only. Where no
    // notification area shows the icon (GNOME's default), the minimised
    // window keeps its taskbar entry: the user can restore and close it.
    void hideWhenMinimised();

signals:
    void doubleClicked();

private:
    QWidget* window_;
    std::function<bool()> available_;
    QSystemTrayIcon* icon_;
    QString tip_;
};
