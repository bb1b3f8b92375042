#pragma once
// The transport clients, as one set: a new transport is one member here and
// one line in the destination factory.
class IFtpClient;
class IObjectStore;

struct Transports {
    IFtpClient& fileServer; // FTP, FTPS, SFTP
    IObjectStore& objectStore; // S3
};
