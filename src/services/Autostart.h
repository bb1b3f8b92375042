#pragma once
#include <QString>

// Starts the program at the user's logon with the given arguments.
class IAutostart {
public:
    virtual ~IAutostart() = default;
    virtual void registerAtLogon(const QString& executable, const QString& argument) = 0;
};
