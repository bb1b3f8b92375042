#include "services/FirebirdDatabaseMonitor.h"

#include "services/BackupService.h"
#include "services/Errors.h"
#include "services/FirebirdBackupService.h"

#include <QtEndian>
#include <ibase.h>


namespace {
[[noreturn]] void raise(const FirebirdClientApi& api, const ISC_STATUS* status)
{
    QStringList messages;
    char buffer[1024];
    const ISC_STATUS* cursor = status;
    while (api.interpret(buffer, sizeof buffer, &cursor))
        messages << QString::fromUtf8(buffer);
    throw FirebirdError(service_requests::joinStatusMessages(messages), api.sqlcode(status), status[1]);
}
} // namespace

FirebirdDatabaseMonitor::FirebirdDatabaseMonitor(std::shared_ptr<FirebirdClientLibrary> library, QString serviceName)
    : library_(std::move(library)), serviceName_(std::move(serviceName))
{
}

QStringList FirebirdDatabaseMonitor::databasesInUse(const QString& user, const QString& password)
{
    const auto& api = library_->api();
    const QByteArray block =
        service_requests::attachBlock({"user_name=" + user, "password=" + password});
    FB_API_HANDLE handle = 0;
    ISC_STATUS_ARRAY status{};
    const QByteArray name = serviceName_.toUtf8();
    api.attach(status, 0, name.constData(), &handle, quint16(block.size()), block.constData());
    if (status[0] == 1 && status[1])
        raise(api, status);
    const char items[] = {isc_info_svc_svr_db_info};
    QByteArray reply(32000, '\0');
    api.query(status, &handle, nullptr, 0, nullptr, sizeof items, items, quint16(reply.size()), reply.data());
    ISC_STATUS_ARRAY ignored{};
    if (status[0] == 1 && status[1]) {
        api.detach(ignored, &handle);
        raise(api, status);
    }
    api.detach(ignored, &handle);

    QStringList names;
    const char* p = reply.constData();
    const char* end = p + reply.size();
    if (*p++ != isc_info_svc_svr_db_info)
        throw UserError(QStringLiteral("Unexpected Output buffer value"));
    while (p < end && *p != isc_info_flag_end) {
        const char item = *p++;
        if (item == isc_spb_dbname) {
            const quint16 length = qFromLittleEndian<quint16>(p);
            names << QString::fromUtf8(p + 2, length);
            p += 2 + length;
        } else if (item == isc_spb_num_att || item == isc_spb_num_db) {
            p += 4;
        } else {
            break;
        }
    }
    return names;
}
