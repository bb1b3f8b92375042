/*
 * Looks for conditions that endanger a live Firebird database and returns them as findings with a
 * Portuguese text. checkHealth judges the disks first, then reads the header, and goes on to the
 * log and the optional validation once the header was read. The checks share one HealthResult, and
 * a server read that throws becomes a line in unread through attempt, so it does not lose what the
 * others found. Nothing is stored here: the caller passes in how far the log was read and takes
 * back logBytes and validated.
 */
#include "health/HealthCheck.h"

#include "services/DatabaseProbe.h"
#include "services/Files.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QLocale>
#include <QRegularExpression>
#include <functional>

namespace {
QString sizeText(double bytes)
{
    return QLocale(QLocale::Portuguese, QLocale::Brazil).formattedDataSize(qint64(bytes), 1, QLocale::DataSizeTraditionalFormat);
}

// The first 16 hex digits, 64 bits of the hash, give a short one-line signature for a text of
// several lines.
QString digest(const QString& text)
{
    return QString::fromLatin1(QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Sha256).toHex().left(16));
}

// 10 is the length of "user_name=", so user_name=SYSDBA gives SYSDBA; a login without that line
// gives an empty name.
QString loginUser(const QStringList& login)
{
    for (const QString& line : login)
        if (line.startsWith(QLatin1String("user_name=")))
            return line.mid(10);
    return {};
}

// Runs one read; its failure is said, never thrown.
bool attempt(HealthResult& result, const QString& what, const std::function<void()>& read)
{
    try {
        read();
        return true;
    } catch (const std::exception& e) {
        result.unread << QStringLiteral("%1: %2").arg(what, QString::fromUtf8(e.what()).simplified());
        return false;
    }
}

void checkHeader(IDatabaseProbe& probe, const HealthInputs& in, HealthResult& result)
{
    DatabaseHeader header;
    result.headerRead = attempt(result, QStringLiteral("Cabeçalho do banco"),
                                [&] { header = probe.header(in.login, in.database); });
    if (!result.headerRead)
        return;
    if (!header.forcedWrites)
        result.findings.append({QStringLiteral("gravacao-forcada"), QStringLiteral("desligada"),
                                QStringLiteral("A gravação forçada (forced writes) do banco %1 está desligada: uma "
                                               "queda de energia ou do sistema pode corromper o banco. Ligue-a com: "
                                               "gfix -write sync -user %2 -password <senha> localhost:%1")
                                    .arg(in.database, loginUser(in.login))});
    // Example: next 150000 and oldest active 20000 leave a gap of 130000, a finding when maxGap is
    // 100000. A gap equal to maxGap is not one.
    const qint64 gap = header.nextTransaction - header.oldestActive;
    if (gap > in.settings.maxGap) {
        QString who;
        std::optional<TransactionHolder> holder;
        if (attempt(result, QStringLiteral("Conexões (MON$ATTACHMENTS)"),
                    [&] { holder = probe.oldestActiveHolder(in.login, in.database); })) {
            // The probe may see just this user's own connections, so the holder it returns can
            // have a younger transaction than the header's oldest. It is named only when its
            // number reaches down to oldestActive.
            if (holder && holder->transaction <= header.oldestActive)
                who = QStringLiteral(" Quem a segura: usuário %1, endereço %2, programa %3, desde %4 (transação %5).")
                          .arg(holder->user, holder->address.isEmpty() ? QStringLiteral("local") : holder->address,
                               holder->process.isEmpty() ? QStringLiteral("desconhecido") : holder->process,
                               holder->since, QString::number(holder->transaction));
            else
                who = QStringLiteral(" A conexão que a segura não está visível para o usuário %1 (as tabelas "
                                     "MON$ mostram a um usuário comum só as próprias conexões).")
                          .arg(loginUser(in.login));
        } else {
            who = QStringLiteral(" Não foi possível ler quem a segura.");
        }
        // The signature is the oldest active transaction, not the gap: a gap growing from 130000
        // to 140000 leaves the finding the same, while another transaction becoming the oldest
        // makes it new.
        result.findings.append(
            {QStringLiteral("transacoes"), QString::number(header.oldestActive),
             QStringLiteral("Uma transação está aberta há muito tempo no banco %1: entre a mais antiga ativa (%2) e a "
                            "próxima (%3) há %4 transações (limite %5). A coleta de lixo fica parada e o banco cada "
                            "vez mais lento.%6 Encerre essa transação ou o programa que a mantém aberta.")
                 .arg(in.database, QString::number(header.oldestActive), QString::number(header.nextTransaction),
                      QString::number(gap), QString::number(in.settings.maxGap), who)});
    }
    if (header.backup != DatabaseHeader::Backup::Normal) {
        // Firebird by default puts the delta beside the database under this name. When this
        // process cannot see it there, the finding still stands, with its size given as unknown.
        const QString delta = in.database + QStringLiteral(".delta");
        const QFileInfo deltaFile(delta);
        const QString size = deltaFile.exists() ? sizeText(double(deltaFile.size())) : QStringLiteral("tamanho desconhecido");
        const bool merge = header.backup == DatabaseHeader::Backup::Merge;
        result.findings.append(
            {QStringLiteral("bloqueio-backup"), merge ? QStringLiteral("merge") : QStringLiteral("lock"),
             merge ? QStringLiteral("O banco %1 está juntando o arquivo delta (%2, %3) depois de um backup físico "
                                    "(\"backup merge\"): se isso não terminar, use ALTER DATABASE END BACKUP.")
                         .arg(in.database, delta, size)
                   : QStringLiteral("O banco %1 ficou em estado de backup físico (\"backup lock\", de nbackup ou "
                                    "ALTER DATABASE BEGIN BACKUP): as gravações vão para o arquivo delta %2, que "
                                    "já tem %3 e cresce sem fim. Termine-o com ALTER DATABASE END BACKUP (isql) "
                                    "ou nbackup -N localhost:%1.")
                         .arg(in.database, delta, size)});
    }
}

