/*
 * Keeps one window's notification-area icon. The constructor passes a first tip through setTip,
 * which stores the shortened text in tip_. showLastRun appends its result line to tip_ and not to
 * the icon's current tooltip, so repeated results replace each other; a later setTip removes the
 * line.
 */
#include "shell/TrayIcon.h"

#include <QTimer>
#include <QWidget>

TrayIcon::TrayIcon(QWidget* window, std::function<bool()> available)
    : QObject(window),
      window_(window),
      available_(std::move(available)),
      icon_(new QSystemTrayIcon(QIcon(QStringLiteral(":/images/tray.png")), this))
{
    icon_->setObjectName(QStringLiteral("RxTrayIcon1"));
    setTip(QStringLiteral("Orvelin Backup"));
    connect(icon_, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason why) {
        if (why == QSystemTrayIcon::DoubleClick)
            emit doubleClicked();
    });
}

void TrayIcon::setTip(const QString& text)
{
    tip_ = text.section('|', 0, 0).left(63);
    icon_->setToolTip(tip_);
}

void TrayIcon::showLastRun(bool succeeded, const QString& when)
{
    icon_->setIcon(QIcon(succeeded ? QStringLiteral(":/images/tray.png") : QStringLiteral(":/images/tray-falha.png")));
    icon_->setToolTip(tip_ + '\n'
                      + (succeeded ? QStringLiteral("Último backup: concluído em %1")
                                   : QStringLiteral("Último backup: FALHOU em %1"))
                            .arg(when));
}

void TrayIcon::showMessage(const QString& title, const QString& body, QSystemTrayIcon::MessageIcon kind, int ms)
{
    icon_->showMessage(title, body, kind, ms);
}

void TrayIcon::hideWhenMinimised()
{
    if (!available_())
        return;
    // The zero timer puts the hide off until control is back in the event loop, where the state is
    // tested again because the window may have been restored.
    QTimer::singleShot(0, window_, [this] {
        if (window_->isMinimized())
            window_->hide();
    });
}
