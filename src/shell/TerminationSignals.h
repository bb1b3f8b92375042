#pragma once
#include "services/Handles.h"

#include <QObject>

class QSocketNotifier;

// SIGTERM and SIGINT (logout, shutdown, Ctrl+C) end the program cleanly,
// whatever handlers a library installs later (the Firebird client installs
// its own when it first attaches, and they swallow both): the signals are
// blocked in every thread and read here from a signalfd instead.
class TerminationSignals : public QObject {
    Q_OBJECT
public:
    // First thing in main, before any thread exists: threads inherit the mask.
    static void blockInThisProcess();
    // For child processes: they start with the signals as usual.
    static void unblockInThisProcess();

    explicit TerminationSignals(QObject* parent = nullptr);
    ~TerminationSignals() override;

signals:
    void received(int signalNumber);

private:
    UniqueFd fd_;
    QSocketNotifier* notifier_ = nullptr;
};
