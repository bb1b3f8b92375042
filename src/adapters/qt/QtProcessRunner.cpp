/*
 * Runs one external tool to its end and blocks the caller meanwhile. Output is collected whole and
 * returned with the exit code; a tool that can't start is reported through startError, not by an
 * exception. With a stdinRead callback, the wait is cut into short polls that report how far the
 * input has been read.
 */
#include "adapters/qt/QtProcessRunner.h"

#include <QProcess>
#include <QProcessEnvironment>
#include <QFile>

#include "services/TerminationSet.h"

#include <csignal>

ProcessResult QtProcessRunner::run(const QString& program, const QStringList& arguments,
                                   const QMap<QString, QString>& extraEnvironment, const QString& stdinFile,
                                   const std::function<void(qint64)>& stdinRead)
{
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (auto it = extraEnvironment.begin(); it != extraEnvironment.end(); ++it)
        environment.insert(it.key(), it.value());
    process.setProcessEnvironment(environment);
    process.setProcessChannelMode(QProcess::MergedChannels);
    if (!stdinFile.isEmpty())
        process.setStandardInputFile(stdinFile);
    else
        process.setStandardInputFile(QProcess::nullDevice());
    // Our process blocks SIGTERM/SIGINT (read through a signalfd); the tool
    // must not inherit that.
    process.setChildProcessModifier([] {
        // Runs in the child between fork and exec, so our own signal mask stays as it is.
        const sigset_t set = terminationSignalSet();
        pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
    });
    process.start(program, arguments, QIODevice::ReadOnly);
    ProcessResult result;
    if (!process.waitForStarted(-1)) {
        result.startError = process.errorString();
        return result;
    }
    result.started = true;
    // While it runs, how far it has read its standard input (the kernel's
    // file position of descriptor 0).
    const QString position = QStringLiteral("/proc/%1/fdinfo/0").arg(process.processId());
    // Without a callback the wait has no limit and can return false only once the process is gone;
    // the state check then leaves the loop before the empty stdinRead could be called.
    while (!process.waitForFinished(stdinRead ? 250 : -1)) {
        if (process.state() == QProcess::NotRunning)
            break;
        QFile info(position);
        if (info.open(QIODevice::ReadOnly)) {
            const QByteArray first = info.readLine();
            // A line "pos:" followed by a tab and 4096 reports 4096. The last poll may come before
            // the tool's last read, so the final value can fall short of the file size.
            if (first.startsWith("pos:"))
                stdinRead(first.mid(4).trimmed().toLongLong());
        }
    }
    result.output = process.readAll();
    // A tool ended by a signal has no exit code of its own and gives -1.
    result.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    return result;
}
