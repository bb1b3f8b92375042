/*
 * Runs the pipeline for the backup page and words its report as history text. runInteractiveBackup
 * marks row 1 itself, then hands the pipeline a RowMarker that turns steps, polls and progress
 * into calls on the view. An exception from the pipeline passes straight through, so no history
 * text is made for such a run.
 */
#include "jobs/InteractiveBackup.h"

#include "jobs/Basics.h"

namespace {
// The page's rows follow the steps; events get through between polls.
class RowMarker : public RunHooks {
public:
    explicit RowMarker(InteractiveBackupView& view) : view_(view) {}
    void starting(Step step) override
    {
        switch (step) {
        case Step::ServerBackup:
            return view_.markRow(2);
        case Step::Compress:
            return view_.markRow(3);
        case Step::Deliver:
            return view_.markRow(4);
        // These steps have no row of their own: the row marked last stays current while they run.
        case Step::Connect:
        case Step::Verify:
            return;
        }
    }
    void betweenPolls() override { view_.processEvents(); }
    void progress(double done) override { view_.setProgress(done); }

private:
    InteractiveBackupView& view_;
};
} // namespace

// The text opens with the success sentence whatever the report holds, so call this for completed
// runs.
QString backupHistory(const BackupReport& report)
{
    const QString& base = report.destinationBase;
    return QStringLiteral("Processo Realizado com Sucesso!\r\r")
           + "Backup Iniciado em: " + Basics::timeText(report.started) + '\r'
           + "Backup realizado em: " + base + ".GBK\r"
           + "Arquivo compactado em : " + base + ".zip\r"
           + verificationText(report.verification) + '\r'
           + "Arquivo Deletado : " + base + ".GBK\r"
           + QStringLiteral("Backup Concluído em: ") + Basics::timeText(report.finished);
}

QString runInteractiveBackup(BackupPipeline& pipeline, const QString& databasePath,
                             const QString& targetDirectory, InteractiveBackupView& view)
{
    view.markRow(1);
    RowMarker marker(view);
    return backupHistory(pipeline.runToDirectory(databasePath, targetDirectory, marker));
}