// Forecasts a disk once even when several targets lie on it, telling disks apart by device number.
// A target's disk takes the pace of the archives, plus the database's growth when it lives there
// too; a database disk without a target gets the growth alone.
void checkRoom(const HealthInputs& in, HealthResult& result)
{
    const qint64 databaseSize = QFileInfo(in.database).size();
    const auto databaseVolume = volumeOf(QFileInfo(in.database).absolutePath());
    QList<quint64> seen;
    auto warn = [&](const QString& directory, qint64 freeBytes, double perDay) {
        const auto days = daysUntilFull(freeBytes, perDay);
        if (!days || *days >= in.settings.warnDays)
            return;
        const QString when = *days < 1 ? QStringLiteral("menos de 1 dia")
                                       : QStringLiteral("%1 %2").arg(*days).arg(*days == 1 ? "dia" : "dias");
        // With an empty signature the finding stays the same while the days count down from 9 to
        // 8; the number there would make it news whenever it moved.
        result.findings.append({QStringLiteral("espaco:") + directory, {},
                                QStringLiteral("O disco de %1 enche em %2: há %3 livres e os backups do histórico "
                                               "ocupam cerca de %4 por dia. Libere espaço ou use um disco maior.")
                                    .arg(directory, when, sizeText(double(freeBytes)), sizeText(perDay))});
    };
    for (const QString& directory : in.targets) {
        const auto volume = volumeOf(directory);
        if (!volume) {
            result.unread << QStringLiteral("Espaço em %1: o diretório não pôde ser lido.").arg(directory);
            continue;
        }
        if (seen.contains(volume->device))
            continue;
        seen << volume->device;
        const QString base = QFileInfo(in.database).completeBaseName();
        // Counts the archives now in the directory by name: /dados/loja.fdb looks for loja*.zip.
        const int stored = int(QDir(directory).entryList({base + QStringLiteral("*.zip")}, QDir::Files).size());
        const RoomPace pace = paceOf(in.archives, in.keep, stored, databaseSize);
        const bool withDatabase = databaseVolume && databaseVolume->device == volume->device;
        warn(directory, volume->freeBytes, pace.archivesPerDay + (withDatabase ? pace.databasePerDay : 0));
    }
    if (databaseVolume && !seen.contains(databaseVolume->device))
        warn(QFileInfo(in.database).absolutePath(), databaseVolume->freeBytes,
             paceOf(in.archives, in.keep, int(in.archives.size()), databaseSize).databasePerDay);
}

