#pragma once
// The one reading of where a run's archive goes. A remote host is read once
// (RemoteEndpoint's scheme rule, case-insensitive): s3:// goes to the object
// store, anything else to the file server.
#include "destinations/Destination.h"
#include "destinations/RemoteTarget.h"
#include "destinations/Transports.h"

#include <memory>

namespace destinations {

// Never fails: a host that cannot be used is said when connecting.
std::unique_ptr<Destination> remote(const RemoteTarget& target, Transports& transports, const DeliveryContext& context);
std::unique_ptr<Destination> directory(const QString& directory, const QString& fileName,
                                       const DeliveryContext& context);
// Whether page 6's user and password are needed for host (not for S3).
bool needsLogin(const QString& host);

} // namespace destinations
