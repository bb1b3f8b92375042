/*
 * Builds the shops' HTML page in memory: one table row per shop, a count of those needing
 * attention, and two small SVG lines per row for sizes and durations. fleetPage gathers the rows
 * first, then puts them into one page template with the heading, the counts and the time. Shop and
 * place texts pass through escaped on their way in; markup made here, such as the SVG, goes in as
 * it is.
 */
#include "jobs/FleetPage.h"

#include <QLocale>

namespace {
QString escaped(const QString& text)
{
    return text.toHtmlEscaped();
}

// The names returned are CSS classes of the template's style sheet, so both must change together.
// Failed and Overdue share falha, and so does a value that no case names.
const char* labelClass(ShopState state)
{
    switch (state) {
    case ShopState::Ok:
        return "ok";
    case ShopState::Partial:
        return "parcial";
    case ShopState::Unreadable:
        return "ilegivel";
    case ShopState::Failed:
    case ShopState::Overdue:
        break;
    }
    return "falha";
}

// A line through the last 30 days' archive sizes, as inline SVG.
QString sparkline(const QList<QPair<QDate, qint64>>& sizes, const QDate& today, const QString& what,
                  const QString& unit)
{
    // The given order is kept: the line joins the points as listed, and nothing here sorts them by
    // date.
    QList<QPair<QDate, qint64>> recent;
    for (const auto& s : sizes)
        if (s.first.daysTo(today) <= 30)
            recent << s;
    // One point makes no line. This also covers an empty list, so low and high have a first value
    // to start from.
    if (recent.size() < 2)
        return QStringLiteral("—");
    qint64 low = recent.first().second, high = low;
    for (const auto& s : recent) {
        low = qMin(low, s.second);
        high = qMax(high, s.second);
    }
    QStringList points;
    for (const auto& s : recent) {
        // Oldest at the left: 30 days ago gives x = 2, 15 days ago 60 and today 118, in a box 120
        // wide.
        const double x = 2 + 116.0 * double(30 - s.first.daysTo(today)) / 30.0;
        // SVG's y grows downwards, so the largest value gets the smallest y: 100, 150 and 200 give
        // 22, 12 and 2. Equal values run level at 12, which also avoids a division by zero.
        const double y = high == low ? 12 : 22 - 20.0 * double(s.second - low) / double(high - low);
        points << QStringLiteral("%1,%2").arg(x, 0, 'f', 1).arg(y, 0, 'f', 1);
    }
    return QStringLiteral("<svg class=\"linha\" viewBox=\"0 0 120 24\" role=\"img\" aria-label=\"%1 nos últimos "
                          "30 dias: de %2 a %3 %4\"><polyline points=\"%5\"/></svg>")
        .arg(what, QString::number(low), QString::number(high), unit, points.join(' '));
}
} // namespace

QByteArray fleetPage(const QList<ShopStatus>& shops, const QString& location, const QDateTime& madeAt)
{
    const QLocale br(QLocale::Portuguese, QLocale::Brazil);
    // The same test as tormalin_needs_attention: whatever is not Ok counts.
    int attention = 0;
    for (const ShopStatus& s : shops)
        attention += s.state == ShopState::Ok ? 0 : 1;
    QString rows;
    for (const ShopStatus& s : shops) {
        // On a narrow screen the table head is hidden and data-rotulo is shown before each cell,
        // so these texts have to follow the headings.
        rows += QStringLiteral("<tr class=\"loja\"><td data-rotulo=\"Loja\">%1</td>"
                               "<td data-rotulo=\"Situação\"><span class=\"rotulo %2\">%3</span></td>"
                               "<td data-rotulo=\"Último backup verificado\">%4</td>"
                               "<td data-rotulo=\"Tamanho\">%5</td>"
                               "<td data-rotulo=\"Tamanho, 30 dias\">%6</td>"
                               "<td data-rotulo=\"Duração, 30 dias\">%7</td></tr>\n")
                    .arg(escaped(s.shop), QString::fromLatin1(labelClass(s.state)), escaped(s.situation()),
                         s.lastBackup.isValid()
                             ? escaped(br.toString(s.lastBackup.toLocalTime(), QStringLiteral("dd/MM/yyyy HH:mm")))
                             : QStringLiteral("—"),
                         s.size > 0 ? escaped(br.formattedDataSize(s.size)) : QStringLiteral("—"),
                         sparkline(s.sizes, madeAt.toLocalTime().date(), QStringLiteral("tamanho dos arquivos"),
                                   QStringLiteral("bytes")),
                         sparkline(s.durations, madeAt.toLocalTime().date(), QStringLiteral("duração dos backups"),
                                   QStringLiteral("segundos")));
    }
    // A percent sign before a digit is a placeholder in here; the style sheet's 100% stays, as no
    // digit follows it.
    const QString page = QStringLiteral(R"(<!DOCTYPE html>
<html lang="pt-BR">
<head>
<meta charset="utf-8">
<meta name="viewport" content="width=device-width, initial-scale=1">
<title>Tormalin — lojas</title>
<style>
body { font-family: sans-serif; margin: 1rem; color: #222; }
h1 { font-size: 1.3rem; }
table { border-collapse: collapse; width: 100%; }
th, td { text-align: left; padding: .4rem .6rem; border-bottom: 1px solid #ddd; vertical-align: middle; }
.rotulo { display: inline-block; padding: .1rem .5rem; border-radius: .3rem; font-weight: bold; }
.ok { background: #d8f0d8; color: #14501a; }
.parcial { background: #fff0c2; color: #5c4300; }
.falha { background: #f8d3d3; color: #7a0f0f; }
.ilegivel { background: #e4e4e4; color: #333; }
svg.linha { width: 120px; height: 24px; }
svg.linha polyline { fill: none; stroke: #3465a4; stroke-width: 1.5; }
footer { margin-top: 1rem; color: #666; font-size: .85rem; }
@media (max-width: 600px) {
  thead { display: none; }
  tr.loja { display: block; border-bottom: 2px solid #bbb; padding: .3rem 0; }
  td { display: block; border: none; padding: .15rem .2rem; }
  td::before { content: attr(data-rotulo) ": "; font-weight: bold; }
}
</style>
</head>
<body>
<h1>Backups das lojas — %1</h1>
<p id="resumo">%2 de %3 lojas precisam de atenção.</p>
<table>
<thead><tr><th>Loja</th><th>Situação</th><th>Último backup verificado</th><th>Tamanho</th><th>Tamanho, 30 dias</th><th>Duração, 30 dias</th></tr></thead>
<tbody>
%4</tbody>
</table>
<footer id="gerado">Página gerada em %5 pelo Tormalin.</footer>
</body>
</html>
)")
                             // One pass: a shop's or a place's text never reads as a placeholder.
                             .arg(escaped(location), QString::number(attention), QString::number(shops.size()), rows,
                                  escaped(br.toString(madeAt.toLocalTime(), QStringLiteral("dd/MM/yyyy HH:mm"))));
    return page.toUtf8();
}