void checkLog(IDatabaseProbe& probe, const HealthInputs& in, HealthResult& result)
{
    // Held as UTF-8 bytes because logSeen is a byte offset: an accented letter takes two bytes, so
    // the same offset in a QString would fall elsewhere.
    QByteArray log;
    if (!attempt(result, QStringLiteral("Log do servidor"), [&] { log = probe.serverLog(in.login).toUtf8(); }))
        return;
    // Set before the returns below so that the caller can store the new mark on the first check
    // too, and when nothing alarming is found.
    result.logBytes = log.size();
    // The first check only marks where it starts: what happened before is
    // not news of this machine's watch. A log shorter than what was read
    // before was rotated: all of it is new.
    if (in.logSeen < 0)
        return;
    // With logSeen at 5000, a log of 5200 bytes gives its last 200, one of 300 bytes is taken
    // whole, and one of exactly 5000 gives nothing.
    const QByteArray fresh = in.logSeen <= log.size() ? log.mid(in.logSeen) : log;
    const QStringList entries = alarmingLogEntries(QString::fromUtf8(fresh));
    if (entries.isEmpty())
        return;
    // Quotes the last five: 7 entries start at index 2, and with 3 the qMax turns -2 into 0. The
    // text still counts all of them.
    const QString quoted = entries.mid(qMax<qsizetype>(0, entries.size() - 5)).join(QStringLiteral("\n"));
    result.findings.append({QStringLiteral("log"), digest(quoted),
                            QStringLiteral("O log do servidor Firebird registrou %1 desde a última verificação "
                                           "(possível dano no banco ou no disco):\n%2")
                                .arg(entries.size() == 1 ? QStringLiteral("1 problema")
                                                         : QStringLiteral("%1 problemas").arg(entries.size()),
                                     quoted)});
}

void checkValidation(IDatabaseProbe& probe, const HealthInputs& in, HealthResult& result)
{
    ValidationReport report;
    if (!attempt(result, QStringLiteral("Validação"),
                 [&] { report = probe.validateWithoutWaiting(in.login, in.database); }))
        return;
    // Reached once the read succeeded; a failed validation leaves it false, so the caller records
    // no date and the validation stays due.
    result.validated = true;
    if (!report.busy.isEmpty())
        result.notes << QStringLiteral("Tabelas em uso, não validadas desta vez: %1.").arg(report.busy.join(", "));
    // The signature covers all errors while the text shows the first ten, so a change in the
    // eleventh still makes the finding new.
    if (!report.errors.isEmpty())
        result.findings.append({QStringLiteral("validacao"), digest(report.errors.join('\n')),
                                QStringLiteral("A validação do banco %1 encontrou problemas:\n%2\nFaça um backup e "
                                               "uma restauração (gbak) fora do horário de uso.")
                                    .arg(in.database, report.errors.mid(0, 10).join('\n'))});
}
} // namespace

// Walks the log as headings and details: an unindented line starts an entry and becomes the
// heading, an indented one is tested against the patterns. An entry with two matching lines gives
// two results under the same heading; the heading itself is not tested.
QStringList alarmingLogEntries(const QString& log)
{
    static const QRegularExpression alarming(
        QStringLiteral("consistency check|bugcheck|I/O error|corrupt|checksum error|wrong page type|"
                       "page \\d+ is of wrong type|damaged|Error while trying to (read|write)|"
                       "operating system directive \\S+ failed"),
        QRegularExpression::CaseInsensitiveOption);
    QStringList found;
    QString heading;
    for (const QString& line : log.split('\n')) {
        if (line.trimmed().isEmpty())
            continue;
        if (!line.startsWith('\t') && !line.startsWith(' ')) {
            heading = line.simplified();
            continue;
        }
        if (alarming.match(line).hasMatch())
            found << QStringLiteral("  %1: %2").arg(heading, line.simplified().left(300));
    }
    return found;
}

HealthResult checkHealth(IDatabaseProbe& probe, const HealthInputs& in)
{
    HealthResult result;
    // First because it needs no server: with the server down, the disks are still judged.
    checkRoom(in, result);
    checkHeader(probe, in, result);
    if (!result.headerRead)
        return result; // the server does not answer: the rest would only wait again
    checkLog(probe, in, result);
    if (in.validate)
        checkValidation(probe, in, result);
    return result;
}
