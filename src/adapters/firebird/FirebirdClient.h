#pragma once
// The Firebird client interface, for the services that speak to the server.
// The only header that includes <ibase.h>.
#include "adapters/firebird/FirebirdClientLibrary.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QtEndian>
#include <ibase.h>

#include <utility>

// The entry points we use, resolved from the library at load time.
struct FirebirdClientApi {
    decltype(&isc_service_attach) attach = nullptr;
    decltype(&isc_service_detach) detach = nullptr;
    decltype(&isc_service_start) start = nullptr;
    decltype(&isc_service_query) query = nullptr;
    decltype(&fb_interpret) interpret = nullptr;
    decltype(&isc_sqlcode) sqlcode = nullptr;
    // SQL, for the monitoring tables.
    decltype(&isc_attach_database) attachDatabase = nullptr;
    decltype(&isc_detach_database) detachDatabase = nullptr;
    decltype(&isc_start_multiple) startMultiple = nullptr;
    decltype(&isc_rollback_transaction) rollback = nullptr;
    decltype(&isc_commit_transaction) commit = nullptr;
    decltype(&isc_dsql_exec_immed2) execImmediate2 = nullptr;
};

// The one status check: a failed call becomes the server's error.
inline void check(const FirebirdClientLibrary& library, const ISC_STATUS* status)
{
    if (status[0] == 1 && status[1])
        throw library.errorFrom(status);
}

// A service manager attachment; detaches when it goes and never throws there.
class ServiceAttachment {
public:
    ServiceAttachment(const FirebirdClientLibrary& library, const QString& serviceName, const QByteArray& block)
        : library_(&library)
    {
        QByteArray name = serviceName.toUtf8();
        ISC_STATUS_ARRAY status{};
        library.api().attach(status, 0, name.data(), &handle_, quint16(block.size()), block.constData());
        if (status[0] == 1 && status[1])
            handle_ = 0;
        check(library, status);
    }
    ~ServiceAttachment()
    {
        ISC_STATUS_ARRAY ignored{};
        if (handle_)
            library_->api().detach(ignored, &handle_);
    }
    ServiceAttachment(const ServiceAttachment&) = delete;
    ServiceAttachment& operator=(const ServiceAttachment&) = delete;
    ServiceAttachment(ServiceAttachment&& other) noexcept
        : library_(other.library_), handle_(std::exchange(other.handle_, 0)) {}
    ServiceAttachment& operator=(ServiceAttachment&&) = delete;

    void start(const QByteArray& request)
    {
        ISC_STATUS_ARRAY status{};
        library_->api().start(status, &handle_, nullptr, quint16(request.size()), request.constData());
        check(*library_, status);
    }

    // Fills reply (sized by the caller) with the answer to items.
    void query(const QByteArray& send, const QByteArray& items, QByteArray& reply)
    {
        ISC_STATUS_ARRAY status{};
        library_->api().query(status, &handle_, nullptr, quint16(send.size()), send.constData(),
                              quint16(items.size()), items.constData(), quint16(reply.size()), reply.data());
        check(*library_, status);
    }

    // Detaches now, reporting a failure (the handle is gone either way).
    void detach()
    {
        ISC_STATUS_ARRAY status{};
        library_->api().detach(status, &handle_);
        handle_ = 0;
        check(*library_, status);
    }

private:
    const FirebirdClientLibrary* library_;
    FB_API_HANDLE handle_ = 0;
};

// One isc_info_svc_to_eof reply, read once with its bounds checked: the
// bytes it carries, and whether the server has more (it sent bytes, or said
// the answer was truncated, not ready yet, or the wait ran out).
struct ToEofReply {
    const char* data = nullptr;
    quint16 size = 0;
    bool more = false;

    static ToEofReply parse(const QByteArray& reply)
    {
        const char* p = reply.constData();
        const char* end = p + reply.size();
        if (reply.size() < 3 || *p != isc_info_svc_to_eof)
            throw UserError(QStringLiteral("Unexpected Output buffer value"));
        ToEofReply out;
        out.size = qFromLittleEndian<quint16>(p + 1);
        out.data = p + 3;
        if (out.data + out.size > end)
            throw UserError(QStringLiteral("Unexpected Output buffer value"));
        out.more = out.size > 0;
        for (p = out.data + out.size; p < end && *p != isc_info_end; ++p)
            if (*p == isc_info_truncated || *p == isc_info_data_not_ready || *p == isc_info_svc_timeout)
                out.more = true;
        return out;
    }
};

// A service's whole text answer (isc_info_svc_to_eof), each wait bounded by
// waitSeconds, the whole by deadlineMs (0: none).
inline QByteArray readServiceText(ServiceAttachment& service, int waitSeconds = 0, qint64 deadlineMs = 0)
{
    QByteArray send;
    if (waitSeconds > 0) {
        send.append(char(isc_info_svc_timeout));
        char seconds[4];
        qToLittleEndian<quint32>(quint32(waitSeconds), seconds);
        send.append(seconds, 4);
    }
    QElapsedTimer elapsed;
    elapsed.start();
    QByteArray text;
    const QByteArray items(1, char(isc_info_svc_to_eof));
    QByteArray reply(32000, '\0');
    for (;;) {
        service.query(send, items, reply);
        const ToEofReply got = ToEofReply::parse(reply);
        text.append(got.data, got.size);
        if (!got.more)
            return text;
        if (deadlineMs > 0 && elapsed.elapsed() > deadlineMs)
            throw UserError(QStringLiteral("O servidor Firebird não terminou a resposta em %1 s.").arg(deadlineMs / 1000));
    }
}

