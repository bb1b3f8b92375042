// A notification service for the tests: owns org.freedesktop.Notifications
// on the (private) session bus and appends every Notify call to a file as
// "summary|body|urgency|timeout".
#include <QCoreApplication>
#include <QDBusConnection>
#include <QFile>
#include <QVariantMap>
#include <cstdio>

// The class info fixes the interface name callers use; without it Qt would derive one from the
// class name.
class Recorder : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")
public:
    explicit Recorder(QString path) : path_(std::move(path)) {}
public slots:
    uint Notify(const QString&, uint, const QString&, const QString& summary, const QString& body, const QStringList&,
                const QVariantMap& hints, int timeout)
    {
        QFile out(path_);
        out.open(QIODevice::Append);
        // Newlines in the body become spaces, so "a\nb" is stored as "a b". A missing urgency hint
        // is written as 0.
        out.write(QStringLiteral("%1|%2|%3|%4\n")
                      .arg(summary, QString(body).replace('\n', ' '))
                      .arg(hints.value("urgency").toInt())
                      .arg(timeout)
                      .toUtf8());
        // The first id is 1, because the protocol reserves 0 for no notification.
        return ++id_;
    }

private:
    QString path_;
    uint id_ = 0;
};

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    Recorder recorder(app.arguments().value(1));
    QDBusConnection bus = QDBusConnection::sessionBus();
    // The object comes before the name, so a client that sees the name can already call Notify.
    if (!bus.registerObject("/org/freedesktop/Notifications", &recorder, QDBusConnection::ExportAllSlots)
        || !bus.registerService("org.freedesktop.Notifications"))
        return 1;
    // Printed once calls can arrive; the flush is needed because piped output is buffered and
    // exec() blocks.
    std::printf("READY\n");
    std::fflush(stdout);
    return app.exec();
}

#include "notification_recorder.moc"
