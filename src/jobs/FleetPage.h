#pragma once
// The shops' view as one self-contained web page (tormalin-history --remote
// --html FILE): no external resource, UTF-8, Portuguese, worst first, each
// state a coloured label with its text, a small line of the archives' sizes
// over the last 30 days; readable on a phone.
#include "jobs/ShopOverview.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>

QByteArray fleetPage(const QList<ShopStatus>& shops, const QString& location, const QDateTime& madeAt);
