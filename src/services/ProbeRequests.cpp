/*
 * Turns the text the Firebird server returns for header statistics and for a validation into
 * structures. Both parsers walk the text line by line, keep no state between calls and pass over
 * lines they do not recognise. A header without its transaction counter is an error, whereas an
 * empty validation text gives an empty report.
 */
#include "services/DatabaseProbe.h"

#include "services/Errors.h"

#include <QRegularExpression>

namespace service_requests {

DatabaseHeader parseHeader(const QString& text)
{
    DatabaseHeader header;
    // Set by toLongLong, so a "Next transaction" line whose value is not a number counts as
    // missing too. The other counters just become 0 then.
    bool sawNext = false;
    for (const QString& raw : text.split('\n')) {
        const QString line = raw.trimmed();
        const qsizetype tab = line.indexOf('\t');
        if (tab < 0)
            continue;
        // The first tab parts name from value, and trimming drops further tabs: "Next
        // transaction\t\t42" gives 42.
        const QString name = line.left(tab).trimmed();
        const QString value = line.mid(tab).trimmed();
        if (name == QLatin1String("Oldest transaction"))
            header.oldestInteresting = value.toLongLong();
        else if (name == QLatin1String("Oldest active"))
            header.oldestActive = value.toLongLong();
        else if (name == QLatin1String("Oldest snapshot"))
            header.oldestSnapshot = value.toLongLong();
        else if (name == QLatin1String("Next transaction"))
            header.nextTransaction = value.toLongLong(&sawNext);
        else if (name == QLatin1String("Attributes")) {
            const QStringList attributes = value.split(',', Qt::SkipEmptyParts);
            for (QString attribute : attributes) {
                // "force write, backup lock" splits into "force write" and " backup lock";
                // untrimmed, the second would match nothing.
                attribute = attribute.trimmed();
                if (attribute == QLatin1String("force write"))
                    header.forcedWrites = true;
                else if (attribute == QLatin1String("backup lock"))
                    header.backup = DatabaseHeader::Backup::Locked;
                else if (attribute == QLatin1String("backup merge"))
                    header.backup = DatabaseHeader::Backup::Merge;
            }
        }
    }
    if (!sawNext)
        throw UserError(QStringLiteral("O servidor não informou o cabeçalho do banco de dados."));
    return header;
}

ValidationReport parseValidation(const QString& text)
{
    // "Relation 128 (T)" opens each table; "Acquire relation lock failed"
    // says it was in use and skipped; its "N ERRORS found" line then counts
    // only that, not damage.
    static const QRegularExpression relation(QStringLiteral("Relation \\d+ \\(([^)]*)\\)"));
    static const QRegularExpression errors(QStringLiteral("(\\d+) ERRORS found"));
    ValidationReport report;
    QString table;
    bool skipped = false;
    for (const QString& raw : text.split('\n')) {
        const QString line = raw.trimmed();
        // Only a change of name starts a new table. An "ERRORS found" line that names the same
        // relation again must not clear skipped, or the failed lock would be reported as damage.
        if (const auto m = relation.match(line); m.hasMatch() && m.captured(1) != table) {
            table = m.captured(1);
            skipped = false;
        }
        if (line.contains(QLatin1String("Acquire relation lock failed"))) {
            skipped = true;
            report.busy << table;
            continue;
        }
        if (skipped)
            continue;
        // Tested before the general "error" search, which ignores case and would match this line
        // as well, keeping the text in front of "Relation".
        if (errors.match(line).hasMatch())
            report.errors << line.mid(line.indexOf(QLatin1String("Relation")));
        else if (line.contains(QLatin1String("error"), Qt::CaseInsensitive))
            report.errors << line;
    }
    return report;
}

} // namespace service_requests
