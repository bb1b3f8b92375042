#pragma once
#include <QDate>
#include <QList>
#include <QMap>
#include <QString>
#include <QTime>
#include <QStringList>
#include <optional>

#include "services/FileServerClient.h"
#include "services/Mailer.h"
#include "services/ObjectStore.h"

// [copies]: a second destination for the scheduled run. With the internet
// variant, localDir keeps the verified archive in a directory too; with the
// local variant, offsite (an FTP host, ftps://, sftp:// or s3:// URL) sends
// it off-site too, with offsiteUser/offsitePassword for the file servers.
struct CopiesSettings {
    QString localDir;
    QString offsite;
    QString offsiteUser;
    QString offsitePassword;
    bool localEncrypted = false; // the local copy sealed with the archive password too
};

// [health]: the checks of the live database after every automatic backup.
struct HealthSettings {
    bool enabled = true;     // check
    qint64 maxGap = 50000;   // max_gap: next transaction - oldest active
    int warnDays = 14;       // warn_days: a disk that fills sooner is said
    bool validateWeekly = false; // validate=weekly: online validation, once a week
};

// [increments]: page-level copies through the day, beside the daily archive.
struct IncrementSettings {
    int everyMinutes = 0;              // every_minutes: 0 = off
    QTime from{8, 0};                  // hours=08:00-20:00
    QTime to{20, 0};
    int keepDays = 7;                  // keep_days: days of points kept at each place
    // The last minute counts whole.
    bool inHours(const QTime& t) const { return t >= from && QTime(t.hour(), t.minute()) <= to; }
};

// [restore]: a restore over the live database; [drill]: the weekly read-back
// of what is stored off-site.
struct RestoreSettings {
    int shutdownSeconds = 60; // shutdown_seconds: how long attachments may take to end
    bool force = true;        // force: those left then are ended (else the restore stops)
    int keepPrevious = 2;     // keep_previous: replaced databases kept as <base>.anterior-<stamp>.fdb
    int drillWeekday = 7;     // [drill] weekday: 1 Monday .. 7 Sunday; 0 none
    // "domingo", "sunday", "dom", "7", "none", "nenhum"...; unknown text: Sunday.
    static int weekdayOf(const QString& text);
};

// The system's fixed settings, read from tormalin.conf (INI): the system-wide
// file (/etc/tormalin/tormalin.conf, or $TORMALIN_SYSTEM_CONF) overridden key by
// key by the user's file (<config dir>/tormalin.conf).
//
// A value is exactly the text after the first "=" of its line, blanks at both
// ends trimmed; no character inside it is special (";", ",", "#", quotes and
// backslashes are kept). Whole-line comments start with ";" or "#". A value
// that needs blanks at its ends is written base64-encoded under the key name
// followed by "_base64" (e.g. archive_password_base64=ICBhYmMg).
class SystemSettings {
public:
    static SystemSettings load(const QString& systemFile, const QString& userFile);
    static SystemSettings loadDefault();
    // "section/key" -> value of one file's text.
    // Values that are not clean UTF-8 text (or hold a NUL, or a line break in
    // a mail address) are left out and their names listed in invalid.
    static QMap<QString, QString> parse(const QByteArray& text, QStringList* invalid = nullptr);

