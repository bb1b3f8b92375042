/*
 * Restores a stored archive, or a point in a chain of increments, from the command line. The
 * arguments become a RestoreOptions; restoreStoredArchive combines it with the schedule in the
 * registry and the settings into a RestoreRequest for runRestore. With --ate it gathers the places
 * and hands over to restoreToPoint; otherwise it picks one archive from a catalogue. Both ways
 * share fillLogin and recoveredPassword. Messages go to stderr and only the final success line to
 * stdout, while the return value serves as the exit code.
 */
#include "shell/RestoreCommand.h"
#include "shell/Startup.h"

#include "adapters/RealServices.h"
#include "destinations/DestinationFactory.h"
#include "increments/ChainRestore.h"
#include "increments/IncrementJob.h"
#include "increments/IncrementState.h"
#include "jobs/ArchiveFetch.h"
#include "jobs/Basics.h"
#include "jobs/RestoreJob.h"
#include "jobs/Sibling.h"
#include "jobs/Verification.h"
#include "schedule/ArchiveCatalog.h"
#include "schedule/ScheduleSettings.h"
#include "services/Errors.h"
#include "services/Files.h"
#include "services/SettingsStore.h"
#include "services/RecoverySealer.h"
#include "services/SystemSettings.h"

#include <QFile>

#include <QFileInfo>
#include <cstdio>

const char* const kRestoreUsage =
    "uso: Tormalin --restaurar --listar [--json]\n"
    "     Tormalin --restaurar [ORIGEM] [--loja LOJA] [--banco NOME] [--data AAAA-MM-DD]\n"
    "                          [--destino ARQUIVO] [--como-copia | --substituir]\n"
    "                          [--chave-recuperacao ARQUIVO] [--ate AAAA-MM-DDTHH:MM]\n";

// Stops at the first argument it cannot accept, writes the message to *error and returns nullopt,
// so error must not be null. The first argument without "--" becomes the origin; a second one is
// refused like an unknown option.
std::optional<RestoreOptions> parseRestoreOptions(const QStringList& arguments, QString* error)
{
    RestoreOptions o;
    for (int i = 0; i < arguments.size(); ++i) {
        const QString& a = arguments[i];
        // Takes the next argument as the value and moves i past it, so the loop does not read it
        // again as an option. Anything starting with "--" is not accepted as a value: "--loja
        // --json" fails with "--loja pede um valor." instead of naming a shop "--json".
        const auto value = [&]() -> QString {
            if (i + 1 >= arguments.size() || arguments[i + 1].startsWith(QLatin1String("--")))
                throw UserError(QStringLiteral("%1 pede um valor.").arg(a));
            return arguments[++i];
        };
        // The UserErrors thrown here, by value() too, are caught within the same turn of the loop;
        // callers see them only as a message and nullopt.
        try {
            if (a == QLatin1String("--listar"))
                o.list = true;
            else if (a == QLatin1String("--json"))
                o.json = true;
            else if (a == QLatin1String("--como-copia"))
                o.asCopy = true;
            else if (a == QLatin1String("--substituir"))
                o.replace = true;
            else if (a == QLatin1String("--loja"))
                o.shop = value();
            else if (a == QLatin1String("--banco"))
                o.base = value();
            else if (a == QLatin1String("--destino"))
                o.target = value();
            else if (a == QLatin1String("--chave-recuperacao"))
                o.recoveryKey = value();
            else if (a == QLatin1String("--ate")) {
                const QString text = value();
                o.until = QDateTime::fromString(text, QStringLiteral("yyyy-MM-dd'T'HH:mm"));
                if (!o.until.isValid())
                    throw UserError(QStringLiteral("Hora inválida: %1 (use AAAA-MM-DDTHH:MM).").arg(text));
            } else if (a == QLatin1String("--data")) {
                const QString text = value();
                o.day = QDate::fromString(text, Qt::ISODate);
                if (!o.day.isValid())
                    throw UserError(QStringLiteral("Data inválida: %1 (use AAAA-MM-DD).").arg(text));
            } else if (!a.startsWith(QLatin1String("--")) && o.origin.isEmpty())
                o.origin = a;
            else
                throw UserError(QStringLiteral("Opção desconhecida: %1").arg(a));
        } catch (const UserError& e) {
            *error = e.message();
            return std::nullopt;
        }
    }
    // Conflicts are checked after the loop, so the order in which the options were given makes no
    // difference.
    if (o.until.isValid() && !o.day.isNull()) {
        *error = QStringLiteral("Use --data ou --ate, não os dois.");
        return std::nullopt;
    }
    if (o.asCopy && o.replace) {
        *error = QStringLiteral("Escolha --como-copia ou --substituir, não os dois.");
        return std::nullopt;
    }
    return o;
}

