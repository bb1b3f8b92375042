#pragma once
// Archives waiting in the private state directory (<config>/envios/) while
// they travel to a remote place: an upload cut short (machine off, process
// killed) leaves them there, and the next run sends these very bytes, going
// on from what already arrived.
#include <QMap>
#include <QString>

namespace pending_uploads {
// Owner-only; made when missing.
QString directory();
// Keeps archive (a hard link where the volume allows, else a copy) as the
// waiting copy of name at place; returns its path.
QString keep(const QString& place, const QString& name, const QString& archive);
void done(const QString& place, const QString& name);
// Where name waits for place (whether or not it is there).
QString pathFor(const QString& place, const QString& name);
// The waiting archives of place: remote name -> path.
QMap<QString, QString> at(const QString& place);
} // namespace pending_uploads
