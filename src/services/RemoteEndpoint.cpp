/*
 * Turns the server text a user typed into scheme, host, port and directory, and builds the URLs,
 * command paths and display text from those parts. parse accepts either a bare host[:port] or a
 * URL with an ftp, ftps, sftp or s3 scheme, and throws a UserError quoting the original text for
 * anything else. The directory is kept decoded and without outer slashes; the URL builders encode
 * it again, while commandPath and display use it as it is.
 */
#include "services/RemoteEndpoint.h"

#include "services/Errors.h"

#include <QRegularExpression>
#include <QUrl>

#include <arpa/inet.h>

namespace {
bool isIpv6(const QString& text)
{
    in6_addr address{};
    return ::inet_pton(AF_INET6, text.toLatin1().constData(), &address) == 1;
}

[[noreturn]] void invalid(const QString& hostText)
{
    throw UserError(QStringLiteral("Servidor FTP inválido: %1").arg(hostText));
}

// host[:port] of the old field, or of the authority part of a URL.
void parseHostPort(const QString& text, const QString& original, RemoteEndpoint& e)
{
    static const QRegularExpression named(QStringLiteral("^([A-Za-z0-9.-]+)(:(\\d{1,5}))?$"));
    static const QRegularExpression bracketed(QStringLiteral("^\\[([0-9A-Fa-f:.]+)\\](:(\\d{1,5}))?$"));
    // Needs two colons, so "name:21" cannot land here. The empty second group keeps the group
    // numbers in line: group 3, the port, does not exist and reads as empty.
    static const QRegularExpression bare(QStringLiteral("^([0-9A-Fa-f]*:[0-9A-Fa-f:.]*:[0-9A-Fa-f:.]*)()$"));
    QRegularExpressionMatch match = named.match(text);
    e.ipv6 = !match.hasMatch();
    if (e.ipv6) {
        match = bracketed.match(text);
        if (!match.hasMatch())
            match = bare.match(text);
        // The patterns only check the characters; inet_pton decides whether it is a real address.
        if (!match.hasMatch() || !isIpv6(match.captured(1)))
            invalid(original);
    }
    // Without a port in the text, e.port keeps the value it had on entry. Five digits allow up to
    // 99999, hence the range check.
    if (!match.captured(3).isEmpty()) {
        e.port = match.captured(3).toInt();
        if (e.port < 1 || e.port > 65535)
            invalid(original);
    }
    // Brackets go back on so that a port can follow: "::1" becomes "[::1]", as does "[::1]:2121"
    // with port 2121.
    e.host = e.ipv6 ? '[' + match.captured(1) + ']' : match.captured(1);
}

QByteArray encodedPath(const QString& path)
{
    QByteArray out;
    // Segments are encoded one by one so the slashes between them survive: "a b/c" gives
    // "a%20b/c/". An empty path gives nothing, not a lone slash.
    for (const QString& segment : path.split('/', Qt::SkipEmptyParts))
        out += QUrl::toPercentEncoding(segment, "~") + '/';
    return out;
}
} // namespace

// Looks only at the prefix and never throws; text that parse would refuse can still count as Ftp
// here.
RemoteEndpoint::Scheme RemoteEndpoint::schemeOf(const QString& hostText)
{
    const QString text = hostText.trimmed();
    const auto is = [&](const char* prefix) { return text.startsWith(QLatin1String(prefix), Qt::CaseInsensitive); };
    if (is("s3://"))
        return Scheme::S3;
    if (is("sftp://"))
        return Scheme::Sftp;
    if (is("ftps://"))
        return Scheme::Ftps;
    return Scheme::Ftp;
}

QString RemoteEndpoint::transportName(Scheme scheme)
{
    switch (scheme) {
    case Scheme::Ftps:
        return QStringLiteral("FTPS");
    case Scheme::Sftp:
        return QStringLiteral("SFTP");
    case Scheme::S3:
        return QStringLiteral("S3");
    case Scheme::Ftp:
        break;
    }
    return QStringLiteral("FTP");
}

