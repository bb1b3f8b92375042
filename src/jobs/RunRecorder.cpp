/*
 * Collects one run's steps, notes and result and hands the record to the history once. step calls
 * come in the order of the work, and succeed, partial or fail closes the run through finish. If
 * none of them is called, the destructor records a failure. The clock and the history are held by
 * reference and pointer and must outlive the recorder.
 */
#include "jobs/RunRecorder.h"

#include "services/Clock.h"

RunRecorder::RunRecorder(IRunHistory* history, IClock& clock, QString kind, QString database, QString destination)
    : history_(history), clock_(clock)
{
    run_.started = clock.now();
    run_.kind = std::move(kind);
    run_.database = std::move(database);
    run_.destination = std::move(destination);
}

RunRecorder::~RunRecorder()
{
    if (!written_)
        fail(QStringLiteral("interrompido"));
}

void RunRecorder::step(const QString& name)
{
    // A step's duration is known only when the next begins or the run finishes; until then it
    // holds 0.
    if (!run_.steps.isEmpty())
        run_.steps.last().second = stepTimer_.elapsed();
    run_.steps.append({name, 0});
    stepTimer_.start();
}

void RunRecorder::succeed()
{
    run_.succeeded = true;
    finish();
}

void RunRecorder::partial(const QString& error)
{
    run_.succeeded = false;
    run_.partial = true;
    run_.error = error;
    // Must come before finish, which hands over the record as it stands.
    forgetUndelivered();
    finish();
}

void RunRecorder::forgetUndelivered()
{
    // A row states only what happened: no archive where none was written.
    if (!delivered_ && !run_.destination.isEmpty()) {
        // The note needs the destination, so it is written before the field is cleared.
        note(QStringLiteral("Nada foi gravado em %1.").arg(run_.destination));
        run_.destination.clear();
        run_.archiveSize = -1;
    }
}

void RunRecorder::fail(const QString& error)
{
    run_.succeeded = false;
    run_.error = error;
    forgetUndelivered();
    finish();
}

void RunRecorder::finish()
{
    // The first ending is the one recorded; the destructor or a later call writes no second row.
    if (written_)
        return;
    // Set before recording, so a history that throws is not tried again by the destructor.
    written_ = true;
    if (!run_.steps.isEmpty())
        run_.steps.last().second = stepTimer_.elapsed();
    run_.finished = clock_.now();
    if (!history_)
        return;
    try {
        history_->record(run_);
    } catch (...) {
        // A history that cannot be written must not hide the run's result.
    }
}

void RunRecorder::warn(const QString& text)
{
    if (text.isEmpty())
        return;
    note(text);
    run_.warnings << text;
}

void RunRecorder::note(const QString& text)
{
    if (!text.isEmpty())
        run_.note = run_.note.isEmpty() ? text : run_.note + ' ' + text;
}
