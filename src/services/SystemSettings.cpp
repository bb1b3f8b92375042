/*
 * Turns the INI text of the configuration files into one SystemSettings object. parse() reduces a
 * file's bytes to a map of "section/key" to value plus a list of names it refused, and readInto()
 * converts those values and stores them through the setters. load() runs readInto() for the system
 * file and then the user file on the same object, so the second pass starts from what the first
 * left. Values that cannot be read do not stop the loading: they are recorded with markInvalid()
 * and surface later through requireValid(), mailProblem() or archivePassword(). The weekday
 * helpers at the end translate between day names and the numbers 1 to 7.
 */
#include "services/SystemSettings.h"

#include <algorithm>
#include <cstring>

#include "services/Errors.h"
#include "services/Files.h"

#include <QFile>
#include <QSysInfo>

namespace {
// Blanks only: every other character belongs to the value.
QString trimBlanks(const QString& text)
{
    qsizetype from = 0, to = text.size();
    // A carriage return counts as a blank, so files with CRLF line ends read the same as those
    // with LF. Text made of blanks alone gives an empty result: this loop stops at the end and the
    // next one has nothing left to do.
    while (from < to && (text[from] == ' ' || text[from] == '\t' || text[from] == '\r'))
        ++from;
    while (to > from && (text[to - 1] == ' ' || text[to - 1] == '\t' || text[to - 1] == '\r'))
        --to;
    return text.mid(from, to - from);
}

// A file without a name, or one that cannot be opened, changes nothing and reports nothing, so
// both files are optional.
void readInto(const QString& file, SystemSettings& settings)
{
    QFile in(file);
    if (file.isEmpty() || !in.open(QIODevice::ReadOnly))
        return;
    QStringList invalid;
    const auto values = SystemSettings::parse(in.readAll(), &invalid);
    // markInvalid keeps the first text given for a name, and nothing here removes an entry. A
    // value refused in the system file therefore stays reported even when the user file holds a
    // readable one.
    for (const QString& name : invalid)
        settings.markInvalid(name);
    // Runs the setter only when the file holds the key. This is what makes the override work key
    // by key: an absent key leaves the built-in default or the value of the file read before.
    auto apply = [&](const char* name, auto setter) {
        if (values.contains(QLatin1String(name)))
            setter(values.value(QLatin1String(name)));
    };
    apply("firebird/default_password", [&](const QString& v) { settings.setDefaultAdminPassword(v); });
    apply("sibling/scramble_key", [&](const QString& v) { settings.setScrambleKey(v); });
    apply("internet/archive_password", [&](const QString& v) { settings.setArchivePassword(v); });
    // Only the listed words, in any letter case, mean no. All other text counts as yes, including
    // an empty value.
    const auto yes = [](const QString& v) { return !QStringList{"false", "0", "no", "não", "nao", "off"}.contains(v.toLower()); };
    apply("verify/test_restore", [&](const QString& v) { settings.setTestRestore(yes(v)); });
    apply("schedule/catch_up", [&](const QString& v) { settings.setCatchUp(yes(v)); });
    apply("schedule/days", [&](const QString& v) {
        if (const auto days = SystemSettings::parseRunDays(v))
            settings.setRunDays(*days);
        else
            settings.markInvalid(QStringLiteral("schedule/days"),
                                 QStringLiteral("A configuração \"schedule/days\" em tormalin.conf não pôde ser lida: "
                                                "use dias como seg-sab ou seg,qua,sex (ou todos)."));
    });
    // toInt gives 0 for text that is not a number, so such text and negative numbers both end as
    // 0. Settings below with a lower bound of 1 end at 1 in the same way.
    apply("schedule/grace_minutes", [&](const QString& v) { settings.setGraceMinutes(qMax(0, v.toInt())); });
    apply("recovery/public_key", [&](const QString& v) {
        // The abort option makes a stray character fail the decoding instead of being skipped. The
        // result must be exactly 32 bytes. Blank text is neither stored nor reported, so it leaves
        // a key from the system file in place.
        const auto key = QByteArray::fromBase64Encoding(v.trimmed().toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
        if (key && key.decoded.size() == 32)
            settings.setRecoveryPublicKey(key.decoded);
        else if (!v.trimmed().isEmpty())
            settings.markInvalid(QStringLiteral("recovery/public_key"),
                                 QStringLiteral("A configuração \"recovery/public_key\" em tormalin.conf não é uma chave "
                                                "pública de recuperação (use a linha que tormalin-chave gerar mostra)."));
    });
    apply("monitor/url", [&](const QString& v) {
        QString url = v;
        // The run events are appended to this address with their own slash, so the ones at its end
        // are dropped: "host/abc//" becomes "host/abc".
        while (url.endsWith('/'))
            url.chop(1);
        settings.setMonitorUrl(url);
    });
    apply("schedule/handoff_wait_seconds", [&](const QString& v) { settings.setHandoffWaitSeconds(qMax(1, v.toInt())); });
    apply("notify/success", [&](const QString& v) { settings.setNotifySuccess(yes(v)); });
    const auto count = [](const QString& v) { return qMax(0, v.toInt()); };
    // setRetention takes both counts at once, so each of these two lines passes the other count
    // back unchanged.
    apply("retention/local_keep", [&](const QString& v) { settings.setRetention(count(v), settings.remoteKeep()); });
    apply("retention/remote_keep", [&](const QString& v) { settings.setRetention(settings.localKeep(), count(v)); });
    // The grouped settings follow one pattern: copy the current group, change the fields the file
    // names, store the group back. Starting from an empty group instead would lose what the system
    // file set.
    TransferOptions transfer = settings.transfer();
    apply("internet/tls_pin", [&](const QString& v) { transfer.tlsPin = v; });
    apply("internet/known_hosts", [&](const QString& v) {
        // mid(1) drops only the tilde and keeps the slash: with HOME at /home/u, "~/keys" becomes
        // "/home/u/keys". A tilde in any other position is left as written.
        transfer.knownHosts = v.startsWith(QLatin1String("~/")) ? qEnvironmentVariable("HOME") + v.mid(1) : v;
    });
    // The pointers lead into the local copy, so the setTransfer call has to come after this loop.
    // A timetable that cannot be parsed leaves the former limit standing and is marked invalid.
    for (const auto& [name, cap] : {std::pair{"internet/max_upload_kbps", &transfer.maxUpload},
                                    std::pair{"internet/max_download_kbps", &transfer.maxDownload}})
        apply(name, [&](const QString& v) {
            if (const auto schedule = RateSchedule::parse(v))
                *cap = *schedule;
            else
                settings.markInvalid(QString::fromLatin1(name), SystemSettings::invalidRateText(QString::fromLatin1(name)));
        });
    settings.setTransfer(transfer);
    S3Settings s3 = settings.s3();
    apply("s3/endpoint", [&](const QString& v) { s3.endpoint = v; });
    apply("s3/region", [&](const QString& v) { s3.region = v; });
    apply("s3/access_key", [&](const QString& v) { s3.accessKey = v; });
    apply("s3/secret_key", [&](const QString& v) { s3.secretKey = v; });
    apply("s3/shop", [&](const QString& v) { s3.shop = v; });
    apply("s3/lock_days", [&](const QString& v) { s3.lockDays = qMax(0, v.toInt()); });
    apply("s3/lock_mode", [&](const QString& v) {
        const QString mode = v.trimmed().toUpper();
        if (mode == QLatin1String("COMPLIANCE") || mode == QLatin1String("GOVERNANCE"))
            s3.lockMode = mode;
        else
            settings.markInvalid(QStringLiteral("s3/lock_mode"),
                                 QStringLiteral("A configuração \"s3/lock_mode\" em tormalin.conf deve ser "
                                                "COMPLIANCE ou GOVERNANCE."));
    });
    // The object store shares the limits of the [internet] section. They are copied here, so the
    // transfer keys must be applied before this point.
    s3.maxUpload = transfer.maxUpload;
    s3.maxDownload = transfer.maxDownload;
    settings.setS3(s3);
    CopiesSettings copies = settings.copies();
    apply("copies/local_dir", [&](const QString& v) { copies.localDir = v; });
    apply("copies/offsite", [&](const QString& v) { copies.offsite = v; });
    apply("copies/offsite_user", [&](const QString& v) { copies.offsiteUser = v; });
    apply("copies/offsite_password", [&](const QString& v) { copies.offsitePassword = v; });
    apply("copies/local_encrypted", [&](const QString& v) { copies.localEncrypted = yes(v); });
    settings.setCopies(copies);
    HealthSettings health = settings.health();
    apply("health/check", [&](const QString& v) { health.enabled = yes(v); });
    apply("health/max_gap", [&](const QString& v) { health.maxGap = qMax<qint64>(1, v.toLongLong()); });
    apply("health/warn_days", [&](const QString& v) { health.warnDays = qMax(0, v.toInt()); });
    apply("health/validate", [&](const QString& v) {
        health.validateWeekly = QStringList{"weekly", "semanal"}.contains(v.trimmed().toLower());
    });
    settings.setHealth(health);
    IncrementSettings increments = settings.increments();
    apply("increments/every_minutes", [&](const QString& v) { increments.everyMinutes = qMax(0, v.toInt()); });
    apply("increments/keep_days", [&](const QString& v) { increments.keepDays = qMax(1, v.toInt()); });
    apply("increments/hours", [&](const QString& v) {
        const QStringList ends = v.split('-');
        const QTime from = QTime::fromString(ends.value(0).trimmed(), QStringLiteral("HH:mm"));
        const QTime to = QTime::fromString(ends.value(1).trimmed(), QStringLiteral("HH:mm"));
        // value(1) gives empty text when there is no "-", which fails isValid. Both ends must lie
        // in the same day: "20:00-06:00" is refused because from is later than to, and the former
        // hours stay.
        if (ends.size() == 2 && from.isValid() && to.isValid() && from <= to) {
            increments.from = from;
            increments.to = to;
        } else {
            settings.markInvalid(QStringLiteral("increments/hours"),
                                 QStringLiteral("A configuração \"increments/hours\" em tormalin.conf deve ser um "
                                                "intervalo do dia, como 08:00-20:00."));
        }
    });
    settings.setIncrements(increments);
    RestoreSettings restore = settings.restore();
    apply("restore/shutdown_seconds", [&](const QString& v) { restore.shutdownSeconds = qMax(0, v.toInt()); });
    apply("restore/force", [&](const QString& v) { restore.force = yes(v); });
    apply("restore/keep_previous", [&](const QString& v) { restore.keepPrevious = qMax(1, v.toInt()); });
    apply("drill/weekday", [&](const QString& v) { restore.drillWeekday = RestoreSettings::weekdayOf(v); });
    settings.setRestore(restore);
    // Key by key like every other section: a user file that sets only the
    // server keeps the system file's port and addressees.
    MailSettings mail = settings.mail();
    apply("mail/server", [&](const QString& v) { mail.server = v; });
    apply("mail/port", [&](const QString& v) { mail.port = v.toInt(); });
    apply("mail/tls", [&](const QString& v) { mail.tls = v.toLower(); });
    apply("mail/user", [&](const QString& v) { mail.user = v; });
    apply("mail/password", [&](const QString& v) { mail.password = v; });
    apply("mail/from", [&](const QString& v) { mail.from = v; });
    apply("mail/to", [&](const QString& v) {
        // The list is replaced, not extended: a user file that names addressees drops those of the
        // system file.
        mail.to.clear();
        for (const QString& to : v.split(',', Qt::SkipEmptyParts))
            mail.to << to.trimmed();
    });
    settings.setMail(mail);
    // User and password are stored together, but a file may give just one. The missing half is
    // taken from the settings as they stand, so a user file with only a password keeps the system
    // file's user.
    if (values.contains("firebird/user") || values.contains("firebird/password"))
        settings.setServerLogin(values.value("firebird/user", settings.serverUser()),
                                values.value("firebird/password", settings.serverPassword()));
}
} // namespace

namespace {
// Text that survives the trip back to bytes unchanged: valid UTF-8, no NUL.
bool isCleanUtf8(const QByteArray& bytes)
{
    // Decoding replaces invalid bytes with U+FFFD, which encodes back to other bytes. A lone 0xE3,
    // "ã" in Latin-1, returns as EF BF BD and the comparison fails.
    return !bytes.contains('\0') && QString::fromUtf8(bytes).toUtf8() == bytes;
}
} // namespace

// Section and key names are lowercased, values are not. When a name occurs twice in a file, the
// later line wins.
QMap<QString, QString> SystemSettings::parse(const QByteArray& text, QStringList* invalid)
{
    QMap<QString, QString> values;
    QString section;
    for (const QByteArray& rawBytes : text.split('\n')) {
        const QString rawLine = QString::fromUtf8(rawBytes);
        const QString line = trimBlanks(rawLine);
        if (line.isEmpty() || line.startsWith(';') || line.startsWith('#'))
            continue;
        if (line.startsWith('[') && line.endsWith(']')) {
            section = line.mid(1, line.size() - 2).trimmed().toLower();
            continue;
        }
        const qsizetype eq = line.indexOf('=');
        // Skips lines without "=" and lines with nothing before it. Only the first "=" separates,
        // so "a=b=c" gives key "a" and value "b=c".
        if (eq <= 0)
            continue;
        QString key = trimBlanks(line.left(eq)).toLower();
        QString value = trimBlanks(line.mid(eq + 1));
        bool clean = isCleanUtf8(rawBytes);
        if (key.endsWith(QLatin1String("_base64"))) {
            // Drops the seven characters of the suffix, so both spellings of a key share one name.
            // The decoded text is not trimmed again, which is how blanks at its ends survive.
            key.chop(7);
            const QByteArray decoded = QByteArray::fromBase64(value.toLatin1());
            clean = clean && isCleanUtf8(decoded);
            value = QString::fromUtf8(decoded);
        }
        const QString name = section.isEmpty() ? key : section + '/' + key;
        // A header field must stay one line.
        if (name == QLatin1String("mail/from") || name == QLatin1String("mail/to"))
            clean = clean && !value.contains('\r') && !value.contains('\n');
        if (!clean) {
            // Never guessed at: a password read wrongly seals archives nobody can open.
            if (invalid)
                *invalid << name;
            // Also drops a good value from an earlier line of the same file, so the refused line
            // is not hidden behind the older one.
            values.remove(name);
            continue;
        }
        values.insert(name, value);
    }
    return values;
}

SystemSettings SystemSettings::load(const QString& systemFile, const QString& userFile)
{
    SystemSettings settings;
    S3Settings s3;
    // The host name is set before the files are read, so it serves as the default that s3/shop can
    // replace.
    s3.shop = QSysInfo::machineHostName();
    settings.setS3(s3);
    readInto(systemFile, settings);
    readInto(userFile, settings);
    return settings;
}

SystemSettings SystemSettings::loadDefault()
{
    QString systemFile = qEnvironmentVariable("TORMALIN_SYSTEM_CONF");
    // A variable set to empty text counts the same as one that is not set.
    if (systemFile.isEmpty())
        systemFile = QStringLiteral("/etc/tormalin/tormalin.conf");
    return load(systemFile, userConfigDirectory() + "/tormalin.conf");
}

QString SystemSettings::notConfiguredText(const QString& name)
{
    return QStringLiteral("A configuração \"%1\" do sistema não está definida em tormalin.conf.").arg(name);
}

QString SystemSettings::invalidRateText(const QString& name)
{
    return QStringLiteral("A configuração \"%1\" em tormalin.conf não pôde ser lida: use um "
                          "número (kbit/s; 0 sem limite) ou horários como 08:00-18:00=512,18:00-08:00=0.")
        .arg(name);
}

QString SystemSettings::invalidText(const QString& name)
{
    return QStringLiteral("A configuração \"%1\" em tormalin.conf não é um texto válido (contém um caractere nulo, "
                          "uma quebra de linha ou bytes que não são UTF-8): salve o arquivo em UTF-8 e corrija o "
                          "valor.")
        .arg(name);
}

// The map is sorted by name, so the setting reported is the first in alphabetical order, not in
// file order: "increments/hours" comes before "s3/lock_mode".
void SystemSettings::requireValid() const
{
    for (auto it = invalid_.begin(); it != invalid_.end(); ++it)
        if (!it.key().startsWith(QLatin1String("mail/")))
            throw UserError(it.value());
}

QString SystemSettings::mailProblem() const
{
    for (auto it = invalid_.begin(); it != invalid_.end(); ++it)
        if (it.key().startsWith(QLatin1String("mail/")))
            return it.value();
    return {};
}

QString SystemSettings::scrambleKey() const
{
    if (scrambleKey_.isEmpty())
        throw UserError(notConfiguredText("sibling/scramble_key"));
    return scrambleKey_;
}

QString SystemSettings::archivePassword() const
{
    // Checked before the empty test, so a value that could not be read is reported with that
    // reason and not as undefined. It also wins over a readable password from the other file, and
    // agrees with hasArchivePassword, which answers true in this case.
    if (invalid_.contains(QLatin1String("internet/archive_password")))
        throw UserError(invalidText(QStringLiteral("internet/archive_password")));
    if (archivePassword_.isEmpty())
        throw UserError(notConfiguredText("internet/archive_password"));
    return archivePassword_;
}

int RestoreSettings::weekdayOf(const QString& text)
{
    const QString t = text.trimmed().toLower();
    if (t.isEmpty())
        return 7;
    if (t == QLatin1String("none") || t == QLatin1String("nenhum") || t == QLatin1String("0"))
        return 0;
    // Names of one character must match whole, the others only as a beginning. "Sábado" is
    // lowercased, folded to "sabado" and matches "sab" at index 5, giving 6; "12" matches nothing
    // and falls through to 7.
    static const char* const names[7][3] = {
        {"seg", "mon", "1"}, {"ter", "tue", "2"}, {"qua", "wed", "3"}, {"qui", "thu", "4"},
        {"sex", "fri", "5"}, {"sab", "sat", "6"}, {"dom", "sun", "7"},
    };
    QString folded = t;
    folded.replace(QChar(0xE1), 'a').replace(QChar(0xE7), 'c'); // sábado, terça
    for (int day = 0; day < 7; ++day)
        for (const char* name : names[day])
            if (std::strlen(name) == 1 ? folded == QLatin1String(name) : folded.startsWith(QLatin1String(name)))
                return day + 1;
    return 7;
}

// Each piece between commas is a single day or a range, and the result is sorted without
// duplicates: "seg-qua,ter" gives 1, 2, 3. Empty text means all seven days.
std::optional<QList<int>> SystemSettings::parseRunDays(const QString& text)
{
    const QString t = text.trimmed().toLower();
    if (t.isEmpty() || t == QLatin1String("todos") || t == QLatin1String("all"))
        return QList<int>{1, 2, 3, 4, 5, 6, 7};
    QList<int> days;
    for (const QString& piece : t.split(',', Qt::SkipEmptyParts)) {
        const QStringList ends = piece.split('-');
        if (ends.size() > 2)
            return std::nullopt;
        // Without a "-" the first and last ends are the same piece, so a single day runs through
        // the loop below as a range of one.
        const int from = RestoreSettings::weekdayOf(ends.first()), to = RestoreSettings::weekdayOf(ends.last());
        // weekdayOf reads unknown text as Sunday: only real day names count.
        for (const QString& end : ends)
            if (RestoreSettings::weekdayOf(end) == 7 && !end.trimmed().startsWith(QLatin1String("dom"))
                && !end.trimmed().startsWith(QLatin1String("sun")) && end.trimmed() != QLatin1String("7"))
                return std::nullopt;
        // Besides refusing "none" as a day, this keeps the loop below finite: d only takes values
        // from 1 to 7 and would never meet an end of 0.
        if (from == 0 || to == 0)
            return std::nullopt;
        for (int d = from;; d = d % 7 + 1) { // a range may wrap: sex-seg
            if (!days.contains(d))
                days << d;
            if (d == to)
                break;
        }
    }
    // A wrapped range is collected out of order: "sex-seg" gives 5, 6, 7, 1 and leaves here as 1,
    // 5, 6, 7.
    std::sort(days.begin(), days.end());
    return days;
}

// Lists the days one by one and does not rebuild ranges: Monday to Wednesday reads "seg,ter,qua".
// Each number must lie between 1 and 7, since it indexes the table directly.
QString SystemSettings::runDaysText() const
{
    static const char* const names[] = {"seg", "ter", "qua", "qui", "sex", "sab", "dom"};
    // Seven entries stand for the whole week only because the list holds no day twice, as
    // parseRunDays ensures.
    if (runDays_.size() == 7)
        return QStringLiteral("todos");
    QStringList out;
    for (int d : runDays_)
        out << QString::fromLatin1(names[d - 1]);
    return out.join(',');
}
