// tormalin-history: prints the record of Tormalin's runs (backups, automatic
// backups, restores), newest first.
//   tormalin-history [--limit N] [--json]
#include "services/SqliteRunHistory.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <cstdio>

namespace {
int usage(const char* why)
{
    std::fprintf(stderr, "tormalin-history: %s\nuso: tormalin-history [--limit N] [--json]\n", why);
    return 2;
}

QJsonObject toJson(const RunRecord& run)
{
    QJsonArray steps;
    for (const auto& [name, ms] : run.steps)
        steps.append(QJsonObject{{"etapa", name}, {"ms", ms}});
    return QJsonObject{{"inicio", run.started.toString(Qt::ISODate)},
                       {"fim", run.finished.toString(Qt::ISODate)},
                       {"tipo", run.kind},
                       {"banco", run.database},
                       {"destino", run.destination},
                       {"tamanho", run.archiveSize},
                       {"etapas", steps},
                       {"resultado", run.succeeded ? "sucesso" : "falha"},
                       {"restauracao_de_teste", run.verified},
                       {"tabelas", run.tables},
                       {"registros", run.records},
                       {"erro", run.error},
                       {"observacao", run.note}};
}

QString cell(QString text, int width)
{
    text.replace('\r', ' ').replace('\n', ' ');
    return text.size() > width ? text.left(width - 1) + QStringLiteral("…") : text.leftJustified(width);
}
} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    int limit = 0;
    bool json = false;
    for (int i = 0; i < args.size(); ++i) {
        if (args[i] == "--json") {
            json = true;
        } else if (args[i] == "--limit" && i + 1 < args.size()) {
            bool ok = false;
            limit = args[++i].toInt(&ok);
            if (!ok || limit <= 0)
                return usage("--limit requer um número positivo");
        } else {
            return usage(qPrintable("opção inválida: " + args[i]));
        }
    }
    try {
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
            const QString verified = run.verified ? QStringLiteral("%1 tabelas, %2 registros").arg(run.tables).arg(run.records)
                                                  : QStringLiteral("-");
            QString detail = run.succeeded ? run.destination : run.destination + " — " + run.error;
            detail.replace(QLatin1String("\r\n"), QLatin1String(" / ")).replace('\n', QLatin1String(" / "));
            std::printf("%s\n", qPrintable(cell(run.started.toString("yyyy-MM-dd HH:mm:ss"), 20) + cell(run.kind, 20)
                                           + cell(run.succeeded ? "sucesso" : "falha", 10)
                                           + cell(run.archiveSize >= 0 ? QString::number(run.archiveSize) : "-", 12)
                                           + cell(verified, 28) + detail));
        }
        return 0;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "tormalin-history: %s\n", e.what());
        return 1;
    }
}
