#pragma once
#include "services/RunHistory.h"

#include <QElapsedTimer>

class IClock;

// Times one run's steps and writes the run to the history when it ends,
// succeeded or failed. Writing the history never changes the run's outcome.
class RunRecorder {
public:
    RunRecorder(IRunHistory* history, IClock& clock, QString kind, QString database, QString destination);
    ~RunRecorder();
    RunRecorder(const RunRecorder&) = delete;
    RunRecorder& operator=(const RunRecorder&) = delete;

    // Ends the step under way (if any) and starts this one.
    void step(const QString& name);
    RunRecord& run() { return run_; }
    // Something worth knowing that did not fail the run; empty text adds nothing.
    void note(const QString& text);
    // A note that is also announced (e.g. suspicious archives kept).
    void warn(const QString& text);
    // The archive is where destination says (after the copy or upload).
    void delivered() { delivered_ = true; }
    void succeed();
    void fail(const QString& error);
    // Some copies arrived, not all: error says which did not.
    void partial(const QString& error);

private:
    void finish();
    void forgetUndelivered();
    IRunHistory* history_;
    IClock& clock_;
    RunRecord run_;
    QElapsedTimer stepTimer_;
    bool written_ = false;
    bool delivered_ = false;
};
