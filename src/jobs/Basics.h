#pragma once
#include <QByteArray>
#include <QDateTime>
#include <QString>

namespace Basics {

// Undoes the sibling product's password scrambling: each byte minus the key
// byte at position 1, then 2..50 in a cycle of 49, modulo 256.
QByteArray DescramblePassword(const QByteArray& stored, const QByteArray& key);

// "/dados/loja.bak.fdb" -> "loja.bak"; surrounding double quotes are ignored.
QString baseName(const QString& databasePath);

// ddMMyyyyhhmm of the given local time: 31/12/2024 09:05 -> "311220240905".
QString backupStamp(const QDateTime& when);

// Exactly one "/" between directory and file name.
QString joinPath(const QString& directory, const QString& fileName);

// A path the browse button put in double quotes, without them.
QString unquoted(const QString& path);

// The database as the server must see it: unquoted, and a local path made
// absolute against our working directory ("host:path" stays as it is).
QString serverPath(const QString& databasePath);

// Lowers A to Z only; every other character keeps its case.
QString lowerAsciiOnly(const QString& text);

// Time of day as the history and status lines show it.
QString timeText(const QDateTime& when);

} // namespace Basics
