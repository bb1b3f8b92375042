/*
 * Gathers the stored archives of the scheduled database into one list. The schedule and [copies]
 * settings become up to three destinations, whose archives are joined, marked with the
 * test-restore result from the history and sorted. Only local archives without a verdict (verified
 * below 0) are marked, by the first successful run in verifiedRuns with the same location; later
 * matches change nothing.
 */
#include "schedule/ArchiveCatalog.h"

#include "destinations/DestinationFactory.h"
#include "jobs/Basics.h"
#include "schedule/ScheduleSettings.h"
#include "services/Clock.h"
#include "services/RunHistory.h"
#include "services/SettingsStore.h"
#include "services/SystemSettings.h"

#include <algorithm>
#include <memory>
#include <vector>

ArchiveCatalog listStoredArchives(Registry& registry, const SystemSettings& settings, Transports transports,
                                  IClock& clock, const QList<RunRecord>& verifiedRuns)
{
    using schedule::kSettingsKey;
    const QString database = registry.readString(kSettingsKey, QStringLiteral("AgendaDB_Text"));
    // A missing AgendaTipo reads as 0, which adds neither the schedule's directory nor its server.
    const qint32 kind = registry.raw(kSettingsKey, QStringLiteral("AgendaTipo"))
                            ? registry.readInteger(kSettingsKey, QStringLiteral("AgendaTipo"))
                            : 0;
    const QString base = Basics::baseName(database);
    // Uploads are named with the lowered base and local files with the base as it is, so each kind
    // of place needs its own context.
    const QString remoteBase = Basics::lowerAsciiOnly(base);
    const DeliveryContext local{settings, Basics::serverPath(database), base, clock.now()};
    const DeliveryContext remote{settings, Basics::serverPath(database), remoteBase, clock.now()};
    std::vector<std::unique_ptr<Destination>> places;
    const auto directory = [&](const QString& dir) {
        if (!dir.isEmpty())
            places.push_back(destinations::directory(dir, {}, local));
    };
    const auto server = [&](const RemoteTarget& target) {
        if (!target.host.isEmpty())
            places.push_back(destinations::remote(target, transports, remote));
    };
    if (kind == 1)
        directory(registry.readString(kSettingsKey, QStringLiteral("AgendaDiretorio_Text")));
    // When the password cannot be read the server is still tried with an empty one, so a refusal
    // shows up in unreachable.
    if (kind == 2)
        server({registry.readString(kSettingsKey, QStringLiteral("AgendaHost_Text")),
                registry.readString(kSettingsKey, QStringLiteral("AgendaUsuario_Text")),
                registry.tryReadSecret(kSettingsKey, QStringLiteral("AgendaSenha_Text")).value_or(QString())});
    const CopiesSettings& copies = settings.copies();
    directory(copies.localDir);
    server({copies.offsite, copies.offsiteUser, copies.offsitePassword});

    ArchiveCatalog catalog;
    for (const auto& place : places) {
        // One place that cannot be listed must not hide the others; it adds a reason and no
        // archives.
        try {
            catalog.archives += place->archives();
        } catch (const std::exception& e) {
            catalog.unreachable << QString::fromUtf8(e.what());
        }
    }
    // A local archive whose run was test-restored says so in the history.
    for (StoredArchive& a : catalog.archives)
        for (const RunRecord& run : verifiedRuns)
            if (a.verified < 0 && a.place == QLatin1String("local") && run.destination == a.location && run.succeeded)
                a.verified = run.verified ? 1 : 0;
    // Two undated entries compare as equal, and the stable sort keeps them in the order of their
    // places.
    std::stable_sort(catalog.archives.begin(), catalog.archives.end(),
                     [](const StoredArchive& a, const StoredArchive& b) {
                         // bk<base>.zip (no date of its own) first: the latest upload
                         return !a.when.isValid() ? b.when.isValid() : b.when.isValid() && a.when > b.when;
                     });
    return catalog;
}
