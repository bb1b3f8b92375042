#pragma once
#include <QByteArray>
#include <QMap>
#include <QString>
#include <QStringList>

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
    virtual ProcessResult run(const QString& program, const QStringList& arguments,
                              const QMap<QString, QString>& extraEnvironment = {},
                              const QString& stdinFile = {}) = 0;
};
