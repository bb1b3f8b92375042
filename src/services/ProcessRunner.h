#pragma once
#include <QByteArray>
#include <QMap>
#include <QString>
#include <QStringList>
#include <functional>

struct ProcessResult {
    bool started = false;
    int exitCode = -1;
    QByteArray output; // standard output and error, merged
    QString startError;
};

// Runs a program without a shell, one argument per list entry, and waits.
class IProcessRunner {
public:
    virtual ~IProcessRunner() = default;
    // extraEnvironment is added to the caller's environment. stdinFile, when
    // given, is the program's standard input; otherwise it is closed.
    // stdinRead, while the program runs, gets how far it has read stdinFile.
    virtual ProcessResult run(const QString& program, const QStringList& arguments,
                              const QMap<QString, QString>& extraEnvironment = {},
                              const QString& stdinFile = {},
                              const std::function<void(qint64)>& stdinRead = {}) = 0;
};
