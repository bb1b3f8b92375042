/*
 * Asks the Firebird service manager which databases are open and runs online validation, and
 * checks through ServerAccount what the server's system user can reach on disk. The two service
 * calls follow one path: attach with the caller's credentials, send a request, check the status
 * vector, then decode the tagged bytes of the reply. Each call has its own attachment, so nothing
 * but the library and service name is shared between them. Server failures surface as
 * FirebirdError, an unexpected reply as UserError.
 */
#include "services/FirebirdDatabaseMonitor.h"

#include "services/BackupService.h"
#include "services/Errors.h"
#include "services/FirebirdBackupService.h"
#include "services/Files.h"
#include "services/ServerAccess.h"

#include <unistd.h>

#include <QtEndian>
#include <ibase.h>



FirebirdDatabaseMonitor::FirebirdDatabaseMonitor(std::shared_ptr<FirebirdClientLibrary> library, QString serviceName)
    : library_(std::move(library)), serviceName_(std::move(serviceName))
{
}

namespace {
// A service manager attachment that detaches when it goes, error or not.
class Attachment {
public:
    Attachment(FirebirdClientLibrary& library, const QString& serviceName, const QString& user,
               const QString& password)
        : library_(library)
    {
        const QByteArray block = service_requests::attachBlock({"user_name=" + user, "password=" + password});
        const QByteArray name = serviceName.toUtf8();
        ISC_STATUS_ARRAY status{};
        library_.api().attach(status, 0, name.constData(), &handle_, quint16(block.size()), block.constData());
        check(status);
    }
    ~Attachment()
    {
        ISC_STATUS_ARRAY ignored{};
        // A failed attach throws from the constructor, so this runs only for a completed one; a
        // detach error is dropped because a destructor must not throw.
        if (handle_)
            library_.api().detach(ignored, &handle_);
    }
    // A copy would detach the same handle a second time.
    Attachment(const Attachment&) = delete;
    Attachment& operator=(const Attachment&) = delete;

    FB_API_HANDLE* handle() { return &handle_; }
    const FirebirdClientApi& api() const { return library_.api(); }
    void check(const ISC_STATUS* status) const
    {
        // A status vector starts with 1 even on success; only a nonzero code in the second slot
        // means an error.
        if (status[0] == 1 && status[1])
            throw library_.errorFrom(status);
    }

private:
    FirebirdClientLibrary& library_;
    FB_API_HANDLE handle_ = 0;
};
} // namespace

QStringList FirebirdDatabaseMonitor::databasesInUse(const QString& user, const QString& password)
{
    Attachment service(*library_, serviceName_, user, password);
    ISC_STATUS_ARRAY status{};
    const char items[] = {isc_info_svc_svr_db_info};
    QByteArray reply(32000, '\0');
    service.api().query(status, service.handle(), nullptr, 0, nullptr, sizeof items, items, quint16(reply.size()),
                        reply.data());
    service.check(status);

    QStringList names;
    const char* p = reply.constData();
    const char* end = p + reply.size();
    if (*p++ != isc_info_svc_svr_db_info)
        throw UserError(QStringLiteral("Unexpected Output buffer value"));
    while (p < end && *p != isc_info_flag_end) {
        const char item = *p++;
        if (item == isc_spb_dbname) {
            // A name is a two-byte little-endian length and then its bytes: for "/a.fdb" that is
            // 6, 0 and six characters, so p moves on by 8.
            const quint16 length = qFromLittleEndian<quint16>(p);
            names << QString::fromUtf8(p + 2, length);
            p += 2 + length;
        } else if (item == isc_spb_num_att || item == isc_spb_num_db) {
            p += 4;
        } else {
            // The size of an unknown item can't be known, so parsing stops and the names found so
            // far are returned.
            break;
        }
    }
    return names;
}

bool FirebirdDatabaseMonitor::serverCanCreateIn(const QString& directory)
{
    const auto server = ServerAccount::named();
    // With no server account found the answer is yes, whereas serverCanRead answers no.
    return !server || server->canReach(directory, true);
}

QString FirebirdDatabaseMonitor::validate(const QString& user, const QString& password, const QString& database)
{
    Attachment service(*library_, serviceName_, user, password);
    const auto& api = service.api();
    ISC_STATUS_ARRAY status{};
    const QByteArray request = service_requests::validateStart(database.toUtf8());
    api.start(status, service.handle(), nullptr, quint16(request.size()), request.constData());
    service.check(status);
    QByteArray report;
    const char items[] = {isc_info_svc_to_eof};
    QByteArray reply(32000, '\0');
    for (;;) {
        api.query(status, service.handle(), nullptr, 0, nullptr, sizeof items, items, quint16(reply.size()),
                  reply.data());
        service.check(status);
        if (reply[0] != isc_info_svc_to_eof)
            throw UserError(QStringLiteral("Unexpected Output buffer value"));
        const quint16 length = qFromLittleEndian<quint16>(reply.constData() + 1);
        report.append(reply.constData() + 3, length);
        const char after = reply[3 + length];
        // An empty chunk ends the report only if the byte after it doesn't announce more output or
        // a wait. With length 5 the text fills bytes 3 to 7, byte 8 is the flag, and the loop
        // queries again.
        if (length == 0 && after != isc_info_truncated && after != isc_info_data_not_ready)
            break;
    }
    // Decoded only once whole, since a chunk may end inside a multi-byte character.
    return QString::fromUtf8(report);
}

QString FirebirdDatabaseMonitor::makeServerDirectory(const QString& parent)
{
    const auto server = ServerAccount::named();
    if (!server || server->uid() == ::getuid() || !server->openPath(parent, TemporaryRoot()))
        return {};
    // The clean-up in Files.cpp matches this prefix, so change both together.
    return server->makeSharedDirectory(parent, QStringLiteral(".verificacao"));
}

bool FirebirdDatabaseMonitor::serverCanRead(const QString& file)
{
    const auto server = ServerAccount::named();
    return server && server->canRead(file);
}