RemoteEndpoint RemoteEndpoint::parse(const QString& hostText)
{
    const QString text = hostText.trimmed();
    RemoteEndpoint e;
    const int separator = text.indexOf(QLatin1String("://"));
    if (separator < 0) {
        parseHostPort(text, hostText, e);
        return e;
    }
    const QString scheme = text.left(separator).toLower();
    if (scheme == QLatin1String("ftps"))
        e.scheme = Scheme::Ftps;
    else if (scheme == QLatin1String("sftp"))
        e.scheme = Scheme::Sftp;
    else if (scheme == QLatin1String("s3"))
        e.scheme = Scheme::S3;
    else if (scheme != QLatin1String("ftp"))
        invalid(hostText);
    // Set before parseHostPort, which overwrites it only when the text names a port.
    e.port = e.scheme == Scheme::Sftp ? 22 : 21;
    const QString rest = text.mid(separator + 3);
    const int slash = rest.indexOf('/');
    // Allows 3 to 63 characters: one at each end and 1 to 61 between them.
    static const QRegularExpression bucket(QStringLiteral("^[a-z0-9][a-z0-9.-]{1,61}[a-z0-9]$"));
    if (e.scheme == Scheme::S3) {
        // For S3 the host field holds the bucket name, and there is no port to parse.
        e.host = slash < 0 ? rest : rest.left(slash);
        e.port = 0;
        if (!bucket.match(e.host).hasMatch())
            invalid(hostText);
    } else {
        parseHostPort(slash < 0 ? rest : rest.left(slash), hostText, e);
    }
    // Decoded before the checks below, so "%2e%2e" is refused just like "..", and an encoded slash
    // splits segments like a plain one.
    const QString path = slash < 0 ? QString() : QUrl::fromPercentEncoding(rest.mid(slash).toUtf8());
    for (const QChar c : path)
        if (c.unicode() < 0x20 || c == '\\' || c == '"' || c == '?' || c == '#')
            invalid(hostText);
    const QStringList segments = path.split('/', Qt::SkipEmptyParts);
    if (segments.contains(QStringLiteral("..")) || segments.contains(QStringLiteral(".")))
        invalid(hostText);
    // Joining the non-empty segments normalises the path: "//a//b/" becomes "a/b".
    e.directory = segments.join('/');
    return e;
}

QByteArray RemoteEndpoint::rootUrl() const
{
    const char* name = scheme == Scheme::Sftp ? "sftp" : "ftp"; // FTPS: explicit TLS on ftp://
    return QByteArray(name) + "://" + host.toUtf8() + ':' + QByteArray::number(port) + '/';
}

QByteArray RemoteEndpoint::directoryUrl() const
{
    const QByteArray url = rootUrl();
    // No directory means the login directory. On SFTP the bare root URL would mean the server's
    // root, so the home is named outright.
    if (this->scheme == Scheme::Sftp && directory.isEmpty())
        return url + "~/";
    return url + encodedPath(directory);
}

QByteArray RemoteEndpoint::fileUrl(const QString& name) const
{
    return directoryUrl() + QUrl::toPercentEncoding(name);
}

// Gives the path for commands sent to the server, which must name the same file as fileUrl. For
// SFTP, "~/backup" becomes "backup/name", relative to the home, and "srv/backup" becomes
// "/srv/backup/name". The other schemes stay relative to the login directory. Nothing is
// percent-encoded.
QString RemoteEndpoint::commandPath(const QString& name) const
{
    if (scheme != Scheme::Sftp)
        return directory.isEmpty() ? name : directory + '/' + name;
    if (directory.isEmpty() || directory == QLatin1String("~"))
        return name;
    if (directory.startsWith(QLatin1String("~/")))
        return directory.mid(2) + '/' + name;
    return '/' + directory + '/' + name;
}

QString RemoteEndpoint::display() const
{
    if (scheme == Scheme::S3)
        return QStringLiteral("s3://") + host + (directory.isEmpty() ? QString() : '/' + directory);
    const QString prefix = scheme == Scheme::Ftps ? QStringLiteral("ftps://") : scheme == Scheme::Sftp ? QStringLiteral("sftp://") : QString();
    // The port appears only when it is not the scheme's default: SFTP on 2222 shows ":2222", on 22
    // nothing. Plain FTP gets no prefix, so a result like "host/dir" is for reading and parse
    // would refuse it.
    return prefix + host + (port == (scheme == Scheme::Sftp ? 22 : 21) ? QString() : ':' + QString::number(port))
           + (directory.isEmpty() ? QString() : '/' + directory);
}
