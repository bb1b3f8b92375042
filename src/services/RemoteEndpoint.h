#pragma once
#include <QByteArray>
#include <QString>

// Where the internet backup goes, read from the host field: a plain host
// (FTP as always), ftps://host[:port][/dir], sftp://host[:port][/dir] or
// s3://bucket[/prefix] (host is then the bucket, directory the prefix).
struct RemoteEndpoint {
    enum class Scheme { Ftp, Ftps, Sftp, S3 };

    // Only a host name or address, an optional port and a directory: nothing
    // that could turn the text into another URL, a user or a query. IPv6
    // addresses come bare ("::1") or in brackets ("[::1]:2121").
    static RemoteEndpoint parse(const QString& hostText);

    Scheme scheme = Scheme::Ftp;
    QString host; // as a URL writes it: brackets around IPv6
    int port = 21;
    bool ipv6 = false;
    // The remote directory, decoded, no slashes at the ends; for SFTP a
    // leading "~" means the login directory, otherwise it is absolute.
    QString directory;

    QByteArray rootUrl() const; // the login directory (FTP) or the server (SFTP)
    QByteArray directoryUrl() const;
    QByteArray fileUrl(const QString& name) const;
    // The path a rename or delete command names (FTP: from the login
    // directory; SFTP: as the server resolves it).
    QString commandPath(const QString& name) const;
    // host[:port]/dir for the status line and the history.
    QString display() const;
};
