/*
 * Builds a Firebird root directory under the temporary path, starts a server on it and points this
 * process's FIREBIRD there. The configuration has to be on disk before the server starts, and
 * FIREBIRD changes only once the server answers, so after a problem the process keeps its former
 * setting. The destructor goes the other way: it stops the server, restores the variable and
 * deletes the directory.
 */
#include "support/PrivateFirebird.h"

#include <QDir>
#include <QFile>
#include <QCoreApplication>
#include <QThread>
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {
const char* const kLibraryRoot = "/usr/lib/x86_64-linux-gnu/firebird/3.0";
const char* const kSecurity = "/var/lib/firebird/3.0/system/security3.fdb";

sockaddr_in loopback(int port)
{
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(quint16(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return a;
}

// Binding to port 0 makes the kernel choose a free port, which getsockname reads back. The socket
// is closed so that the server can take the number.
int freePort()
{
    const int s = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a = loopback(0);
    socklen_t length = sizeof a;
    ::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
    ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &length);
    ::close(s);
    return ntohs(a.sin_port);
}

// Only tests that something accepts a connection on the port, not that it is this object's server.
bool answers(int port)
{
    const int s = ::socket(AF_INET, SOCK_STREAM, 0);
    const sockaddr_in a = loopback(port);
    const bool ok = ::connect(s, reinterpret_cast<const sockaddr*>(&a), sizeof a) == 0;
    ::close(s);
    return ok;
}
} // namespace

PrivateFirebird::PrivateFirebird() : oldFirebird_(qgetenv("FIREBIRD"))
{
    // The process id keeps parallel test processes apart. Two objects alive in one process would
    // share this directory, and the second would delete the first one's files.
    root_ = QDir::tempPath() + QStringLiteral("/tormalin-fb-%1").arg(QCoreApplication::applicationPid());
    QDir(root_).removeRecursively();
    QDir().mkpath(root_ + "/lock");
    QDir().mkpath(root_ + "/tmp");
    for (const char* name : {"plugins", "UDF", "firebird.msg", "plugins.conf"})
        QFile::link(QString::fromLatin1(kLibraryRoot) + '/' + name, root_ + '/' + name);
    // The character sets' module as real files: linked, the server loads it
    // but then knows none of its character sets (WIN1252 "not defined").
    QDir().mkpath(root_ + "/intl");
    QFile::copy(QString::fromLatin1(kLibraryRoot) + "/intl/libfbintl.so", root_ + "/intl/libfbintl.so");
    QFile::copy(QString::fromLatin1(kLibraryRoot) + "/intl/fbintl.conf", root_ + "/intl/fbintl.conf");
    // When the copy fails the constructor ends here: server_ stays null, port_ stays 0 and
    // FIREBIRD is unchanged. Callers learn of it from problem().
    if (!QFile::copy(kSecurity, root_ + "/security3.fdb")) {
        problem_ = QStringLiteral("a cópia de %1 não pôde ser lida (só o root ou o grupo firebird a lê)").arg(kSecurity);
        return;
    }
    port_ = freePort();
    QFile conf(root_ + "/firebird.conf");
    conf.open(QIODevice::WriteOnly);
    // The server and its clients read this same file through FIREBIRD, so one RemoteServicePort
    // serves both. Both %1 marks take the port: 41000 also gives the IpcName TORMALIN_TESTE_41000.
    conf.write(QStringLiteral("RemoteServicePort = %1\nRemoteBindAddress = 127.0.0.1\nSecurityDatabase = %2\n"
                              "IpcName = TORMALIN_TESTE_%1\n")
                   .arg(port_)
                   .arg(root_ + "/security3.fdb")
                   .toUtf8());
    conf.close();
    QFile aliases(root_ + "/databases.conf");
    aliases.open(QIODevice::WriteOnly);
    aliases.write(QStringLiteral("security.db = %1\n").arg(root_ + "/security3.fdb").toUtf8());
    aliases.close();

    server_ = std::make_unique<QProcess>();
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // This environment is for the child alone; the process's own FIREBIRD is set at the end.
    env.insert("FIREBIRD", root_);
    env.insert("FIREBIRD_LOCK", root_ + "/lock");
    env.insert("FIREBIRD_TMP", root_ + "/tmp");
    server_->setProcessEnvironment(env);
    server_->setProcessChannelMode(QProcess::MergedChannels);
    server_->start("/usr/sbin/firebird", {});
    server_->waitForStarted(10000);
    // Polls for about 10 seconds (200 times 50 ms) and gives up early if the server exits.
    for (int i = 0; i < 200 && !answers(port_) && server_->state() != QProcess::NotRunning; ++i)
        QThread::msleep(50);
    // Both checks are needed: another program could answer on the port after this server has
    // exited.
    if (server_->state() != QProcess::Running || !answers(port_)) {
        ADD_FAILURE() << "the private Firebird server did not start: " << server_->readAll().toStdString();
        problem_ = QStringLiteral("o servidor particular não iniciou");
        return;
    }
    qputenv("FIREBIRD", root_.toLocal8Bit());
}

PrivateFirebird::~PrivateFirebird()
{
    // server_ is null when the constructor gave up before starting it.
    if (server_ && server_->state() != QProcess::NotRunning) {
        server_->terminate();
        if (!server_->waitForFinished(5000))
            server_->kill();
        server_->waitForFinished(3000);
    }
    // qgetenv returns empty for an unset variable, so empty is restored as unset.
    if (oldFirebird_.isEmpty())
        qunsetenv("FIREBIRD");
    else
        qputenv("FIREBIRD", oldFirebird_);
    // Comes after the server has ended, since its files live here. The linked plugins and UDF
    // directories lose only their links; the installed files stay.
    QDir(root_).removeRecursively();
}
