#include "shell/Startup.h"

#include "services/CurlFtpClient.h"
#include "services/CurlS3Client.h"
#include "services/CurlMailer.h"
#include "services/DBusNotifier.h"
#include "services/FirebirdBackupService.h"
#include "services/FirebirdDatabaseMonitor.h"
#include "services/Files.h"
#include "services/LibzipArchiver.h"
#include "services/QtProcessRunner.h"
#include "services/SodiumSecretProtector.h"
#include "services/SqliteRunHistory.h"
#include "services/SqliteSettingsStore.h"
#include "services/SystemClock.h"
#include "services/XdgAutostart.h"
#include "services/SystemErrors.h"
#include "schedule/Alerts.h"
#include "schedule/AutomaticBackups.h"
#include "schedule/Handoff.h"
#include "schedule/ScheduleSettings.h"
#include "schedule/ScheduledRun.h"
#include "schedule/SystemdUnits.h"
#include "shell/Dialogs.h"
#include "shell/ErrorReport.h"
#include "shell/TerminationSignals.h"
#include "shell/TfrmBackup.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QThread>
#include <QProcess>
#include <QSaveFile>
#include <QStandardPaths>
#include <cstdio>
#include <optional>
#include <vector>

const QString kStandbyAlreadyRunning = QStringLiteral(
    "O Tormalin já está aguardando o horário do backup automático nesta sessão. "
    "Esta segunda cópia será encerrada.");

int runTormalin(QApplication& app, IMessageBoxes& messages, IFileDialogs& fileDialogs,
                const QString& clientLibrary, const QStringList& arguments)
{
    try {
        if (arguments.value(0) == QLatin1String("1") && !AcquireStandbyLock()) {
            messages.warning(kStandbyAlreadyRunning);
            return 0;
        }
    } catch (const std::exception& error) {
        messages.error(QStringLiteral("Erro na aplicação"), ErrorReport::messageOf(error));
        return 1;
    }
    app.setQuitOnLastWindowClosed(false); // hidden in the tray is not closed
    SqliteSettingsStore store(SqliteSettingsStore::defaultPath());
    SystemClock clock;
    LibzipArchiver archiver;
    CurlFtpClient ftp;
    CurlS3Client objects;
    QtProcessRunner processes;
    XdgAutostart autostart;
    SqliteRunHistory history(SqliteRunHistory::defaultPath());
    DBusNotifier notifier;
    CurlMailer mailer;
    std::unique_ptr<SodiumSecretProtector> protector;
    std::shared_ptr<FirebirdClientLibrary> firebird;
    std::unique_ptr<FirebirdBackupService> backup;
    std::unique_ptr<FirebirdDatabaseMonitor> databases;
    std::unique_ptr<TfrmBackup> window;
    try {
        protector = std::make_unique<SodiumSecretProtector>(userConfigDirectory() + "/secret.key");
        firebird = FirebirdClientLibrary::load(clientLibrary);
        backup = std::make_unique<FirebirdBackupService>(firebird);
        databases = std::make_unique<FirebirdDatabaseMonitor>(firebird);
        window = std::make_unique<TfrmBackup>(WindowServices{
            store, *protector, *backup, archiver, ftp, objects, processes, *databases, clock, autostart, messages,
            fileDialogs, history, notifier, mailer, SystemSettings::loadDefault(), QCoreApplication::applicationFilePath(),
            arguments});
    } catch (const std::exception& error) {
        messages.error(QStringLiteral("Erro na aplicação"), ErrorReport::messageOf(error));
        return 1;
    }
    QObject::connect(window.get(), &TfrmBackup::closed, &app, &QCoreApplication::quit);
    TerminationSignals terminate;
    QObject::connect(&terminate, &TerminationSignals::received, window.get(), &QWidget::close);
    window->show();
    return app.exec();
}

