#include "schedule/AutomaticBackups.h"

#include "destinations/DestinationFactory.h"
#include "jobs/BackupPipeline.h"
#include "jobs/Basics.h"
#include "services/Clock.h"
#include "services/Files.h"

#include <map>

namespace {
void announceWarnings(const BackupReport& report, StatusLine& status)
{
    for (const QString& warning : report.warnings)
        status.warn(warning);
}

// The internet run's report: each failed step ends on its status text.
class StatusHooks : public RunHooks {
public:
    StatusHooks(StatusLine& status, QString connectFailure) : status_(status)
    {
        failures_ = {
            {Step::Connect, std::move(connectFailure)},
            {Step::ServerBackup, QStringLiteral("Erro ao Realizar o Backup...")},
            {Step::Compress, QStringLiteral("Erro ao Compactar o Backup...")},
            {Step::Verify, QStringLiteral("Erro ao Verificar o Backup...")},
            {Step::Deliver, QStringLiteral("Erro ao Transmitir o Backup...")},
        };
    }
    std::optional<QString> report(Step step, const QString& reason) override
    {
        const QString& text = failures_.at(step);
        status_.failed(text, reason);
        return text;
    }

private:
    StatusLine& status_;
    std::map<Step, QString> failures_;
};
} // namespace

void runAutomaticLocal(BackupPipeline& pipeline, const QString& database, const QString& directory,
                       StatusLine& status)
{
    status.setStatus(QStringLiteral("Realizando Backup Local Automático em: ") + directory, true);
    RunHooks quiet; // no rows, no pages, no events between polls; errors propagate
    announceWarnings(pipeline.runToDirectory(database, directory, quiet, QStringLiteral("automatico-local")), status);
    status.setStatus(QStringLiteral("Backup Local Finalizado em: ")
                         + Basics::timeText(pipeline.context().clock.now()) + ", aguardando...",
                     false);
}

bool runAutomaticInternet(BackupPipeline& pipeline, const RemoteTarget& target, const QString& database,
                          StatusLine& status)
{
    status.setStatus(QStringLiteral("Realizando Backup Internet Automático em: ") + target.host, true);
    const QString base = Basics::baseName(database);
    const QString archiveName = Basics::lowerAsciiOnly("bk" + base + ".zip");
    BackupContext c = pipeline.context();
    const auto destination = destinations::remote(
        target, c.transports, {c.settings, Basics::serverPath(database), archiveName.mid(2).chopped(4), c.clock.now()});
    StatusHooks hooks(status, destination->connectFailure());
    BackupReport report;
    if (!pipeline.run({QStringLiteral("automatico-internet"), database, TempDir() + base + ".FBK",
                       TempDir() + archiveName, true},
                      *destination, hooks, report))
        return false;
    announceWarnings(report, status);
    status.setStatus(QStringLiteral("Backup Internet Finalizado em: ")
                         + Basics::timeText(pipeline.context().clock.now()) + ", aguardando...",
                     false);
    return true;
}
