/*
 * Installs and removes the systemd user units of the stored schedule, returning a process exit
 * code for either. Both directions work on files in one directory and ask systemctl --user to act
 * on them. When no user manager answers, the files still count as installed or removed and the
 * user is told which command is left to run. Messages go to standard error.
 */
#include "schedule/SystemdInstall.h"

#include "schedule/ScheduleSettings.h"
#include "schedule/SystemdUnits.h"
#include "services/SettingsStore.h"
#include "services/SystemErrors.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSaveFile>
#include <QStandardPaths>
#include <cstdio>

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
    // Waits at most 30 seconds. A missing systemctl, a timeout, a crash and a non-zero exit all
    // give false, with the merged output printed as the reason.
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
    // QSaveFile replaces the unit only at commit, so a failed write leaves an existing unit as it
    // was.
    if (!file.open(QIODevice::WriteOnly) || file.write(text.toUtf8()) < 0 || !file.commit())
        throw system_errors::cannotCreate(path);
}
} // namespace

int installSystemdUnits(Registry& registry, const QString& executable, int incrementMinutes)
{
    try {
        const QString time = registry.readString(schedule::kSettingsKey, QStringLiteral("AgendaHora1_Text"));
        // A kind without a time is not enough, since the timer needs one; a time of blanks counts
        // as missing.
        if (!registry.raw(schedule::kSettingsKey, QStringLiteral("AgendaTipo")) || time.trimmed().isEmpty()) {
            std::fprintf(stderr, "Nenhum backup automático está agendado: confirme um agendamento no Tormalin "
                                 "antes de instalar o temporizador.\n");
            return 2;
        }
        const QString dir = userUnitDirectory();
        QDir().mkpath(dir);
        writeUnit(dir + '/' + systemd_units::kService, systemd_units::service(executable));
        writeUnit(dir + '/' + systemd_units::kTimer, systemd_units::timer(time));
        QStringList timers{systemd_units::kTimer};
        // The increment pair is written only for a positive interval, and its timer joins the list
        // that is enabled below.
        if (incrementMinutes > 0) {
            writeUnit(dir + '/' + systemd_units::kIncrementService, systemd_units::incrementService(executable));
            writeUnit(dir + '/' + systemd_units::kIncrementTimer, systemd_units::incrementTimer(incrementMinutes));
            timers << systemd_units::kIncrementTimer;
        }
        std::fprintf(stderr, "Unidades gravadas em %s.\n", qPrintable(dir));
        // The reload comes first so that the manager knows the new files when it enables them; if
        // it fails, enable is not tried. Only timers are enabled, as they start the services.
        if (systemctlUser({"daemon-reload"}) && systemctlUser(QStringList{"enable", "--now"} + timers)) {
            std::fprintf(stderr, "Temporizador %s ativado. Para que rode sem ninguém conectado: "
                                 "sudo loginctl enable-linger %s\n",
                         qPrintable(timers.join(QStringLiteral(", "))), qPrintable(qEnvironmentVariable("USER")));
            return 0;
        }
        // The units are in place: what is left is one command in a user session.
        std::fprintf(stderr, "Nenhum gerenciador systemd do usuário respondeu: o temporizador ainda não está ativo. "
                             "Ative-o numa sessão do usuário: systemctl --user daemon-reload && "
                             "systemctl --user enable --now %s\n",
                     qPrintable(timers.join(' ')));
        return 0;
    } catch (const std::exception& error) {
        // Gets the error of a unit that could not be written as well as the one timer() throws for
        // an invalid time.
        std::fprintf(stderr, "%s\n", error.what());
        return 1;
    }
}

int removeSystemdUnits()
{
    const QString dir = userUnitDirectory();
    QStringList timers{systemd_units::kTimer};
    // The increment timer is optional, so it is named only when its file exists; an unknown unit
    // would make systemctl report failure.
    if (QFile::exists(dir + '/' + systemd_units::kIncrementTimer))
        timers << systemd_units::kIncrementTimer;
    // Done while the unit files still exist, because systemctl needs them to disable the timers. A
    // failure does not stop the removal; it only decides the closing message.
    const bool stopped = systemctlUser(QStringList{"disable", "--now"} + timers);
    QStringList left;
    bool removed = false;
    for (const QString& unit : {systemd_units::kTimer, systemd_units::kService, systemd_units::kIncrementTimer,
                                systemd_units::kIncrementService}) {
        QFile file(dir + '/' + unit);
        // Skipping absent files makes a second removal harmless: it says that nothing was
        // installed and returns 0.
        if (!file.exists())
            continue;
        if (file.remove())
            removed = true;
        else
            left << file.fileName();
    }
    // Returns before the reload when a file could not be deleted, naming those that stayed.
    if (!left.isEmpty()) {
        std::fprintf(stderr, "Não foi possível remover %s: o agendamento continua instalado.\n",
                     qPrintable(left.join(QStringLiteral(", "))));
        return 1;
    }
    const bool reloaded = systemctlUser({"daemon-reload"});
    std::fprintf(stderr, removed ? "Unidades do agendamento removidas.\n" : "Nenhuma unidade do agendamento instalada.\n");
    // The hint appears only when files were deleted but the manager missed a step, since it may
    // still hold the old timer in memory.
    if (removed && (!stopped || !reloaded))
        std::fprintf(stderr, "Nenhum gerenciador systemd do usuário respondeu: numa sessão do usuário, rode "
                             "systemctl --user daemon-reload para que o temporizador removido pare.\n");
    return 0;
}
