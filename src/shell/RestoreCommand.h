#pragma once
// Tormalin --restaurar: the archives of this shop wherever they are kept,
// and a restore from any of them, headless (also on a new machine).
#include <QDate>
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <optional>

struct RestoreOptions {
    bool list = false;   // --listar
    bool json = false;   // --json
    QString origin;      // s3://bucket/prefix, sftp://, ftps:// or an FTP host; empty: the schedule's places
    QString shop;        // --loja: [s3] shop of another machine
    QString base;        // --banco: the database whose archives are wanted (default: --destino's name)
    QDate day;           // --data; null: the newest
    QString target;      // --destino; empty: the scheduled database
    bool asCopy = false; // --como-copia
    bool replace = false; // --substituir
    QString recoveryKey;  // --chave-recuperacao: the provider's private key file
    QDateTime until;      // --ate AAAA-MM-DDTHH:MM: the day's hourly point at or before it
};

// nullopt (and the reason in error) when the arguments do not make a request.
std::optional<RestoreOptions> parseRestoreOptions(const QStringList& arguments, QString* error);
extern const char* const kRestoreUsage;

// Exit code 0 restored, 1 failed (the reason on standard error), 2 nothing
// to restore from (no schedule, no archive of that day).
int restoreStoredArchive(const QString& clientLibrary, const RestoreOptions& options);
