#pragma once
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <functional>
#include <ostream>
#include <string>

// Readable QString values in test failure messages.
inline void PrintTo(const QString& text, std::ostream* os)
{
    *os << '"' << text.toStdString() << '"';
}

// A private config dir and temporary dir for one test, and the local
// Firebird server's SYSDBA password.
class TestEnvironment {
public:
    TestEnvironment();
    ~TestEnvironment();
    QString root() const { return dir_.path(); }
    QString configDir() const { return root() + "/config"; }
    // A directory the Firebird server (its own system user) can write into.
    QString databaseDir() const { return root() + "/db"; }

private:
    QTemporaryDir dir_;
    QByteArray oldTmp_;
};

namespace firebird {
QString sysdbaPassword();
// Creates a database through the local server with a table T(ID, NAME) of rows.
void createDatabase(const QString& path, int rows = 3);
// SELECT result of "select count(*) || ':' || max(name) from t" through isql.
QString tableSummary(const QString& path);
// Runs isql with a script against localhost:path, returns output.
QString isql(const QString& path, const QString& script, bool* ok = nullptr);
// Restores a backup (gbak -c) into path through the server.
bool gbakRestore(const QString& backupFile, const QString& path, QString* output = nullptr);
} // namespace firebird

// The message of the UserError f throws, or "(no error)".
std::string errorOf(const std::function<void()>& f);

// Damages a file the way a bad disk or transfer does: one bit of the byte in
// its middle flipped. False when the file cannot be changed.
bool flipMiddleByte(const QString& path);

// Runs a program and returns its exit code and output.
int runTool(const QString& program, const QStringList& args, QString* output = nullptr,
            const QString& workingDir = {});
