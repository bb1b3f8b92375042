#pragma once
// The transport clients, as one set: a new transport is one member here and
// one line in the destination factory.
class IFileServerClient;
class IHeartbeat;
class IObjectStore;
class IRecoverySealer;

struct Transports {
    IFileServerClient& fileServer; // FTP, FTPS, SFTP
    IObjectStore& objectStore; // S3
    IHeartbeat& heartbeat;     // [monitor] url: the runs' pings
    IRecoverySealer& sealer;   // [recovery] public_key: what goes beside a remote copy
};
