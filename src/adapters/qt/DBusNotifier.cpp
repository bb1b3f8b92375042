#include "adapters/qt/DBusNotifier.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusReply>
#include <QVariantMap>

bool DBusNotifier::notify(const Notice& notice)
{
    // One connection per bus address: a session bus started after us (or a
    // test's private one) is found as well.
    const QString address = qEnvironmentVariable("DBUS_SESSION_BUS_ADDRESS");
    if (address.isEmpty())
        return false;
    QDBusConnection bus = QDBusConnection::connectToBus(address, QStringLiteral("tormalin-notificacoes-") + address);
    if (!bus.isConnected())
        return false;
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("/org/freedesktop/Notifications"),
        QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("Notify"));
    QVariantMap hints;
    hints.insert(QStringLiteral("urgency"), QVariant::fromValue(uchar(notice.critical ? 2 : 1)));
    hints.insert(QStringLiteral("desktop-entry"), QStringLiteral("tormalin"));
    // A failure stays until dismissed (0); a success goes after 8 seconds.
    call << QStringLiteral("Sistema de Backup") << uint(0) << QStringLiteral("tormalin") << notice.title
         << notice.body << QStringList() << hints << int(notice.critical ? 0 : 8000);
    const QDBusMessage reply = bus.call(call, QDBus::Block, timeoutMs_);
    return reply.type() == QDBusMessage::ReplyMessage;
}