namespace {
// runRestore reports to a view; on the command line there are no rows or bar to update, so both
// reports are dropped.
class QuietRestoreView : public RestoreView {
public:
    void markRow(int) override {}
    void setProgress(double) override {}
};

// The archive password as the provider's private key opens it from the
// sealed copy kept beside the archives.
QString recoveredPassword(const QString& keyFile, Destination& place, IRecoverySealer& sealer)
{
    QFile file(keyFile);
    if (!file.open(QIODevice::ReadOnly))
        throw UserError(QStringLiteral("A chave de recuperação %1 não pôde ser lida.").arg(keyFile));
    // The key file holds base64 text; trimming removes the line break an editor leaves at its end.
    const QByteArray secret = QByteArray::fromBase64(file.readAll().trimmed());
    // The sealed copy is looked for in the place the archive comes from. A missing copy and a key
    // that does not open it are told apart below, since the user must look for a different remedy
    // in each case.
    const auto sealed = place.fetchBeside(QStringLiteral("recuperacao.selada"));
    if (!sealed)
        throw UserError(QStringLiteral("Não há senha selada para recuperação em %1 (recuperacao.selada): a loja "
                                       "não tinha [recovery] public_key.").arg(place.describe()));
    const auto password = sealer.open(*sealed, secret);
    if (!password)
        throw UserError(QStringLiteral("A chave %1 não abre a senha selada desta loja: é de outra chave pública.")
                            .arg(keyFile));
    return QString::fromUtf8(*password);
}

// The place named on the command line, with its login from tormalin.conf
// (or from the schedule when it is the scheduled host).
RemoteTarget namedPlace(const QString& origin, Registry& registry, const SystemSettings& settings)
{
    using schedule::kSettingsKey;
    // The origin must equal the scheduled host exactly to get the schedule's login. A scheduled
    // password that cannot be read is passed on as empty rather than stopping here; any other
    // origin gets the offsite login from the settings.
    if (registry.readString(kSettingsKey, QStringLiteral("AgendaHost_Text")) == origin)
        return {origin, registry.readString(kSettingsKey, QStringLiteral("AgendaUsuario_Text")),
                registry.tryReadSecret(kSettingsKey, QStringLiteral("AgendaSenha_Text")).value_or(QString())};
    return {origin, settings.copies().offsiteUser, settings.copies().offsitePassword};
}
// Fills in the database server's login and the shutdown and keep-previous settings, for single
// archives and chains alike. The files, the mode and the archive password remain the caller's
// task.
void fillLogin(RestoreRequest& request, Registry& registry, const SystemSettings& settings)
{
    const ServerLogin login = serverLoginFrom(sibling::ServerLogin(registry, settings));
    request.user = login.user;
    request.password = login.password;
    request.shutdownSeconds = settings.restore().shutdownSeconds;
    request.forceShutdown = settings.restore().force;
    request.keepPrevious = settings.restore().keepPrevious;
}

// --ate: the chain of hourly points up to that minute, from the first place
// that keeps the day's manifest.
int restoreToPoint(RealServices& real, Registry& registry, const SystemSettings& settings,
                   std::vector<std::unique_ptr<Destination>>& places, const QString& base, RestoreRequest& request,
                   const RestoreOptions& options)
{
    // holder and day are set together: once holder is not null, day has a value and can be used
    // without another check.
    Destination* holder = nullptr;
    std::optional<IncrementChain> day;
    for (auto& place : places) {
        // A place that cannot be read is reported and the search goes on, so one unreachable place
        // does not prevent a restore from the next.
        try {
            if ((day = increments::manifestAt(*place, base, options.until.date()))) {
                holder = place.get();
                break;
            }
        } catch (const std::exception& e) {
            std::fprintf(stderr, "Não foi possível ler %s: %s\n", qPrintable(place->describe()), e.what());
        }
    }
    if (!holder) {
        std::fprintf(stderr, "Não há cópias incrementais de %s de %s.\n", qPrintable(base),
                     qPrintable(options.until.date().toString(QStringLiteral("dd/MM/yyyy"))));
        return 2;
    }
    // The whole chain is needed for the restore; its last element is the point the user gets, and
    // the one named in the messages.
    const QList<ChainPoint> chain = day->chainTo(options.until);
    if (chain.isEmpty()) {
        std::fprintf(stderr, "Não há cópia incremental de %s até %s.\n", qPrintable(base),
                     qPrintable(options.until.toString(QStringLiteral("dd/MM/yyyy HH:mm"))));
        return 2;
    }
    // Has to run before restoreTo is called below, because the user and password arguments are
    // built from the request.
    fillLogin(request, registry, settings);
    QString password = settings.hasArchivePassword() ? settings.archivePassword() : QString();
    // A recovery key takes precedence over the password in the settings. If it fails, the
    // exception leaves this function and restoreStoredArchive returns 1.
    if (!options.recoveryKey.isEmpty())
        password = recoveredPassword(options.recoveryKey, *holder, real.sealer);
    const ChainPoint& point = chain.last();
    std::fprintf(stderr, "Restaurando o ponto de %s (%lld elo(s)) de %s...\n",
                 qPrintable(point.when.toString(QStringLiteral("dd/MM/yyyy HH:mm"))), qlonglong(chain.size()),
                 qPrintable(holder->describe()));
    request.source = holder->describe() + '/' + point.file;
    request.backupFile = request.source;
    // Shows the files of the chain joined in order, as in "a + b + c" for three links. The login
    // is not part of this text; it goes to restoreTo separately.
    request.restoreShown = QStringLiteral("nrest (serviço do Firebird): ") + [&] {
        QStringList names;
        for (const ChainPoint& p : chain)
            names << p.file;
        return names.join(QStringLiteral(" + "));
    }();
    // These are borrowed pointers: places, owned by the caller, keeps the destinations alive until
    // after runRestore.
    std::vector<Destination*> from{holder}; // then the others, for a link the first one misses
    for (auto& place : places)
        if (place.get() != holder)
            from.push_back(place.get());
    request.restoreInto = increments::restoreTo(from, base, options.until, real.archiver, real.pages, password,
                                                {"user_name=" + request.user, "password=" + request.password});
    QuietRestoreView view;
    QString written;
    runRestore(real.processes, real.databases, real.archiver, real.clock, request, view, &real.history, &written);
    std::printf("Restauração concluída: %s (ponto de %s)\n", qPrintable(written),
                qPrintable(point.when.toString(QStringLiteral("dd/MM/yyyy HH:mm"))));
    return 0;
}
} // namespace