namespace {
class StandardErrorStatus : public StatusLine {
public:
    void setStatus(const QString& text, bool) override
    {
        last_ = text;
        std::fprintf(stderr, "%s\n", qPrintable(text));
    }
    void failed(const QString& text, const QString& reason) override
    {
        setStatus(text, true);
        std::fprintf(stderr, "%s\n", qPrintable(reason));
        last_ = text + '\n' + reason;
    }
    void warn(const QString& text) override { std::fprintf(stderr, "Atenção: %s\n", qPrintable(text)); }
    const QString& last() const { return last_; }

private:
    QString last_;
};

// The standby process of this user runs the schedule: hand it the run and
// wait for its result. nullopt: the standby has ended meanwhile and the lock
// is ours, so the caller runs the backup itself.
std::optional<int> handOverToStandby(const SystemSettings& settings, StatusLine& status)
{
    const QString token = handoff::request();
    status.setStatus(QStringLiteral("O Tormalin em espera nesta sessão faz o backup agendado; aguardando o resultado..."),
                     false);
    QElapsedTimer waited;
    waited.start();
    constexpr qint64 kResultBoundMs = 12LL * 3600 * 1000; // longer than any backup of a shop
    for (;;) {
        if (const auto code = handoff::answer(token)) {
            status.setStatus(*code == 0 ? QStringLiteral("O backup agendado foi concluído pelo Tormalin em espera.")
                                        : QStringLiteral("O backup agendado feito pelo Tormalin em espera FALHOU; "
                                                         "veja o motivo com tormalin-history."),
                             false);
            return *code;
        }
        const bool unclaimed = handoff::unclaimed(token);
        if (unclaimed && AcquireStandbyLock()) {
            handoff::withdraw(token);
            return std::nullopt;
        }
        if ((unclaimed && waited.elapsed() > settings.handoffWaitSeconds() * 1000LL) || waited.elapsed() > kResultBoundMs) {
            handoff::withdraw(token);
            status.setStatus(QStringLiteral("O Tormalin em espera não informou o resultado do backup agendado; "
                                            "confira com tormalin-history."),
                             false);
            return int(ScheduledRunResult::ResultUnknown);
        }
        QThread::msleep(500);
    }
}

// Failures and overdue warnings mailed as the standby does; a mail that
// cannot go is said, never changing the run's exit code.
void mailOutcome(ScheduledRunResult result, const QString& detail, IMailer& mailer, const SystemSettings& settings,
                 IRunHistory& history, const QDateTime& now)
{
    std::vector<Notice> notices;
    if (result == ScheduledRunResult::Failed)
        notices.push_back(alerts::runFinished(false, detail));
    if (result != ScheduledRunResult::Succeeded && result != ScheduledRunResult::NothingConfigured)
        if (const auto overdue = alerts::overdue(history, now))
            notices.push_back(*overdue);
    for (const Notice& notice : notices)
        if (const QString problem = alerts::mail(mailer, settings, notice); !problem.isEmpty())
            std::fprintf(stderr, "E-mail não enviado: %s\n", qPrintable(problem));
}
} // namespace

int runScheduledOnce(const QString& clientLibrary)
{
    StandardErrorStatus status;
    try {
        SqliteSettingsStore store(SqliteSettingsStore::defaultPath());
        SodiumSecretProtector protector(userConfigDirectory() + "/secret.key");
        Registry registry(store, &protector);
        const SystemSettings settings = SystemSettings::loadDefault();
        if (!schedule::automaticBackupConfigured(registry, status))
            return int(ScheduledRunResult::NothingConfigured);
        if (!AcquireStandbyLock())
            if (const auto code = handOverToStandby(settings, status))
                return *code;
        SystemClock clock;
        LibzipArchiver archiver;
        CurlFtpClient ftp;
        CurlS3Client objects;
        QtProcessRunner processes;
        SqliteRunHistory history(SqliteRunHistory::defaultPath());
        CurlMailer mailer;
        const auto firebird = FirebirdClientLibrary::load(clientLibrary);
        FirebirdBackupService backup(firebird);
        FirebirdDatabaseMonitor databases(firebird);
        BackupPipeline pipeline({registry, backup, archiver, clock, settings, processes, databases, &history});
        const ScheduledRunResult result = runScheduledBackupOnce(registry, pipeline, ftp, objects, status);
        mailOutcome(result, status.last(), mailer, settings, history, clock.now());
        return int(result);
    } catch (const std::exception& error) {
        status.setStatus(QString::fromUtf8(error.what()), false);
        return 1;
    }
}

