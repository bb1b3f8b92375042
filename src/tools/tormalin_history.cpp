// tormalin-history: prints the record of Tormalin's runs (backups, automatic
// backups, restores), newest first; with --remote, every shop's last proven
// backup in the object store.
//   tormalin-history [--limit N] [--json]
//   tormalin-history --remote [s3://bucket/prefix] [--json] [--alertar] [--prometheus FILE] [--html FILE]
#include "jobs/FleetAlerts.h"
#include "jobs/FleetMetrics.h"
#include "jobs/FleetPage.h"
#include "services/Errors.h"
#include "jobs/ShopOverview.h"
#include "schedule/Alerts.h"
#include "adapters/curl/CurlMailer.h"
#include "schedule/ScheduleSettings.h"
#include "adapters/curl/CurlS3Client.h"
#include "services/Files.h"
#include "services/RemoteEndpoint.h"
#include "adapters/sodium/SodiumSecretProtector.h"
#include "adapters/sqlite/SqliteRunHistory.h"
#include "adapters/sqlite/SqliteSettingsStore.h"
#include "services/SystemSettings.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QSaveFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <cstdio>

namespace {
// Prints the reason and the syntax to stderr and hands back exit code 2, so a caller can write
// "return usage(...)". The value 2 keeps a wrong command line apart from 1, which stands for a
// shop needing attention or for an exception.
int usage(const char* why)
{
    std::fprintf(stderr,
                 "tormalin-history: %s\nuso: tormalin-history [--limit N] [--json]\n"
                 "     tormalin-history --remote [s3://bucket/prefixo] [--json] [--alertar] [--prometheus ARQUIVO]\n"
                 "                      [--html ARQUIVO]\n",
                 why);
    return 2;
}

// What the proof of the archive came to: "aprovada" (test-restored),
// "somente_leitura" (read back whole, test restore off), "reprovada" (the run
// failed proving it), "nao_feita" (the run ended before).
QString verification(const RunRecord& run)
{
    // Compared exactly with the step names stored in the record, accents included. It is a key,
    // not display text: with another spelling here, runs that were not test-restored would all
    // read "nao_feita".
    static const QString step = QStringLiteral("verificação");
    if (run.verified)
        return QStringLiteral("aprovada");
    // Index of the first step with that name, or -1 when the run has none.
    const qsizetype at = [&] {
        for (qsizetype i = 0; i < run.steps.size(); ++i)
            if (run.steps[i].first == step)
                return i;
        return qsizetype(-1);
    }();
    if (at < 0)
        return QStringLiteral("nao_feita");
    // A failed run whose last step is the verification stopped there. With steps "x",
    // "verificação" the index is 1 and the size 2, so it is "reprovada"; with one more step after
    // it, the failure came later and the archive had been read back.
    if (!run.succeeded && at == run.steps.size() - 1)
        return QStringLiteral("reprovada");
    return QStringLiteral("somente_leitura");
}

QString result(const RunRecord& run)
{
    // Success is looked at first, so the partial flag counts only for a run that did not succeed.
    return QString::fromLatin1(run.succeeded ? "sucesso" : run.partial ? "parcial" : "falha");
}

QJsonObject toJson(const RunRecord& run)
{
    QJsonArray steps;
    // An array of small objects, not one object keyed by step name, keeps the steps in order and
    // keeps a name that occurs twice.
    for (const auto& [name, ms] : run.steps)
        steps.append(QJsonObject{{"etapa", name}, {"ms", ms}});
    return QJsonObject{{"inicio", run.started.toString(Qt::ISODate)},
                       {"fim", run.finished.toString(Qt::ISODate)},
                       {"tipo", run.kind},
                       {"banco", run.database},
                       {"destino", run.destination},
                       {"tamanho", run.archiveSize},
                       {"etapas", steps},
                       {"resultado", result(run)},
                       {"restauracao_de_teste", run.verified},
                       {"verificacao", verification(run)},
                       {"tabelas", run.tables},
                       {"registros", run.records},
                       {"erro", run.error},
                       {"observacao", run.note}};
}

// Makes a table column of exactly width characters. Longer text loses its tail to an ellipsis: at
// width 10, an 11-character word becomes its first 9 characters plus "…". Text of exactly the
// width gets no padding, so it touches the next column. Line breaks become spaces, otherwise one
// value would split its row.
QString cell(QString text, int width)
{
    text.replace('\r', ' ').replace('\n', ' ');
    return text.size() > width ? text.left(width - 1) + QStringLiteral("…") : text.leftJustified(width);
}

// The schedule's own s3:// host, when no location is given.
QString scheduledLocation()
{
    SqliteSettingsStore store(SqliteSettingsStore::defaultPath());
    SodiumSecretProtector protector;
    return Registry(store, &protector).readString(schedule::kSettingsKey, QStringLiteral("AgendaHost_Text"));
}

// --alertar: a mail through [mail] when a shop turned red or recovered
// since the last check (the states kept per location in the state directory).
void alertOnChanges(const QList<ShopStatus>& shops, const QString& location, const SystemSettings& settings)
{
    // A location holds slashes and colons that do not fit a file name, so the first 16 hex digits
    // of its SHA-256 stand for it. The hash covers the exact text: the same bucket written with
    // and without a trailing slash has two files, and so two separate sets of states.
    const QString stateFile = userConfigDirectory() + QStringLiteral("/alertas-")
                              + QString::fromLatin1(QCryptographicHash::hash(location.toUtf8(), QCryptographicHash::Sha256)
                                                        .toHex()
                                                        .left(16))
                              + QStringLiteral(".json");
    // Must come before the state file is used; mkpath also succeeds when the directory is already
    // there.
    QDir().mkpath(userConfigDirectory());
    const auto notice = fleetChanges(shops, stateFile);
    if (!notice)
        return;
    CurlMailer mailer;
    // An empty string means the mail went out. A failure is only reported on stderr: the listing
    // still follows and the exit code still depends on the shops alone.
    if (const QString problem = alerts::mail(mailer, settings, *notice); !problem.isEmpty())
        std::fprintf(stderr, "E-mail não enviado: %s\n", qPrintable(problem));
}

// One line (or JSON object) per shop, worst first; 1 when a shop needs attention.
// Whole or not at all: a collector or a web server may read it at any moment.
void writeWhole(const QString& path, const QByteArray& data)
{
    // QSaveFile writes to a temporary file and commit() puts it in place of the old one. The
    // conditions run left to right, so commit() is reached only after a good write; on a failure
    // the temporary is dropped and the previous file stays as it was.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(data) < 0 || !file.commit())
        throw UserError(QStringLiteral("Não foi possível gravar %1").arg(path));
}

int printRemote(QString location, bool json, bool alert, const QString& metricsFile, const QString& pageFile)
{
    // A location on the command line wins; the schedule's is read only when none was given.
    if (location.isEmpty())
        location = scheduledLocation();
    if (RemoteEndpoint::schemeOf(location) != RemoteEndpoint::Scheme::S3)
        return usage("informe o local: s3://bucket/prefixo");
    const RemoteEndpoint where = RemoteEndpoint::parse(location);
    CurlS3Client objects;
    const SystemSettings settings = SystemSettings::loadDefault();
    objects.setSettings(settings.s3());
    // Taken once, so that the overview, the page and the ages printed below are all measured from
    // the same moment.
    const QDateTime now = QDateTime::currentDateTimeUtc();
    const QList<ShopStatus> shops = shopOverview(objects, where.host, where.directory, now);
    // The mail goes before the files: writeWhole throws when it cannot write, and that must not
    // cost the notice.
    if (alert)
        alertOnChanges(shops, location, settings);
    if (!metricsFile.isEmpty())
        writeWhole(metricsFile, prometheusText(shops));
    if (!pageFile.isEmpty())
        writeWhole(pageFile, fleetPage(shops, location, now));
    bool attention = false;
    QJsonArray all;
    if (!json)
        std::printf("%s\n", qPrintable(cell("Loja", 24) + cell("Último backup verificado", 26) + cell("Idade", 10)
                                       + cell("Tamanho", 14) + "Situação"));
    for (const ShopStatus& s : shops) {
        // One shop in any state other than Ok is enough, and later shops cannot reset it.
        attention = attention || s.state != ShopState::Ok;
        // Dividing by 3600.0 keeps the fraction: 5400 seconds are 1.5 hours. Without a valid date
        // the value is -1, which the JSON carries as it is and the table shows as "-".
        const double hours = s.lastBackup.isValid() ? s.lastBackup.secsTo(now) / 3600.0 : -1;
        if (json) {
            // An invalid date turns into an empty string, so "ultimo_backup" is "" for a shop
            // without one. The size goes as a double, exact up to 2^53 bytes.
            all.append(QJsonObject{{"loja", s.shop},
                                   {"ultimo_backup", s.lastBackup.toString(Qt::ISODate)},
                                   {"idade_horas", hours},
                                   {"tamanho", double(s.size)},
                                   {"restauracao_de_teste", s.testRestored},
                                   {"arquivo", s.archive},
                                   {"atrasado", s.overdue},
                                   {"situacao", s.situation()},
                                   {"proxima_execucao", s.nextRun.isValid() ? s.nextRun.toUTC().toString(Qt::ISODate) : QString()}});
            continue;
        }
        std::printf("%s\n", qPrintable(cell(s.shop, 24)
                                       + cell(s.lastBackup.isValid() ? s.lastBackup.toLocalTime().toString("dd/MM/yyyy HH:mm") : "?", 26)
                                       + cell(hours >= 0 ? QString::number(hours, 'f', 1) + " h" : "-", 10)
                                       + cell(QString::number(s.size), 14)
                                       + s.situation()));
    }
    // Printed once after the loop, so stdout holds a single JSON document, an empty array when
    // there are no shops.
    if (json)
        std::printf("%s\n", QJsonDocument(all).toJson(QJsonDocument::Indented).constData());
    return attention ? 1 : 0;
}
} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    // Stays 0 only when --limit is absent, since the parser below refuses 0 and negative numbers.
    int limit = 0;
    bool json = false;
    bool remote = false;
    bool alert = false;
    QString location, metricsFile, pageFile;
    // Options with a value take the next argument by advancing i. When that argument is missing,
    // their condition fails and the option falls through to the "opção inválida" branch.
    for (int i = 0; i < args.size(); ++i) {
        if (args[i] == "--json") {
            json = true;
        } else if (args[i] == "--alertar") {
            alert = true;
        } else if (args[i] == "--prometheus" && i + 1 < args.size()) {
            metricsFile = args[++i];
        } else if (args[i] == "--html" && i + 1 < args.size()) {
            pageFile = args[++i];
        } else if (args[i] == "--remote") {
            remote = true;
            // The location is optional: in "--remote --json" the next word starts with "--", so it
            // is left for the loop and location stays empty.
            if (i + 1 < args.size() && !args[i + 1].startsWith(QLatin1String("--")))
                location = args[++i];
        } else if (args[i] == "--limit" && i + 1 < args.size()) {
            bool ok = false;
            limit = args[++i].toInt(&ok);
            // ok is false for text such as "abc" or "3x" and for numbers too large for an int.
            if (!ok || limit <= 0)
                return usage("--limit requer um número positivo");
        } else {
            return usage(qPrintable("opção inválida: " + args[i]));
        }
    }
    try {
        if (remote)
            return printRemote(location, json, alert, metricsFile, pageFile);
        const QList<RunRecord> runs = SqliteRunHistory(SqliteRunHistory::defaultPath()).list(limit);
        if (json) {
            QJsonArray all;
            for (const RunRecord& run : runs)
                all.append(toJson(run));
            std::printf("%s\n", QJsonDocument(all).toJson(QJsonDocument::Indented).constData());
            return 0;
        }
        std::printf("%s\n", qPrintable(cell("Início", 20) + cell("Tipo", 20) + cell("Resultado", 10)
                                       + cell("Tamanho", 12) + cell("Verificação", 28) + "Destino / erro"));
        for (const RunRecord& run : runs) {
            // A test-restored run shows its counts instead of "aprovada"; the other words lose
            // their underscore, as in "somente leitura".
            const QString verified = run.verified ? QStringLiteral("%1 tabelas, %2 registros").arg(run.tables).arg(run.records)
                                                  : verification(run).replace('_', ' ');
            // A partial run counts as not succeeded here, so its error is shown as well, after the
            // destination if there is one.
            QString detail = run.succeeded            ? run.destination
                             : run.destination.isEmpty() ? run.error
                                                         : run.destination + " — " + run.error;
            // The CR LF pairs go first; replacing the bare line feeds first would leave stray
            // carriage returns in the row. This last column does not pass through cell(), so it is
            // flattened here and never cut.
            detail.replace(QLatin1String("\r\n"), QLatin1String(" / ")).replace('\n', QLatin1String(" / "));
            // A negative archive size means there is none to show; a size of 0 is printed as 0.
            std::printf("%s\n", qPrintable(cell(run.started.toString("yyyy-MM-dd HH:mm:ss"), 20) + cell(run.kind, 20)
                                           + cell(result(run), 10)
                                           + cell(run.archiveSize >= 0 ? QString::number(run.archiveSize) : "-", 12)
                                           + cell(verified, 28) + detail));
        }
        return 0;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "tormalin-history: %s\n", e.what());
        return 1;
    }
}
