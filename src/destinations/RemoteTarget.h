#pragma once
#include <QString>

// Page 6's internet fields: the host (a file server's address, ftps://,
// sftp:// or s3:// URL) and the login where the kind needs one.
struct RemoteTarget {
    QString host;
    QString user;
    QString password;
};
