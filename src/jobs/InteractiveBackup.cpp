#include "jobs/InteractiveBackup.h"

#include "jobs/Basics.h"

namespace {
class RowMarker : public BackupObserver {
public:
    explicit RowMarker(InteractiveBackupView& view) : view_(view) {}
    void serverBackupStarting() override { view_.markRow(2); }
    void betweenPolls() override { view_.processEvents(); }
    void compressing() override { view_.markRow(3); }
    void copying() override { view_.markRow(4); }
    void stepProgress(double done) override { view_.setProgress(done); }

private:
    InteractiveBackupView& view_;
};
} // namespace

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
