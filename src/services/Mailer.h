#pragma once
#include <QString>
#include <QStringList>

// [mail] in tormalin.conf: where failures and overdue warnings are mailed.
struct MailSettings {
    QString server;       // empty: no mail
    int port = 0;         // 0: 25, or 465 with tls=ssl
    QString tls;          // "starttls" (default), "ssl", or "nenhum"
    QString user;
    QString password;
    QString from;
    QStringList to;
    bool configured() const { return !server.isEmpty() && !to.isEmpty(); }
};

class IMailer {
public:
    virtual ~IMailer() = default;
    // Sends within bounded waits; throws with the reason (never the password).
    virtual void send(const MailSettings& settings, const QString& subject, const QString& body) = 0;
};
