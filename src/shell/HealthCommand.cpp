/*
 * Runs the database health check without a window, either after a scheduled backup or on request.
 * Both ways build on the same check and mail step. The scheduled one prints only fresh findings
 * and returns nothing, while the requested one prints the full result and returns the health code.
 */
#include "shell/HealthCommand.h"
#include "shell/Startup.h"

#include "adapters/RealServices.h"
#include "health/HealthGuard.h"
#include "schedule/Alerts.h"
#include "schedule/ScheduleSettings.h"
#include "services/SettingsStore.h"
#include "services/SystemSettings.h"

#include <cstdio>

namespace {
HealthOutcome check(RealServices& real, Registry& registry, const SystemSettings& settings, const QString& database,
                    bool validate)
{
    return guardHealth({registry, real.probe, &real.history, real.clock, settings}, database, validate);
}

void mailFresh(RealServices& real, const SystemSettings& settings, const HealthOutcome& outcome)
{
    // An outcome without a notice sends nothing. A mail that fails is only printed, so it cannot
    // alter the result.
    if (const auto notice = healthNotice(outcome))
        if (const QString problem = alerts::mail(real.mailer, settings, *notice); !problem.isEmpty())
            std::fprintf(stderr, "E-mail não enviado: %s\n", qPrintable(problem));
}
} // namespace

void checkHealthAfterScheduledRun(RealServices& real, Registry& registry, const SystemSettings& settings)
{
    if (!settings.health().enabled)
        return;
    // No database is named and validation is off, so the run's follow-up asks for less than
    // --saude can.
    const HealthOutcome outcome = check(real, registry, settings, {}, false);
    // Only the new findings, so a known problem is not repeated after each run.
    for (const HealthFinding& finding : outcome.fresh)
        std::fprintf(stderr, "Atenção: %s\n", qPrintable(finding.text));
    mailFresh(real, settings, outcome);
}

int checkDatabaseHealth(const QString& clientLibrary, const QString& database, bool validate)
{
    try {
        RealServicesOptions options;
        options.clientLibrary = clientLibrary;
        RealServices real(options);
        Registry registry(real.store, &real.protector);
        const SystemSettings settings = SystemSettings::loadDefault();
        // An empty argument is accepted only when a scheduled database exists to stand in for it.
        if (database.isEmpty() && registry.readString(schedule::kSettingsKey, QStringLiteral("AgendaDB_Text")).isEmpty()) {
            std::fprintf(stderr, "Nenhum banco de dados agendado: informe o banco (Tormalin --saude BANCO).\n");
            return int(HealthCode::Unchecked);
        }
        const HealthOutcome outcome = check(real, registry, settings, database, validate);
        // All findings are printed here, known ones included, since someone asked; the mail below
        // still depends on healthNotice.
        for (const HealthFinding& finding : outcome.result.findings)
            std::printf("Atenção: %s\n\n", qPrintable(finding.text));
        for (const QString& note : outcome.result.notes)
            std::printf("%s\n", qPrintable(note));
        for (const QString& unread : outcome.result.unread)
            std::printf("Não foi possível verificar: %s\n", qPrintable(unread));
        if (outcome.code == HealthCode::Healthy)
            std::printf("O banco de dados está saudável.\n");
        mailFresh(real, settings, outcome);
        return int(outcome.code);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "%s\n", error.what());
        // An error gives the same code as a missing database: the state is unknown, not bad.
        return int(HealthCode::Unchecked);
    }
}
