/*
 * Loads the client library at run time and resolves its entry points into a table of function
 * pointers that the service and SQL code call through. Loading either yields a complete table or
 * throws, so callers need not test single pointers. Status vectors filled by those calls come back
 * here to be turned into errors.
 */
#include "adapters/firebird/FirebirdClientLibrary.h"

#include "adapters/firebird/FirebirdClient.h"
#include "services/BackupService.h"

#include <QStringList>
#include <dlfcn.h>

std::shared_ptr<FirebirdClientLibrary> FirebirdClientLibrary::load(const QString& name)
{
    const QString missing = QStringLiteral(
        "InterBase library %1 not found in the path. Please install InterBase to use this functionality").arg(name);
    void* handle = ::dlopen(name.toLocal8Bit().constData(), RTLD_NOW | RTLD_LOCAL);
    if (!handle)
        throw UserError(missing);
    // The handle gets its owner before any symbol is looked up, so when bind throws, the
    // destructor still closes the library.
    std::shared_ptr<FirebirdClientLibrary> library(new FirebirdClientLibrary);
    library->handle_ = handle;
    library->api_ = std::make_unique<FirebirdClientApi>();
    auto& api = *library->api_;
    auto bind = [&](auto& fn, const char* symbol) {
        fn = reinterpret_cast<std::remove_reference_t<decltype(fn)>>(::dlsym(handle, symbol));
        if (!fn)
            throw UserError(missing);
    };
    bind(api.attach, "isc_service_attach");
    bind(api.detach, "isc_service_detach");
    bind(api.start, "isc_service_start");
    bind(api.query, "isc_service_query");
    bind(api.interpret, "fb_interpret");
    bind(api.sqlcode, "isc_sqlcode");
    bind(api.attachDatabase, "isc_attach_database");
    bind(api.detachDatabase, "isc_detach_database");
    bind(api.startMultiple, "isc_start_multiple");
    bind(api.rollback, "isc_rollback_transaction");
    bind(api.commit, "isc_commit_transaction");
    bind(api.execImmediate2, "isc_dsql_exec_immed2");
    return library;
}

FirebirdClientLibrary::~FirebirdClientLibrary()
{
    if (handle_)
        ::dlclose(handle_);
}

FirebirdError FirebirdClientLibrary::errorFrom(const intptr_t* status) const
{
    QStringList messages;
    char buffer[1024];
    const ISC_STATUS* cursor = status;
    // Each call writes one message and moves cursor on until none is left; status itself keeps
    // pointing at the start, which sqlcode and status[1] need.
    while (api_->interpret(buffer, sizeof buffer, &cursor))
        messages << QString::fromUtf8(buffer);
    return FirebirdError(service_requests::joinStatusMessages(messages), api_->sqlcode(status), status[1]);
}
