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

// Bytes for a program's standard input as they come: fills data with up to
// size bytes and returns how many, 0 at the end; throws to cut it short.
using InputFeed = std::function<size_t(unsigned char* data, size_t size)>;

// Where a program's standard input comes from: a file, bytes fed as they
// come, or nothing (closed).
struct StandardInput {
    StandardInput() = default;
    StandardInput(QString path) : file(std::move(path)) {}
    StandardInput(InputFeed bytes) : feed(std::move(bytes)) {}
    QString file;
    InputFeed feed;
};

// Runs a program without a shell, one argument per list entry, and waits.
class IProcessRunner {
public:
    virtual ~IProcessRunner() = default;
    // extraEnvironment is added to the caller's environment. stdinRead,
    // while the program runs, gets how far it has read its standard input.
    // A feed that throws ends the input early (the program sees its end).
    virtual ProcessResult run(const QString& program, const QStringList& arguments,
                              const QMap<QString, QString>& extraEnvironment = {},
                              const StandardInput& input = {},
                              const std::function<void(qint64)>& stdinRead = {}) = 0;
};
