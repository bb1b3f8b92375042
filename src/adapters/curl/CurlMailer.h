#pragma once
#include "services/Mailer.h"

// Mail through libcurl's SMTP (STARTTLS, SMTPS or plain), every wait bounded.
class CurlMailer : public IMailer {
public:
    explicit CurlMailer(int timeoutSeconds = 60) : timeoutSeconds_(timeoutSeconds) {}
    void send(const MailSettings& settings, const QString& subject, const QString& body) override;

private:
    int timeoutSeconds_;
};
