/*
 * Builds the list of archives kept for a database and says which place holds each one.
 * Destinations are gathered first, then each is asked for its archives, and the results are merged
 * into one list ordered newest first. The archives and holders lists run in parallel and holders
 * stores indexes into places, so the three must change together. A place that fails to answer adds
 * its reason to unreachable and the others are still listed. Incremental points join the list only
 * through addPoints, which needs the places filled beforehand.
 */
#include "schedule/ArchiveCatalog.h"

#include "destinations/DestinationFactory.h"
#include "increments/ChainRestore.h"
#include "jobs/Basics.h"
#include "schedule/ScheduleSettings.h"
#include "services/Clock.h"
#include "services/RunHistory.h"
#include "services/SettingsStore.h"
#include "services/SystemSettings.h"

#include <algorithm>
#include <memory>
#include <vector>

std::vector<std::unique_ptr<Destination>> scheduledPlaces(Registry& registry, const SystemSettings& settings,
                                                          Transports transports, const QDateTime& now)
{
    using schedule::kSettingsKey;
    const QString database = registry.readString(kSettingsKey, QStringLiteral("AgendaDB_Text"));
    // Without a stored kind neither schedule branch below matches, and only the [copies] places
    // are returned.
    const qint32 kind = registry.raw(kSettingsKey, QStringLiteral("AgendaTipo"))
                            ? registry.readInteger(kSettingsKey, QStringLiteral("AgendaTipo"))
                            : 0;
    const QString base = Basics::baseName(database);
    const QString remoteBase = Basics::lowerAsciiOnly(base);
    const DeliveryContext local{settings, Basics::serverPath(database), base, now};
    const DeliveryContext remote{settings, Basics::serverPath(database), remoteBase, now};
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
    // A password that cannot be read becomes an empty one, so the server still appears among the
    // places instead of vanishing from the list.
    if (kind == 2)
        server({registry.readString(kSettingsKey, QStringLiteral("AgendaHost_Text")),
                registry.readString(kSettingsKey, QStringLiteral("AgendaUsuario_Text")),
                registry.tryReadSecret(kSettingsKey, QStringLiteral("AgendaSenha_Text")).value_or(QString())});
    const CopiesSettings& copies = settings.copies();
    directory(copies.localDir);
    server({copies.offsite, copies.offsiteUser, copies.offsitePassword});
    return places;
}

ArchiveCatalog listStoredArchives(Registry& registry, const SystemSettings& settings, Transports transports,
                                  IClock& clock, const QList<RunRecord>& verifiedRuns)
{
    auto places = scheduledPlaces(registry, settings, transports, clock.now());
    ArchiveCatalog catalog;
    catalog.places = std::move(places);
    catalog.listPlaces(verifiedRuns);
    return catalog;
}

void ArchiveCatalog::listPlaces(const QList<RunRecord>& verifiedRuns)
{
    QList<QPair<StoredArchive, int>> found;
    for (size_t i = 0; i < places.size(); ++i) {
        // The catch sits inside the loop so that one failing place costs only its own archives.
        try {
            for (const StoredArchive& a : places[i]->archives())
                found.append({a, int(i)});
        } catch (const std::exception& e) {
            unreachable << QString::fromUtf8(e.what());
        }
    }
    // A local archive whose run was test-restored says so in the history.
    for (auto& [a, place] : found)
        for (const RunRecord& run : verifiedRuns)
            if (a.verified < 0 && a.place == QLatin1String("local") && run.destination == a.location && run.succeeded)
                a.verified = run.verified ? 1 : 0;
    // Undated entries come first, then dated ones from newest to oldest. Two undated entries
    // compare as equal, which the sort's strict ordering requires, and stability keeps ties in the
    // order of places.
    std::stable_sort(found.begin(), found.end(), [](const auto& x, const auto& y) {
        const StoredArchive &a = x.first, &b = y.first;
        // bk<base>.zip (no date of its own) first: the latest upload
        return !a.when.isValid() ? b.when.isValid() : b.when.isValid() && a.when > b.when;
    });
    archives.clear();
    holders.clear();
    for (const auto& [a, place] : found) {
        archives << a;
        holders << place;
    }
}

// Rebuilds the pairs from the two parallel lists, appends the points and sorts again, so every
// archive keeps its holder. Run it once after listPlaces: a second call would append the same
// points again.
void ArchiveCatalog::addPoints(const QString& base)
{
    QList<QPair<StoredArchive, int>> all;
    for (int i = 0; i < archives.size(); ++i)
        all.append({archives[i], holders[i]});
    for (size_t i = 0; i < places.size(); ++i) {
        try {
            for (const StoredArchive& a : increments::storedPoints(*places[i], base))
                all.append({a, int(i)});
        } catch (const std::exception& e) {
            unreachable << QString::fromUtf8(e.what());
        }
    }
    std::stable_sort(all.begin(), all.end(), [](const auto& x, const auto& y) {
        const StoredArchive &a = x.first, &b = y.first;
        return !a.when.isValid() ? b.when.isValid() : b.when.isValid() && a.when > b.when;
    });
    archives.clear();
    holders.clear();
    for (const auto& [a, place] : all) {
        archives << a;
        holders << place;
    }
}

// Relies on the newest-first order, so the first match is the newest. With an undated upload, 6
// March and 5 March in the list, a null day gives index 1 and 5 March gives index 2. Entries with
// a level of 0 or more are incremental points and are passed over.
int ArchiveCatalog::pick(const QDate& day) const
{
    for (int i = 0; i < archives.size(); ++i)
        if (archives[i].level < 0 && archives[i].when.isValid() && (day.isNull() || archives[i].when.date() == day))
            return i;
    // Only the undated latest upload, when no dated copy exists at all.
    for (int i = 0; i < archives.size() && day.isNull(); ++i)
        if (archives[i].level < 0 && !archives[i].when.isValid())
            return i;
    return -1;
}

// With no runs to compare against, each archive's verified value stays as the place reported it. A
// listing failure ends in unreachable, so check that before reading an empty catalog as an empty
// place.
ArchiveCatalog listArchivesAt(const RemoteTarget& place, const QString& base, const SystemSettings& settings,
                              Transports transports, IClock& clock)
{
    ArchiveCatalog catalog;
    const DeliveryContext context{settings, {}, base, clock.now()};
    catalog.places.push_back(destinations::remote(place, transports, context));
    catalog.listPlaces({});
    return catalog;
}

QStringList storedArchiveLines(const QList<StoredArchive>& archives)
{
    QStringList lines;
    // Negative widths align left and the size aligns right, which keeps the columns straight. A
    // negative size prints as a dash and a negative verified as a question mark, both meaning
    // unknown. The deleted remark wins over the incremental one.
    for (const StoredArchive& a : archives)
        lines << QStringLiteral("%1 %2 %3 %4 %5")
                     .arg(a.when.isValid() ? a.when.toString(QStringLiteral("dd/MM/yyyy HH:mm")) : QStringLiteral("mais recente"), -17)
                     .arg(a.place, -9)
                     .arg(a.size >= 0 ? QString::number(a.size) : QStringLiteral("-"), 12)
                     .arg(a.verified < 0 ? QStringLiteral("?") : a.verified ? QStringLiteral("verificado") : QStringLiteral("não"), -12)
                     .arg(a.deleted    ? a.location + QStringLiteral(" (apagado; restaurável da versão guardada)")
                          : a.level >= 0 ? a.location + QStringLiteral(" (ponto incremental)")
                                         : a.location);
    return lines;
}
