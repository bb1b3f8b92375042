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
#include "schedule/AutomaticBackups.h"
#include "schedule/ScheduleSettings.h"
#include "schedule/ScheduledRun.h"
#include "schedule/SystemdUnits.h"
#include "shell/Dialogs.h"
#include "shell/ErrorReport.h"
#include "shell/TerminationSignals.h"
#include "shell/TfrmBackup.h"

#include <QApplication>
#include <QDir>
#include <QProcess>
#include <QSaveFile>
#include <QStandardPaths>
#include <cstdio>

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
    void setStatus(const QString& text, bool) override { std::fprintf(stderr, "%s\n", qPrintable(text)); }
};
} // namespace

int runScheduledOnce(const QString& clientLibrary)
{
    StandardErrorStatus status;
    try {
        // A standby process of this user runs the schedule itself (at its
        // minute, or caught up): never the same backup twice.
        if (!AcquireStandbyLock()) {
            status.setStatus(QStringLiteral("O Tormalin em espera nesta sessão já faz o backup agendado; nada a fazer."),
                             false);
            return 0;
        }
        SqliteSettingsStore store(SqliteSettingsStore::defaultPath());
        SodiumSecretProtector protector(userConfigDirectory() + "/secret.key");
        Registry registry(store, &protector);
        const SystemSettings settings = SystemSettings::loadDefault();
        SystemClock clock;
        LibzipArchiver archiver;
        CurlFtpClient ftp;
        CurlS3Client objects;
        QtProcessRunner processes;
        SqliteRunHistory history(SqliteRunHistory::defaultPath());
        const auto firebird = FirebirdClientLibrary::load(clientLibrary);
        FirebirdBackupService backup(firebird);
        FirebirdDatabaseMonitor databases(firebird);
        BackupPipeline pipeline({registry, backup, archiver, clock, settings, processes, databases, &history});
        return int(runScheduledBackupOnce(registry, pipeline, ftp, objects, status));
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
        std::fprintf(stderr, "Ative-o numa sessão do usuário: systemctl --user daemon-reload && "
                             "systemctl --user enable --now %s\n",
                     qPrintable(systemd_units::kTimer));
        return 1;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "%s\n", error.what());
        return 1;
    }
}

int removeSystemdSchedule()
{
    systemctlUser({"disable", "--now", systemd_units::kTimer});
    const QString dir = userUnitDirectory();
    const bool removed = QFile::remove(dir + '/' + systemd_units::kTimer) | QFile::remove(dir + '/' + systemd_units::kService);
    systemctlUser({"daemon-reload"});
    std::fprintf(stderr, removed ? "Unidades do agendamento removidas.\n" : "Nenhuma unidade do agendamento instalada.\n");
    return 0;
}
