/*
 * Chooses the Destination for a run's archive from the scheme of the remote host, or builds the
 * one for a directory. remote and needsLogin both rely on RemoteEndpoint::schemeOf, so they agree
 * on what counts as S3.
 */
#include "destinations/DestinationFactory.h"

#include "destinations/DirectoryDestination.h"
#include "destinations/FileServerDestination.h"
#include "destinations/ObjectStoreDestination.h"
#include "services/RemoteEndpoint.h"

std::unique_ptr<Destination> destinations::remote(const RemoteTarget& target, Transports& transports,
                                                  const DeliveryContext& context)
{
    switch (RemoteEndpoint::schemeOf(target.host)) {
    case RemoteEndpoint::Scheme::S3:
        // The object store receives only the host text, while the file server below receives the
        // whole target.
        return std::make_unique<ObjectStoreDestination>(target.host, transports.objectStore, context);
    case RemoteEndpoint::Scheme::Ftp:
    case RemoteEndpoint::Scheme::Ftps:
    case RemoteEndpoint::Scheme::Sftp:
        // The three file server schemes share one class, so they leave the switch together.
        break;
    }
    return std::make_unique<FileServerDestination>(target, transports.fileServer, context);
}

std::unique_ptr<Destination> destinations::directory(const QString& directory, const QString& fileName,
                                                     const DeliveryContext& context)
{
    return std::make_unique<DirectoryDestination>(directory, fileName, context);
}

bool destinations::needsLogin(const QString& host)
{
    return RemoteEndpoint::schemeOf(host) != RemoteEndpoint::Scheme::S3;
}
