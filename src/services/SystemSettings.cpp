#include "services/SystemSettings.h"

#include "services/Errors.h"
#include "services/Files.h"

#include <QFile>
#include <QSysInfo>

namespace {
// Blanks only: every other character belongs to the value.
QString trimBlanks(const QString& text)
{
    qsizetype from = 0, to = text.size();
    while (from < to && (text[from] == ' ' || text[from] == '\t' || text[from] == '\r'))
        ++from;
    while (to > from && (text[to - 1] == ' ' || text[to - 1] == '\t' || text[to - 1] == '\r'))
        --to;
    return text.mid(from, to - from);
}

void readInto(const QString& file, SystemSettings& settings)
{
    QFile in(file);
    if (file.isEmpty() || !in.open(QIODevice::ReadOnly))
        return;
    const auto values = SystemSettings::parse(in.readAll());
    auto apply = [&](const char* name, auto setter) {
        if (values.contains(QLatin1String(name)))
            setter(values.value(QLatin1String(name)));
    };
    apply("firebird/default_password", [&](const QString& v) { settings.setDefaultAdminPassword(v); });
    apply("sibling/scramble_key", [&](const QString& v) { settings.setScrambleKey(v); });
    apply("internet/archive_password", [&](const QString& v) { settings.setArchivePassword(v); });
    const auto yes = [](const QString& v) { return !QStringList{"false", "0", "no", "não", "nao", "off"}.contains(v.toLower()); };
    apply("verify/test_restore", [&](const QString& v) { settings.setTestRestore(yes(v)); });
    apply("schedule/catch_up", [&](const QString& v) { settings.setCatchUp(yes(v)); });
    apply("notify/success", [&](const QString& v) { settings.setNotifySuccess(yes(v)); });
    const auto count = [](const QString& v) { return qMax(0, v.toInt()); };
    apply("retention/local_keep", [&](const QString& v) { settings.setRetention(count(v), settings.remoteKeep()); });
    apply("retention/remote_keep", [&](const QString& v) { settings.setRetention(settings.localKeep(), count(v)); });
    TransferOptions transfer = settings.transfer();
    apply("internet/tls_pin", [&](const QString& v) { transfer.tlsPin = v; });
    apply("internet/known_hosts", [&](const QString& v) {
        transfer.knownHosts = v.startsWith(QLatin1String("~/")) ? qEnvironmentVariable("HOME") + v.mid(1) : v;
    });
    apply("internet/max_upload_kbps", [&](const QString& v) { transfer.maxUploadKbps = qMax(0LL, v.toLongLong()); });
    settings.setTransfer(transfer);
    S3Settings s3 = settings.s3();
    apply("s3/endpoint", [&](const QString& v) { s3.endpoint = v; });
    apply("s3/region", [&](const QString& v) { s3.region = v; });
    apply("s3/access_key", [&](const QString& v) { s3.accessKey = v; });
    apply("s3/secret_key", [&](const QString& v) { s3.secretKey = v; });
    apply("s3/shop", [&](const QString& v) { s3.shop = v; });
    settings.setS3(s3);
    if (values.contains("mail/server")) {
        MailSettings mail = settings.mail();
        mail.server = values.value("mail/server");
        mail.port = values.value("mail/port").toInt();
        mail.tls = values.value("mail/tls", QStringLiteral("starttls")).toLower();
        mail.user = values.value("mail/user");
        mail.password = values.value("mail/password");
        mail.from = values.value("mail/from");
        mail.to.clear();
        for (const QString& to : values.value("mail/to").split(',', Qt::SkipEmptyParts))
            mail.to << to.trimmed();
        settings.setMail(mail);
    }
    if (values.contains("firebird/user") || values.contains("firebird/password"))
        settings.setServerLogin(values.value("firebird/user", settings.serverUser()),
                                values.value("firebird/password", settings.serverPassword()));
}
} // namespace

QMap<QString, QString> SystemSettings::parse(const QByteArray& text)
{
    QMap<QString, QString> values;
    QString section;
    for (const QString& rawLine : QString::fromUtf8(text).split('\n')) {
        const QString line = trimBlanks(rawLine);
        if (line.isEmpty() || line.startsWith(';') || line.startsWith('#'))
            continue;
        if (line.startsWith('[') && line.endsWith(']')) {
            section = line.mid(1, line.size() - 2).trimmed().toLower();
            continue;
        }
        const qsizetype eq = line.indexOf('=');
        if (eq <= 0)
            continue;
        QString key = trimBlanks(line.left(eq)).toLower();
        QString value = trimBlanks(line.mid(eq + 1));
        if (key.endsWith(QLatin1String("_base64"))) {
            key.chop(7);
            value = QString::fromUtf8(QByteArray::fromBase64(value.toLatin1()));
        }
        values.insert(section.isEmpty() ? key : section + '/' + key, value);
    }
    return values;
}

SystemSettings SystemSettings::load(const QString& systemFile, const QString& userFile)
{
    SystemSettings settings;
    S3Settings s3;
    s3.shop = QSysInfo::machineHostName();
    settings.setS3(s3);
    readInto(systemFile, settings);
    readInto(userFile, settings);
    return settings;
}

SystemSettings SystemSettings::loadDefault()
{
    QString systemFile = qEnvironmentVariable("TORMALIN_SYSTEM_CONF");
    if (systemFile.isEmpty())
        systemFile = QStringLiteral("/etc/tormalin/tormalin.conf");
    return load(systemFile, userConfigDirectory() + "/tormalin.conf");
}

QString SystemSettings::notConfiguredText(const QString& name)
{
    return QStringLiteral("A configuração \"%1\" do sistema não está definida em tormalin.conf.").arg(name);
}

QString SystemSettings::scrambleKey() const
{
    if (scrambleKey_.isEmpty())
        throw UserError(notConfiguredText("sibling/scramble_key"));
    return scrambleKey_;
}

QString SystemSettings::archivePassword() const
{
    if (archivePassword_.isEmpty())
        throw UserError(notConfiguredText("internet/archive_password"));
    return archivePassword_;
}
