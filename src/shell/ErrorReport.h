#pragma once
#include <QString>
#include <exception>
#include <functional>

class IMessageBoxes;

// The default error report: every error that escapes a handler ends here.
class ErrorReport {
public:
    explicit ErrorReport(IMessageBoxes& boxes) : boxes_(boxes) {}

    // The message with a full stop appended when its last character sorts after ".".
    static QString displayText(const QString& message);
    static QString messageOf(const std::exception& error);

    void show(const std::exception& error);
    // Runs an event handler; an error it raises is reported and the program goes on.
    void guard(const std::function<void()>& handler);

private:
    IMessageBoxes& boxes_;
};