namespace {
QString userUnitDirectory()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + "/systemd/user";
}

// systemctl --user; false (and why) where no user manager answers.
bool systemctlUser(const QStringList& arguments)
{
    QProcess systemctl;
    systemctl.setProcessChannelMode(QProcess::MergedChannels);
    systemctl.start(QStringLiteral("systemctl"), QStringList{"--user"} + arguments);
    if (!systemctl.waitForFinished(30000) || systemctl.exitStatus() != QProcess::NormalExit || systemctl.exitCode() != 0) {
        std::fprintf(stderr, "systemctl --user %s: %s\n", qPrintable(arguments.join(' ')),
                     qPrintable(QString::fromLocal8Bit(systemctl.readAll()).trimmed()));
        return false;
    }
    return true;
}

void writeUnit(const QString& path, const QString& text)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(text.toUtf8()) < 0 || !file.commit())
        throw system_errors::cannotCreate(path);
}
} // namespace

int installSystemdSchedule(const QString& executable)
{
    try {
        SqliteSettingsStore store(SqliteSettingsStore::defaultPath());
        Registry registry(store);
        const QString time = registry.readString(schedule::kSettingsKey, QStringLiteral("AgendaHora1_Text"));
        if (!registry.raw(schedule::kSettingsKey, QStringLiteral("AgendaTipo")) || time.trimmed().isEmpty()) {
            std::fprintf(stderr, "Nenhum backup automático está agendado: confirme um agendamento no Tormalin "
                                 "antes de instalar o temporizador.\n");
            return 2;
        }
        const QString dir = userUnitDirectory();
        QDir().mkpath(dir);
        writeUnit(dir + '/' + systemd_units::kService, systemd_units::service(executable));
        writeUnit(dir + '/' + systemd_units::kTimer, systemd_units::timer(time));
        std::fprintf(stderr, "Unidades gravadas em %s.\n", qPrintable(dir));
        if (systemctlUser({"daemon-reload"}) && systemctlUser({"enable", "--now", systemd_units::kTimer})) {
            std::fprintf(stderr, "Temporizador %s ativado. Para que rode sem ninguém conectado: "
                                 "sudo loginctl enable-linger %s\n",
                         qPrintable(systemd_units::kTimer), qPrintable(qEnvironmentVariable("USER")));
            return 0;
        }
        // The units are in place: what is left is one command in a user session.
        std::fprintf(stderr, "Nenhum gerenciador systemd do usuário respondeu: o temporizador ainda não está ativo. "
                             "Ative-o numa sessão do usuário: systemctl --user daemon-reload && "
                             "systemctl --user enable --now %s\n",
                     qPrintable(systemd_units::kTimer));
        return 0;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "%s\n", error.what());
        return 1;
    }
}

int removeSystemdSchedule()
{
    const bool stopped = systemctlUser({"disable", "--now", systemd_units::kTimer});
    const QString dir = userUnitDirectory();
    QStringList left;
    bool removed = false;
    for (const QString& unit : {systemd_units::kTimer, systemd_units::kService}) {
        QFile file(dir + '/' + unit);
        if (!file.exists())
            continue;
        if (file.remove())
            removed = true;
        else
            left << file.fileName();
    }
    if (!left.isEmpty()) {
        std::fprintf(stderr, "Não foi possível remover %s: o agendamento continua instalado.\n",
                     qPrintable(left.join(QStringLiteral(", "))));
        return 1;
    }
    const bool reloaded = systemctlUser({"daemon-reload"});
    std::fprintf(stderr, removed ? "Unidades do agendamento removidas.\n" : "Nenhuma unidade do agendamento instalada.\n");
    if (removed && (!stopped || !reloaded))
        std::fprintf(stderr, "Nenhum gerenciador systemd do usuário respondeu: numa sessão do usuário, rode "
                             "systemctl --user daemon-reload para que o temporizador removido pare.\n");
    return 0;
}
