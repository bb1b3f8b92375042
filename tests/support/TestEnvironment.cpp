/*
 * Gives a test its own configuration, database and temporary directories, and holds the helpers
 * that run external tools and Firebird commands. The directories are announced through environment
 * variables, which apply to the whole process and to the tools it starts, so the object has to
 * exist before the code that reads them. The Firebird helpers reach databases through localhost,
 * so the server, not the test, opens the files. They share sysdbaPassword for the login.
 */
#include "support/TestEnvironment.h"

#include "services/Errors.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>

#include <sys/stat.h>

TestEnvironment::TestEnvironment()
{
    QDir().mkpath(configDir());
    // The server creates files here and may run under another account, so this directory is opened
    // to all and root() can be entered. The modes are set explicitly because the umask limits what
    // mkpath gives.
    QDir().mkpath(databaseDir());
    ::chmod(QFile::encodeName(root()).constData(), 0755);
    ::chmod(QFile::encodeName(databaseDir()).constData(), 0777);
    QDir().mkpath(root() + "/tmp");
    qputenv("TORMALIN_CONFIG_DIR", QFile::encodeName(configDir()));
    qputenv("TORMALIN_SYSTEM_CONF", QFile::encodeName(root() + "/system.conf"));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(root() + "/xdg"));
    // Saved before it is replaced; the destructor puts it back.
    oldTmp_ = qgetenv("TMPDIR");
    qputenv("TMPDIR", QFile::encodeName(root() + "/tmp"));
    // The weekly drill of the remote copies stays off unless a test asks for
    // it: runs on a real Sunday would otherwise add their own rows.
    QFile user(configDir() + "/tormalin.conf");
    if (user.open(QIODevice::WriteOnly))
        user.write("[drill]\nweekday=none\n");
}

TestEnvironment::~TestEnvironment()
{
    if (oldTmp_.isEmpty())
        qunsetenv("TMPDIR");
    else
        qputenv("TMPDIR", oldTmp_);
}

// Only UserError becomes text; other exceptions pass through to the test. A call that throws
// nothing gives "(no error)", so a missing error shows up in a comparison.
std::string errorOf(const std::function<void()>& f)
{
    try {
        f();
    } catch (const UserError& e) {
        return e.message().toStdString();
    }
    return "(no error)";
}

// Waits without a time limit. A result of -1 means the program did not start, which leaves output
// untouched, or that it crashed.
int runTool(const QString& program, const QStringList& args, QString* output, const QString& workingDir)
{
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    if (!workingDir.isEmpty())
        p.setWorkingDirectory(workingDir);
    // A tool that asks a question gets end of input at once instead of waiting forever.
    p.setStandardInputFile(QProcess::nullDevice());
    p.start(program, args);
    if (!p.waitForStarted(-1))
        return -1;
    p.waitForFinished(-1);
    if (output)
        *output = QString::fromLocal8Bit(p.readAll());
    return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
}

namespace firebird {

// The environment variable wins, then the installed password file, then Firebird's usual default.
QString sysdbaPassword()
{
    const QString fromEnv = qEnvironmentVariable("TORMALIN_TEST_SYSDBA_PASSWORD");
    if (!fromEnv.isEmpty())
        return fromEnv;
    QFile file("/etc/firebird/3.0/SYSDBA.password");
    if (file.open(QIODevice::ReadOnly)) {
        // The quotes are optional: ISC_PASSWORD="abc" and ISC_PASSWORD=abc both give abc.
        const auto match = QRegularExpression("ISC_PASSWORD=\"?([^\"\\n]*)\"?").match(QString::fromUtf8(file.readAll()));
        if (match.hasMatch())
            return match.captured(1);
    }
    return "masterkey";
}

QString isql(const QString& path, const QString& script, bool* ok)
{
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start("isql-fb", {"-q", "-user", "SYSDBA", "-password", sysdbaPassword(), "localhost:" + path});
    p.waitForStarted(-1);
    p.write(script.toUtf8());
    // The end of input makes isql finish; without it the wait below would not return.
    p.closeWriteChannel();
    p.waitForFinished(-1);
    if (ok)
        *ok = p.exitCode() == 0;
    return QString::fromUtf8(p.readAll());
}

void createDatabase(const QString& path, int rows)
{
    QString script = QString("create database 'localhost:%1' user 'SYSDBA' password '%2';\n"
                             "create table t (id integer, name varchar(40));\ncommit;\n")
                         .arg(path, sysdbaPassword());
    for (int i = 1; i <= rows; ++i)
        script += QString("insert into t values (%1, 'linha %1');\n").arg(i);
    script += "commit;\n";
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    // No database is named here, because the script's first statement creates it and connects to
    // it.
    p.start("isql-fb", {"-q"});
    p.waitForStarted(-1);
    p.write(script.toUtf8());
    p.closeWriteChannel();
    p.waitForFinished(-1);
    // A failed ASSERT leaves only this function, so the caller goes on. The check needs the
    // server's files to be visible on this machine.
    ASSERT_TRUE(QFile::exists(path)) << p.readAll().toStdString();
}

QString tableSummary(const QString& path)
{
    // max(name) compares text, not numbers: ten rows from createDatabase give "10:linha 9", since
    // "linha 9" sorts after "linha 10".
    const QString out = isql(path, "set heading off;\nselect count(*) || ':' || max(name) from t;\n");
    return out.simplified();
}

bool gbakRestore(const QString& backupFile, const QString& path, QString* output)
{
    QString out;
    // The -c option creates a new database and fails when the path already exists.
    const int rc = runTool("gbak", {"-c", "-user", "SYSDBA", "-password", sysdbaPassword(), backupFile,
                                    "localhost:" + path}, &out);
    if (output)
        *output = out;
    return rc == 0;
}

} // namespace firebird

// Damages a file without changing its size: in a 10-byte file it flips one bit of the byte at
// offset 5, so 0x41 becomes 0x51. A second call restores the file. An empty file gives false.
bool flipMiddleByte(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadWrite) || f.size() == 0)
        return false;
    char c = 0;
    f.seek(f.size() / 2);
    f.getChar(&c);
    // getChar moved the position on by one, so it has to go back before writing.
    f.seek(f.size() / 2);
    return f.putChar(char(c ^ 0x10));
}
