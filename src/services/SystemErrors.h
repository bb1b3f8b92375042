#pragma once
// The platform's file errors as the user reads them, worded in one place.
#include "services/Errors.h"

#include <cstring>

namespace system_errors {

// The system's own words for an errno value.
inline QString reason(int code)
{
    return QString::fromLocal8Bit(std::strerror(code));
}

inline QString withReason(QString text, int code)
{
    return code ? text + ' ' + reason(code) : text;
}

// code 0: no reason known or worth showing.
inline UserError cannotCreate(const QString& path, int code = 0)
{
    return UserError(withReason(QStringLiteral("Impossível criar arquivo \"%1\".").arg(path), code));
}

inline UserError cannotOpen(const QString& path, int code = 0)
{
    return UserError(withReason(QStringLiteral("Impossível abrir arquivo %1.").arg(path), code));
}

inline UserError writeFailed()
{
    return UserError(QStringLiteral("Erro gravando canal"));
}

inline UserError readFailed()
{
    return UserError(QStringLiteral("Erro lendo canal"));
}

} // namespace system_errors
