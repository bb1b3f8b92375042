#pragma once
// Every real service, built once per process: the window's start-up,
// Tormalin --executar, the test fixture and the benchmarks all take them
// from here, so a new service or transport is added in one place.
#include "destinations/Transports.h"
#include "adapters/curl/CurlFtpClient.h"
#include "adapters/curl/CurlHeartbeat.h"
#include "adapters/curl/CurlMailer.h"
#include "adapters/curl/CurlS3Client.h"
#include "adapters/qt/DBusNotifier.h"
#include "adapters/firebird/FirebirdBackupService.h"
#include "adapters/firebird/FirebirdDatabaseProbe.h"
#include "adapters/firebird/FirebirdDatabaseMonitor.h"
#include "adapters/firebird/FirebirdPageCopies.h"
#include "adapters/zip/LibzipArchiver.h"
#include "adapters/qt/QtProcessRunner.h"
#include "adapters/sodium/SodiumRecoverySealer.h"
#include "adapters/sodium/SodiumSecretProtector.h"
#include "adapters/sqlite/SqliteRunHistory.h"
#include "adapters/sqlite/SqliteSettingsStore.h"
#include "adapters/qt/SystemClock.h"
#include "adapters/qt/XdgAutostart.h"

#include <memory>

struct RealServicesOptions {
    QString configDirectory;  // settings, history, key file; empty: the user's
    QString clientLibrary = QString::fromLatin1(FirebirdClientLibrary::kDefaultName);
    QString autostartDirectory; // empty: the XDG default
    FtpTimeouts transferTimeouts{};
    long objectStoreConnectMs = 60000;
    long objectStoreStalledSeconds = 60;
    int mailTimeoutSeconds = 60;
    int notifyTimeoutMs = 3000;
};

class RealServices {
public:
    // Throws the user's text when the Firebird client library is missing or
    // the key file cannot be made.
    explicit RealServices(const RealServicesOptions& options = {});

    SqliteSettingsStore store;
    SodiumSecretProtector protector;
    SqliteRunHistory history;
    SystemClock clock;
    LibzipArchiver archiver;
    CurlFtpClient fileServer;
    CurlS3Client objectStore;
    QtProcessRunner processes;
    XdgAutostart autostart;
    DBusNotifier notifier;
    CurlMailer mailer;
    CurlHeartbeat heartbeat;
    SodiumRecoverySealer sealer;
    std::shared_ptr<FirebirdClientLibrary> firebird;
    FirebirdBackupService backup;
    FirebirdDatabaseMonitor databases;
    FirebirdDatabaseProbe probe;
    FirebirdPageCopies pages;

    Transports transports() { return {fileServer, objectStore, heartbeat, sealer}; }
};
