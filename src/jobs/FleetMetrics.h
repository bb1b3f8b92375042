#pragma once
// The shops' view in Prometheus' text exposition format, for node_exporter's
// textfile collector (tormalin-history --remote --prometheus FILE).
#include "jobs/ShopOverview.h"

#include <QByteArray>
#include <QList>

QByteArray prometheusText(const QList<ShopStatus>& shops);
