#pragma once
// The provider's own alerting (tormalin-history --remote --alertar): a mail
// once when a shop turns red and once when it recovers, never on every check.
// The last known states are kept in the provider's state directory.
#include "jobs/ShopOverview.h"

#include <QList>
#include <QString>
#include <optional>

struct Notice;

// Compares shops with the states kept in stateFile (a shop not seen before
// counts as OK), writes the new ones, and returns the notice to mail when
// some changed; nullopt when none did.
std::optional<Notice> fleetChanges(const QList<ShopStatus>& shops, const QString& stateFile);
