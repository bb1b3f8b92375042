#pragma once
#include <QString>
#include <stdexcept>

// An error whose message is shown to the user as it stands.
class UserError : public std::runtime_error {
public:
    explicit UserError(const QString& message)
        : std::runtime_error(message.toStdString()) {}
    QString message() const { return QString::fromUtf8(what()); }
};

// A failed Firebird call: the server's codes travel with its text.
class FirebirdError : public UserError {
public:
    FirebirdError(const QString& message, long sqlCode, long engineCode)
        : UserError(message), sqlCode_(sqlCode), engineCode_(engineCode) {}
    long sqlCode() const { return sqlCode_; }
    long engineCode() const { return engineCode_; }

private:
    long sqlCode_;
    long engineCode_;
};
