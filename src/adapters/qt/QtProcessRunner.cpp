#include "adapters/qt/QtProcessRunner.h"

#include <QProcess>
#include <QProcessEnvironment>
#include <QFile>

#include "services/Handles.h"
#include "services/TerminationSet.h"

#include <atomic>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {
// Feeds a program's standard input through a pipe from a thread of its own.
// The writes wait for room a little at a time, so a program that ends
// without reading everything never leaves the thread stuck.
class InputPump {
public:
    explicit InputPump(InputFeed feed) : feed_(std::move(feed))
    {
        int ends[2];
        if (::pipe2(ends, O_CLOEXEC) == 0) {
            readEnd_.reset(ends[0]);
            writeEnd_.reset(ends[1]);
            ::fcntl(writeEnd_.get(), F_SETFL, O_NONBLOCK);
        }
    }
    ~InputPump() { stop(); }
    InputPump(const InputPump&) = delete;
    InputPump& operator=(const InputPump&) = delete;

    // What the program opens as its standard input.
    QString programEnd() const { return QStringLiteral("/proc/self/fd/%1").arg(readEnd_.get()); }
    void start()
    {
        readEnd_.reset(); // the program holds its own
        thread_ = std::thread([this] { pump(); });
    }
    void stop()
    {
        stopping_ = true;
        if (thread_.joinable())
            thread_.join();
    }
    qint64 fed() const { return fed_; }

private:
    void pump()
    {
        // A program that went away: EPIPE for this thread, not a signal.
        sigset_t pipe;
        sigemptyset(&pipe);
        sigaddset(&pipe, SIGPIPE);
        pthread_sigmask(SIG_BLOCK, &pipe, nullptr);
        std::vector<unsigned char> block(256 * 1024);
        try {
            for (;;) {
                const size_t n = feed_(block.data(), block.size());
                if (n == 0 || !writeAllOf(block.data(), n))
                    break;
                fed_ += qint64(n);
            }
        } catch (...) {
            // The program sees its input end early and says so itself.
        }
        writeEnd_.reset();
    }
    bool writeAllOf(const unsigned char* data, size_t size)
    {
        while (size > 0) {
            if (stopping_)
                return false;
            const ssize_t n = ::write(writeEnd_.get(), data, size);
            if (n > 0) {
                data += n;
                size -= size_t(n);
            } else if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
                pollfd room{writeEnd_.get(), POLLOUT, 0};
                ::poll(&room, 1, 100);
            } else {
                return false;
            }
        }
        return true;
    }

    InputFeed feed_;
    UniqueFd readEnd_;
    UniqueFd writeEnd_;
    std::thread thread_;
    std::atomic<bool> stopping_{false};
    std::atomic<qint64> fed_{0};
};
} // namespace

ProcessResult QtProcessRunner::run(const QString& program, const QStringList& arguments,
                                   const QMap<QString, QString>& extraEnvironment, const StandardInput& input,
                                   const std::function<void(qint64)>& stdinRead)
{
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (auto it = extraEnvironment.begin(); it != extraEnvironment.end(); ++it)
        environment.insert(it.key(), it.value());
    process.setProcessEnvironment(environment);
    process.setProcessChannelMode(QProcess::MergedChannels);
    std::unique_ptr<InputPump> pump;
    if (input.feed) {
        pump = std::make_unique<InputPump>(input.feed);
        process.setStandardInputFile(pump->programEnd());
    } else if (!input.file.isEmpty())
        process.setStandardInputFile(input.file);
    else
        process.setStandardInputFile(QProcess::nullDevice());
    // Our process blocks SIGTERM/SIGINT (read through a signalfd); the tool
    // must not inherit that.
    process.setChildProcessModifier([] {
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
    if (pump)
        pump->start();
    // While it runs, how far it has read its standard input (the kernel's
    // file position of descriptor 0).
    const QString position = QStringLiteral("/proc/%1/fdinfo/0").arg(process.processId());
    while (!process.waitForFinished(stdinRead ? 250 : -1)) {
        if (process.state() == QProcess::NotRunning)
            break;
        if (pump) {
            stdinRead(pump->fed());
            continue;
        }
        QFile info(position);
        if (info.open(QIODevice::ReadOnly)) {
            const QByteArray first = info.readLine();
            if (first.startsWith("pos:"))
                stdinRead(first.mid(4).trimmed().toLongLong());
        }
    }
    if (pump)
        pump->stop();
    result.output = process.readAll();
    result.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    return result;
}