// Returns 0 after a restore, 2 when there is no target or nothing matching to restore, and 1 for
// any std::exception, whose text is printed.
int restoreStoredArchive(const QString& clientLibrary, const RestoreOptions& options)
{
    try {
        RealServicesOptions serviceOptions;
        serviceOptions.clientLibrary = clientLibrary;
        RealServices real(serviceOptions);
        Registry registry(real.store, &real.protector);
        SystemSettings settings = SystemSettings::loadDefault();
        settings.requireValid();
        // --loja replaces the configured shop. This has to happen before settings is passed on to
        // the listings and destinations below, so that they look under the chosen shop.
        if (!options.shop.isEmpty()) {
            S3Settings s3 = settings.s3();
            s3.shop = options.shop;
            settings.setS3(s3);
        }
        const QString scheduled = registry.readString(schedule::kSettingsKey, QStringLiteral("AgendaDB_Text"));
        // A relative --destino is resolved against the current directory: "loja.fdb" given in
        // /dados becomes /dados/loja.fdb. Without the option the scheduled database is the target.
        const QString target = !options.target.isEmpty() ? QFileInfo(options.target).absoluteFilePath() : scheduled;
        if (target.isEmpty()) {
            std::fprintf(stderr, "Nenhum banco de dados agendado: informe onde restaurar com --destino ARQUIVO.\n");
            return 2;
        }
        RestoreRequest request;
        request.databaseFile = target;
        // The parser refuses both options together, so the order of these tests does not matter.
        // With neither, the mode is IntoTarget, which the next check limits to a file that does
        // not exist yet.
        request.mode = options.asCopy ? RestoreMode::AsCopy
                       : options.replace ? RestoreMode::Replace
                                         : RestoreMode::IntoTarget;
        // Checked before any place is contacted, so the user learns of the clash without waiting
        // for a listing or a download.
        if (request.mode == RestoreMode::IntoTarget && QFileInfo::exists(target))
            throw UserError(QStringLiteral("O banco de dados %1 já existe: use --como-copia para restaurar ao lado "
                                           "dele ou --substituir para trocá-lo.").arg(target));
        // Restoring to a point needs the places themselves rather than a catalogue: the scheduled
        // ones, or just the one named as origin.
        if (options.until.isValid()) {
            std::vector<std::unique_ptr<Destination>> places;
            Transports transports = real.transports();
            if (options.origin.isEmpty())
                places = scheduledPlaces(registry, settings, real.transports(), real.clock.now());
            else
                places.push_back(destinations::remote(namedPlace(options.origin, registry, settings), transports,
                                                      {settings, {}, {}, real.clock.now()}));
            // --banco decides if given. Otherwise the name comes from the scheduled database when
            // its own places are searched, and from the target when an origin was named.
            const QString base = increments::baseOf(!options.base.isEmpty() ? options.base
                                                    : options.origin.isEmpty() ? scheduled : target);
            return restoreToPoint(real, registry, settings, places, base, request, options);
        }
        ArchiveCatalog catalog;
        QString base = Basics::baseName(scheduled);
        if (options.origin.isEmpty()) {
            catalog = listStoredArchives(registry, settings, real.transports(), real.clock, real.history.list());
        } else {
            // At a named origin the scheduled database says nothing about the name, so --banco or
            // else the target's file name is used. The listing gets it in the lowerAsciiOnly form,
            // while messages and expectedBase keep it as it is.
            base = !options.base.isEmpty() ? options.base : Basics::baseName(target);
            catalog = listArchivesAt(namedPlace(options.origin, registry, settings), Basics::lowerAsciiOnly(base),
                                     settings, real.transports(), real.clock);
        }
        // Places that failed are only reported; archives found elsewhere can still be chosen.
        for (const QString& why : catalog.unreachable)
            std::fprintf(stderr, "Não foi possível listar: %s\n", qPrintable(why));
        // options.day is null without --data. A negative result means that no archive matched.
        const int chosen = catalog.pick(options.day);
        if (chosen < 0) {
            // The hint about --banco is added only when an origin was named without it, because
            // the name searched for was then merely taken from the target.
            std::fprintf(stderr, "%s\n",
                         qPrintable((options.day.isNull()
                                         ? QStringLiteral("Nenhum arquivo de backup de %1 foi encontrado.").arg(base)
                                         : QStringLiteral("Não há arquivo de backup de %1 de %2.")
                                               .arg(options.day.toString(QStringLiteral("dd/MM/yyyy")), base))
                                    + (options.origin.isEmpty() || !options.base.isEmpty()
                                           ? QString()
                                           : QStringLiteral(" Se o banco tinha outro nome, informe-o com --banco NOME."))));
            return 2;
        }
        request.expectedBase = base;
        // A reference into catalog, which must therefore stay unchanged until the restore is over.
        const StoredArchive& archive = catalog.archives[chosen];
        std::fprintf(stderr, "Restaurando %s...\n", qPrintable(archive.location));
        request.backupFile = archive.location;
        // A local archive is read where it lies. For the others runRestore gets a function that
        // brings the file to the temporary folder; it captures catalog, chosen and archive by
        // reference, and all three outlive the runRestore call below.
        if (archive.place != QLatin1String("local")) {
            request.source = archive.location;
            request.fetchBackup = [&](const std::function<void(double)>& progress) {
                return fetchArchive(catalog.holderOf(chosen), archive, TempDir(), progress);
            };
        }
        fillLogin(request, registry, settings);
        request.archivePassword = settings.hasArchivePassword() ? settings.archivePassword() : QString();
        // As with a chain, the recovery key overrides the configured password, and the sealed copy
        // comes from the place holding the chosen archive.
        if (!options.recoveryKey.isEmpty())
            request.archivePassword = recoveredPassword(options.recoveryKey, catalog.holderOf(chosen), real.sealer);
        QuietRestoreView view;
        QString written;
        runRestore(real.processes, real.databases, real.archiver, real.clock, request, view, &real.history, &written);
        std::printf("Restauração concluída: %s\n", qPrintable(written));
        return 0;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "%s\n", error.what());
        return 1;
    }
}
