#include "jobs/FleetAlerts.h"

#include "services/Notifier.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>

std::optional<Notice> fleetChanges(const QList<ShopStatus>& shops, const QString& stateFile)
{
    QJsonObject known;
    {
        QFile f(stateFile);
        if (f.open(QIODevice::ReadOnly))
            known = QJsonDocument::fromJson(f.readAll()).object();
    }
    QStringList red, recovered;
    QJsonObject now;
    for (const ShopStatus& s : shops) {
        const bool ok = s.state == ShopState::Ok;
        const bool wasOk = known.value(s.shop).toString(QStringLiteral("OK")) == QLatin1String("OK");
        now.insert(s.shop, ok ? QStringLiteral("OK") : s.situation());
        if (wasOk && !ok)
            red << s.shop + QStringLiteral(": ") + s.situation();
        else if (!wasOk && ok)
            recovered << s.shop;
    }
    QSaveFile out(stateFile);
    if (out.open(QIODevice::WriteOnly)) {
        out.write(QJsonDocument(now).toJson());
        out.commit();
    }
    if (red.isEmpty() && recovered.isEmpty())
        return std::nullopt;
    QString body;
    if (!red.isEmpty())
        body += QStringLiteral("Precisam de atenção:\n") + red.join('\n') + '\n';
    if (!recovered.isEmpty())
        body += (body.isEmpty() ? QString() : QStringLiteral("\n")) + QStringLiteral("Voltaram ao normal:\n")
                + recovered.join('\n') + '\n';
    const QString title = red.isEmpty() ? QStringLiteral("Tormalin: lojas voltaram ao normal")
                                        : QStringLiteral("Tormalin: %1 loja(s) precisam de atenção").arg(red.size());
    return Notice{title, body, true};
}
