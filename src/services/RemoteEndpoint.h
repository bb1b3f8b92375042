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
    // The one reading of a host's scheme (case-insensitive, never fails: an
    // unknown scheme is FTP's, which parse then refuses).
    static Scheme schemeOf(const QString& hostText);
    // Whether page 6's user and password fields are needed (not for S3,
    // whose keys are in tormalin.conf).
    static bool needsLogin(const QString& hostText) { return schemeOf(hostText) != Scheme::S3; }
    // "FTP", "FTPS", "SFTP" or "S3", as the status texts name the transport.
    static QString transportName(Scheme scheme);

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
