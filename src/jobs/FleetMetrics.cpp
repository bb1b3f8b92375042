/*
 * Renders the state of a list of shops as Prometheus gauges, in one string. Each metric is a row
 * of a table: a name, a help text and a small function that draws one number, or none, from a
 * ShopStatus. prometheusText walks the table, and for each metric the shops, so a new metric takes
 * one more row and nothing else.
 */
#include "jobs/FleetMetrics.h"

#include <functional>
#include <optional>

namespace {
// A label value as the format wants it: backslash, quote and line feed escaped.
QByteArray label(const QString& text)
{
    // Going byte by byte over the UTF-8 works because no byte of a multi-byte character equals one
    // of these three ASCII ones.
    QByteArray out;
    for (const char c : text.toUtf8()) {
        if (c == '\\' || c == '"')
            out += '\\';
        if (c == '\n') {
            out += "\\n";
            continue;
        }
        out += c;
    }
    return out;
}

struct Metric {
    const char* name;
    const char* help;
    std::function<std::optional<double>(const ShopStatus&)> value; // nullopt: not known, no sample
};
} // namespace

QByteArray prometheusText(const QList<ShopStatus>& shops)
{
    const Metric metrics[] = {
        {"tormalin_last_success_timestamp_seconds", "Fim do último backup verificado (Unix, UTC).",
         [](const ShopStatus& s) -> std::optional<double> {
             if (!s.lastBackup.isValid())
                 return std::nullopt;
             return double(s.lastBackup.toSecsSinceEpoch());
         }},
        {"tormalin_last_attempt_success", "A última execução: 1 sucesso, 0 falhou ou parcial.",
         [](const ShopStatus& s) -> std::optional<double> {
             // Only the exact text sucesso counts as 1; an empty result gives no sample instead of
             // a failure.
             if (s.result.isEmpty())
                 return std::nullopt;
             return s.result == QLatin1String("sucesso") ? 1.0 : 0.0;
         }},
        {"tormalin_last_attempt_timestamp_seconds", "Fim da última execução (Unix, UTC).",
         [](const ShopStatus& s) -> std::optional<double> {
             if (!s.lastAttempt.isValid())
                 return std::nullopt;
             return double(s.lastAttempt.toSecsSinceEpoch());
         }},
        {"tormalin_archive_bytes", "Tamanho do último arquivo guardado.",
         [](const ShopStatus& s) -> std::optional<double> { return double(s.size); }},
        {"tormalin_archive_verified", "O último arquivo passou pela restauração de teste (1) ou não (0).",
         [](const ShopStatus& s) -> std::optional<double> { return s.testRestored ? 1.0 : 0.0; }},
        {"tormalin_last_run_duration_seconds", "Duração da última execução.",
         [](const ShopStatus& s) -> std::optional<double> {
             // A negative duration means not known; 0 is a real sample.
             if (s.durationSeconds < 0)
                 return std::nullopt;
             return double(s.durationSeconds);
         }},
        {"tormalin_overdue", "1 quando a loja passou da próxima execução prevista mais a tolerância.",
         [](const ShopStatus& s) -> std::optional<double> { return s.overdue ? 1.0 : 0.0; }},
        {"tormalin_needs_attention", "1 quando a loja não está OK (falhou, parcial, atrasada, ilegível).",
         [](const ShopStatus& s) -> std::optional<double> { return s.state == ShopState::Ok ? 0.0 : 1.0; }},
    };
    QByteArray out;
    // Metrics outside, shops inside: the format wants all samples of one metric together under its
    // HELP and TYPE lines.
    for (const Metric& m : metrics) {
        out += QByteArray("# HELP ") + m.name + ' ' + QByteArray(m.help) + '\n';
        out += QByteArray("# TYPE ") + m.name + " gauge\n";
        // Fifteen digits keep a Unix time whole: 1234567890 stays so, where the default six would
        // give 1.23457e+09.
        for (const ShopStatus& s : shops)
            if (const auto v = m.value(s))
                out += QByteArray(m.name) + "{loja=\"" + label(s.shop) + "\"} " + QByteArray::number(*v, 'g', 15) + '\n';
    }
    return out;
}
