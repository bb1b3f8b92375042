/*
 * Turns stored passwords, paths and times into the values the jobs work with. baseName and
 * serverPath send their path through unquoted first, so a quoted and a bare path give the same
 * result. The functions share no state and need no call order.
 */
#include "jobs/Basics.h"

#include <QFileInfo>

namespace Basics {

QByteArray DescramblePassword(const QByteArray& stored, const QByteArray& key)
{
    QByteArray result(stored.size(), '\0');
    for (int i = 1; i <= stored.size(); ++i) {
        // Byte 50 uses key position 50 and byte 51 wraps to 2 + 49 % 49 = 2, so position 1 serves
        // the first byte alone.
        const int keyPosition = i == 1 ? 1 : 2 + (i - 2) % 49;
        // Positions past the end of a short key subtract 0 and leave the byte unchanged.
        const quint8 keyByte = keyPosition <= key.size() ? quint8(key[keyPosition - 1]) : 0;
        result[i - 1] = char(quint8(quint8(stored[i - 1]) - keyByte));
    }
    return result;
}

QString unquoted(const QString& path)
{
    // The length check keeps a lone quote, which is both start and end, as it is.
    if (path.size() >= 2 && path.startsWith('"') && path.endsWith('"'))
        return path.mid(1, path.size() - 2);
    return path;
}

QString baseName(const QString& databasePath)
{
    const QString path = unquoted(databasePath);
    const QString name = path.mid(path.lastIndexOf('/') + 1);
    const int dot = name.lastIndexOf('.');
    return dot < 0 ? name : name.left(dot);
}

QString backupStamp(const QDateTime& when)
{
    // MM is the month and mm the minutes; Retention.cpp parses this same twelve-digit layout.
    return when.toString(QStringLiteral("ddMMyyyyHHmm"));
}

QString joinPath(const QString& directory, const QString& fileName)
{
    return directory.endsWith('/') ? directory + fileName : directory + '/' + fileName;
}

QString serverPath(const QString& databasePath)
{
    const QString path = unquoted(databasePath);
    // A colon anywhere counts as a server path, and an empty path stays empty instead of becoming
    // the working directory.
    if (path.isEmpty() || path.startsWith('/') || path.contains(':'))
        return path;
    return QFileInfo(path).absoluteFilePath();
}

QString lowerAsciiOnly(const QString& text)
{
    QString out = text;
    for (QChar& c : out)
        if (c >= 'A' && c <= 'Z')
            c = QChar(c.unicode() + ('a' - 'A'));
    return out;
}

QString timeText(const QDateTime& when)
{
    return when.toString(QStringLiteral("HH:mm:ss"));
}

} // namespace Basics
