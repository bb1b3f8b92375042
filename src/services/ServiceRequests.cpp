/*
 * Builds the binary requests for Firebird's service manager and reads some of the text that comes
 * back. A start request is one action byte followed by its items, written by two helpers that fix
 * the little-endian layout; the attach block has a layout of its own with one-byte lengths.
 * Nothing is sent from here: callers get the bytes and pass them on. The functions share no
 * changing state, so they may be called in any order.
 */
#include "services/BackupService.h"
#include "services/DatabaseProbe.h"
#include "services/PageCopies.h"

#include "services/Errors.h"

#include <QRegularExpression>
#include <QtEndian>

namespace service_requests {

namespace {
constexpr char kSpbVersion = 2;
constexpr char kSpbCurrentVersion = 2;
constexpr char kSpbUserName = 28;
constexpr char kSpbPassword = 29;
constexpr char kActionBackup = 1;
constexpr char kSpbDbName = 106;
constexpr char kSpbOptions = 108;
constexpr char kSpbBackupFile = 5;
constexpr char kSpbVerbose = 107;
constexpr char kActionValidate = 30;
constexpr char kActionDbStats = 11;
constexpr char kActionGetFbLog = 12;
// The same number as kSpbBackupFile and kSpbPageCopyLevel: an item has its meaning only within its
// action, so these constants cannot be swapped between requests.
constexpr char kSpbValLockTimeout = 5;
constexpr char kActionProperties = 8;
constexpr char kActionPageCopy = 20;
constexpr char kActionPageRestore = 21;
constexpr char kSpbPageCopyLevel = 5;
constexpr char kSpbPageCopyFile = 6;
constexpr char kPrpForceShutdown = 41;
constexpr char kPrpAttachmentsShutdown = 42;
constexpr char kPrpShutdownMode = 44;
constexpr char kPrpOnlineMode = 45;
constexpr char kPrpModeNormal = 0;
constexpr char kPrpModeFull = 3;
constexpr quint32 kHeaderPages = 0x04;
constexpr quint32 kNoGarbageCollect = 8;

// Writes the item, a two-byte length and the bytes without a terminator: item 106 with "a.fdb"
// gives 106, 5, 0 and the five letters. The length field holds at most 65535.
void appendShortString(QByteArray& out, char item, const QByteArray& text)
{
    out.append(item);
    char length[2];
    qToLittleEndian<quint16>(quint16(text.size()), length);
    out.append(length, 2);
    out.append(text);
}
// Carries no length, as the number is always four bytes: item 108 with 4 gives 108, 4, 0, 0, 0.
void appendNumber(QByteArray& out, char item, quint32 number)
{
    out.append(item);
    char bytes[4];
    qToLittleEndian<quint32>(number, bytes);
    out.append(bytes, 4);
}
} // namespace

QByteArray attachBlock(const QStringList& params)
{
    QByteArray block;
    block.append(kSpbVersion);
    block.append(kSpbCurrentVersion);
    for (const QString& line : params) {
        // Split at the first "=" only, so a password may contain more of them: "password=a=b"
        // gives 29, 3, "a=b". The name is trimmed and lowercased, but the value keeps its spaces.
        const int eq = line.indexOf('=');
        const QString name = (eq < 0 ? line : line.left(eq)).trimmed().toLower();
        QByteArray value = eq < 0 ? QByteArray() : line.mid(eq + 1).toUtf8();
        // A line is C text: it ends at its first 0 byte, as the server reads it.
        if (const qsizetype nul = value.indexOf('\0'); nul >= 0)
            value.truncate(nul);
        if (name == "connect_timeout") {
            // A number: its length (4), then four bytes.
            block.append(char(57));
            block.append(char(4));
            char seconds[4];
            // Negative or unreadable values become 0; "connect_timeout=10" ends in 10, 0, 0, 0.
            qToLittleEndian<quint32>(quint32(qMax(0, value.toInt())), seconds);
            block.append(seconds, 4);
            continue;
        }
        char item;
        if (name == "user_name")
            item = kSpbUserName;
        else if (name == "password")
            item = kSpbPassword;
        else
            throw UserError(QStringLiteral("Parâmetro de serviço desconhecido: %1").arg(name));
        // The length must fit one byte and counts UTF-8 bytes, not characters: "ã" takes two.
        if (value.size() > 255)
            throw UserError(QStringLiteral("Parâmetro de serviço longo demais: %1").arg(name));
        block.append(item);
        block.append(char(quint8(value.size())));
        block.append(value);
    }
    return block;
}

QByteArray backupStart(const QByteArray& databasePath, const QByteArray& backupFile, bool verbose)
{
    QByteArray request;
    request.append(kActionBackup);
    appendShortString(request, kSpbDbName, databasePath);
    appendNumber(request, kSpbOptions, kNoGarbageCollect);
    appendShortString(request, kSpbBackupFile, backupFile);
    // A bare item with no value after it.
    if (verbose)
        request.append(kSpbVerbose);
    return request;
}

QByteArray validateStart(const QByteArray& databasePath)
{
    QByteArray request;
    request.append(kActionValidate);
    appendShortString(request, kSpbDbName, databasePath);
    return request;
}

// With a lock timeout of 0 a table in use is reported at once instead of waited for;
// parseValidation lists it as busy. Appending works because items simply follow one another after
// the action.
QByteArray validateWithoutWaitingStart(const QByteArray& databasePath)
{
    QByteArray request = validateStart(databasePath);
    appendNumber(request, kSpbValLockTimeout, 0);
    return request;
}

QByteArray headerStatsStart(const QByteArray& databasePath)
{
    QByteArray request;
    request.append(kActionDbStats);
    appendShortString(request, kSpbDbName, databasePath);
    appendNumber(request, kSpbOptions, kHeaderPages);
    return request;
}

// With force, the server cuts off the connections left when the seconds run out; without it, the
// shutdown fails if some remain. Negative seconds count as 0. The database stays closed until a
// request from onlineStart is run.
QByteArray shutdownStart(const QByteArray& databasePath, int seconds, bool force)
{
    QByteArray request;
    request.append(kActionProperties);
    appendShortString(request, kSpbDbName, databasePath);
    // The mode is a single byte, so it must not go through appendNumber, which would write four.
    request.append(kPrpShutdownMode);
    request.append(kPrpModeFull);
    appendNumber(request, force ? kPrpForceShutdown : kPrpAttachmentsShutdown, quint32(qMax(0, seconds)));
    return request;
}

QByteArray onlineStart(const QByteArray& databasePath)
{
    QByteArray request;
    request.append(kActionProperties);
    appendShortString(request, kSpbDbName, databasePath);
    request.append(kPrpOnlineMode);
    request.append(kPrpModeNormal);
    return request;
}

QByteArray pageCopyStart(const QByteArray& databasePath, int level, const QByteArray& file)
{
    QByteArray request;
    request.append(kActionPageCopy);
    appendShortString(request, kSpbDbName, databasePath);
    appendNumber(request, kSpbPageCopyLevel, quint32(qMax(0, level)));
    appendShortString(request, kSpbPageCopyFile, file);
    return request;
}

// The same item is repeated for each file, and its order is the order of the chain: level 0 first,
// then each next level.
QByteArray pageRestoreStart(const QByteArray& databasePath, const QList<QByteArray>& chain)
{
    QByteArray request;
    request.append(kActionPageRestore);
    appendShortString(request, kSpbDbName, databasePath);
    for (const QByteArray& file : chain)
        appendShortString(request, kSpbPageCopyFile, file);
    return request;
}

QByteArray serverLogStart()
{
    return QByteArray(1, kActionGetFbLog);
}

// Follows the current table through the verbose text. "writing data for table T", "20000 records
// written", "25000 records written" leaves T at 25000, since each count replaces the one before.
QMap<QString, qint64> tableCounts(const QString& verboseText)
{
    static const QRegularExpression table(QStringLiteral("(?:writing|restoring) data for table (\\S+)"));
    static const QRegularExpression records(QStringLiteral("^\\s*(\\d+) records (?:written|restored)"));
    QMap<QString, qint64> counts;
    QString current;
    for (QString line : verboseText.split('\n')) {
        line = line.trimmed();
        if (line.startsWith(QLatin1String("gbak:")))
            line = line.mid(5);
        if (const auto m = table.match(line); m.hasMatch()) {
            current = m.captured(1);
            // A table without any records line still appears, with 0.
            counts.insert(current, 0);
        } else if (const auto r = records.match(line); r.hasMatch() && !current.isEmpty()) {
            // Long tables report every 20000 records; the last line is the total.
            counts[current] = r.captured(1).toLongLong();
        } else if (!line.startsWith(QLatin1String(" ")) && !line.isEmpty() && !current.isEmpty()
                   && !line.contains(QLatin1String("records"))) {
            current.clear(); // the table's data ended: nothing later counts for it
        }
    }
    return counts;
}

QString joinStatusMessages(const QStringList& messages)
{
    QString text = messages.join("\r\n");
    // Drops only the very last full stop: "a." and "b." become "a.", a line break and "b".
    if (text.endsWith('.'))
        text.chop(1);
    return text;
}

} // namespace service_requests
