#pragma once
#include <QProcess>
#include <QString>
#include <memory>

// A Firebird server of the test's own: its own port on 127.0.0.1, lock and
// temporary directories, and a copy of the shared server's security database
// (the same SYSDBA password). While it lives, this process (and every tool it
// starts: gbak, isql, Tormalin) reaches it as "localhost", through
// $FIREBIRD/firebird.conf. For tests that shut databases down or could take a
// server with them; the machine's shared server is never touched.
class PrivateFirebird {
public:
    PrivateFirebird();
    ~PrivateFirebird();
    PrivateFirebird(const PrivateFirebird&) = delete;
    PrivateFirebird& operator=(const PrivateFirebird&) = delete;

    // Empty when it runs; else why not (the test skips where the shared
    // server's security database cannot be read; a server that does not
    // start is a failure).
    QString problem() const { return problem_; }
    int port() const { return port_; }

private:
    QString root_;
    QByteArray oldFirebird_;
    std::unique_ptr<QProcess> server_;
    int port_ = 0;
    QString problem_;
};