    QString defaultAdminPassword() const { return defaultAdminPassword_; }
    // These two have no built-in value: asking for one that is not set fails.
    QString scrambleKey() const;
    QString archivePassword() const;
    bool hasArchivePassword() const
    {
        return !archivePassword_.isEmpty() || invalid_.contains(QLatin1String("internet/archive_password"));
    }
    // Tormalin's own server login, used where the sibling product is absent.
    QString serverUser() const { return serverUser_; }
    QString serverPassword() const { return serverPassword_; }
    // [verify] test_restore: every backup is test-restored (default true).
    bool testRestore() const { return testRestore_; }
    void setTestRestore(bool on) { testRestore_ = on; }
    // [schedule] catch_up: a missed scheduled minute runs the day's backup late.
    bool catchUp() const { return catchUp_; }
    void setCatchUp(bool on) { catchUp_ = on; }
    // [schedule] handoff_wait_seconds: how long --executar waits for a standby
    // process to take up the run it hands over (default 60; it looks every 10 s).
    int handoffWaitSeconds() const { return handoffWaitSeconds_; }
    void setHandoffWaitSeconds(int seconds) { handoffWaitSeconds_ = seconds; }
    // [schedule] days: the weekdays the automatic backup runs (1 Monday ..
    // 7 Sunday), e.g. "seg-sab" or "seg,qua,sex"; default every day.
    const QList<int>& runDays() const { return runDays_; }
    void setRunDays(const QList<int>& days) { runDays_ = days; }
    bool runsOn(const QDate& day) const { return runDays_.contains(day.dayOfWeek()); }
    // "seg-sab"-like text of runDays, for whoever reads the shop's status.
    QString runDaysText() const;
    // nullopt when text names no days ("seg-sab", "dom,qua", "todos").
    static std::optional<QList<int>> parseRunDays(const QString& text);
    // [recovery] public_key (base64 of 32 bytes): every remote copy is also
    // accompanied by the archive password sealed to it; empty: none.
    QByteArray recoveryPublicKey() const { return recoveryPublicKey_; }
    void setRecoveryPublicKey(const QByteArray& key) { recoveryPublicKey_ = key; }
    // [monitor] url: a healthchecks-style address the automatic runs ping
    // (<url>/start, then <url>/0 or <url>/<exit code>); empty: none.
    QString monitorUrl() const { return monitorUrl_; }
    void setMonitorUrl(const QString& url) { monitorUrl_ = url; }
    // [schedule] grace_minutes: how late a run may be before the shop is overdue.
    int graceMinutes() const { return graceMinutes_; }
    void setGraceMinutes(int minutes) { graceMinutes_ = minutes; }
    // [notify] success: a successful automatic run is announced too (briefly).
    bool notifySuccess() const { return notifySuccess_; }
    void setNotifySuccess(bool on) { notifySuccess_ = on; }
    // [retention] local_keep: dated archives of a database kept in a backup
    // directory (default 30); remote_keep: dated copies kept on the internet
    // server (default 7). 0 keeps all.
    int localKeep() const { return localKeep_; }
    int remoteKeep() const { return remoteKeep_; }
    void setRetention(int local, int remote)
    {
        localKeep_ = local;
        remoteKeep_ = remote;
    }
    // [internet] tls_pin, known_hosts, max_upload_kbps, max_download_kbps.
    const TransferOptions& transfer() const { return transfer_; }
    void setTransfer(const TransferOptions& options) { transfer_ = options; }
    // [s3] endpoint, region, access_key, secret_key, shop: the store behind s3:// hosts.
    const S3Settings& s3() const { return s3_; }
    void setS3(const S3Settings& s3) { s3_ = s3; }
    const CopiesSettings& copies() const { return copies_; }
    void setCopies(const CopiesSettings& copies) { copies_ = copies; }
    const RestoreSettings& restore() const { return restore_; }
    void setRestore(const RestoreSettings& restore) { restore_ = restore; }
    const IncrementSettings& increments() const { return increments_; }
    void setIncrements(const IncrementSettings& increments) { increments_ = increments; }
    const HealthSettings& health() const { return health_; }
    void setHealth(const HealthSettings& health) { health_ = health; }
    // [mail]: failures and overdue warnings are mailed there too.
    const MailSettings& mail() const { return mail_; }
    void setMail(const MailSettings& mail) { mail_ = mail; }

    void setDefaultAdminPassword(const QString& v) { defaultAdminPassword_ = v; }
    void setScrambleKey(const QString& v) { scrambleKey_ = v; }
    void setArchivePassword(const QString& v) { archivePassword_ = v; }
    void setServerLogin(const QString& user, const QString& password)
    {
        serverUser_ = user;
        serverPassword_ = password;
    }

    static QString notConfiguredText(const QString& name);
    static QString invalidText(const QString& name);
    // A timetable of [internet] max_upload_kbps that cannot be read.
    static QString invalidRateText(const QString& name = QStringLiteral("internet/max_upload_kbps"));
    // Fails naming the first setting whose value could not be read as text.
    // (Mail settings excepted: a bad address never stops a backup; it is
    // said where the mail would have gone, see mailProblem.)
    void requireValid() const;
    QString mailProblem() const;
    // A setting that could not be read, with the text that says so (by
    // default: not clean UTF-8 text).
    void markInvalid(const QString& name, const QString& text = {})
    {
        if (!invalid_.contains(name))
            invalid_.insert(name, text.isEmpty() ? invalidText(name) : text);
    }

private:
    QMap<QString, QString> invalid_; // setting name -> why it could not be read
    QString defaultAdminPassword_ = QStringLiteral("masterkey");
    QString scrambleKey_;
    QString archivePassword_;
    QString serverUser_;
    QString serverPassword_;
    bool testRestore_ = true;
    bool catchUp_ = true;
    bool notifySuccess_ = true;
    int handoffWaitSeconds_ = 60;
    QList<int> runDays_{1, 2, 3, 4, 5, 6, 7};
    int graceMinutes_ = 120;
    QString monitorUrl_;
    QByteArray recoveryPublicKey_;
    MailSettings mail_;
    CopiesSettings copies_;
    HealthSettings health_;
    IncrementSettings increments_;
    RestoreSettings restore_;
    S3Settings s3_;
    int localKeep_ = 30;
    int remoteKeep_ = 7;
    TransferOptions transfer_{{}, qEnvironmentVariable("HOME") + QStringLiteral("/.ssh/known_hosts"), 0};
};
