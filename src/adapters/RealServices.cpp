/*
 * Fills the set of services from one options structure: the settings, key and history files share
 * one directory, and the Firebird services share one loaded client library.
 */
#include "adapters/RealServices.h"

#include "services/Files.h"

namespace {
QString inConfig(const RealServicesOptions& o, const char* name)
{
    return (o.configDirectory.isEmpty() ? userConfigDirectory() : o.configDirectory) + '/' + QLatin1String(name);
}
} // namespace

// Members are built in the header's order, so firebird must stay declared before the four services
// that take it.
RealServices::RealServices(const RealServicesOptions& o)
    : store(inConfig(o, "settings.sqlite")),
      protector(inConfig(o, "secret.key")),
      history(inConfig(o, "history.sqlite")),
      fileServer(o.transferTimeouts),
      objectStore(o.objectStoreConnectMs, o.objectStoreStalledSeconds),
      autostart(o.autostartDirectory.isEmpty() ? XdgAutostart::defaultDirectory() : o.autostartDirectory),
      notifier(o.notifyTimeoutMs),
      mailer(o.mailTimeoutSeconds),
      firebird(FirebirdClientLibrary::load(o.clientLibrary)),
      backup(firebird),
      databases(firebird),
      probe(firebird),
      pages(firebird)
{
}
