/*
 * Drives the real window through backups and a restore, then checks the rows those runs leave in
 * the history, both through the history object and through the output of the command-line tool. A
 * separate test records rows directly to check how long they are kept. The fixture supplies a
 * database of four records and an existing target folder.
 */
#include "support/WindowFixture.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace {
class HistoryTest : public WindowFixture {
protected:
    QString database = env.databaseDir() + "/loja.fdb";
    QString target = env.root() + "/copias";

    void SetUp() override
    {
        firebird::createDatabase(database, 4);
        QDir().mkpath(target);
        storeSiblingKey();
    }
    // One complete run from a new window to a closed one. The first click leaves the start page,
    // the second runs the job and returns when it is over, so the caller may start the next run at
    // once.
    void backUp(const QString& db)
    {
        start();
        click(ui<QPushButton>("FB2"));
        ui<FileEdit>("FilenameEdit1")->setText(db);
        ui<FolderEdit>("DirectoryEdit1")->setText(target);
        click(ui<QPushButton>("FB2"));
        closeWindow();
    }
};

// Every run leaves its row: a success, a failure and a restore, newest first,
// and the command prints them as JSON that parses.
TEST_F(HistoryTest, SuccessFailureAndRestoreAreRecorded)
{
    backUp(database);
    backUp(env.databaseDir() + "/nao-existe.fdb");
    // The digits are day, month, year, hour and minute: 03 02 2025 21 05.
    const QString archive = target + "/loja030220252105.zip";
    start();
    ui<QRadioButton>("RB2")->setChecked(true);
    click(ui<QPushButton>("FB2"));
    ui<FileEdit>("FilenameEdit2")->setText(archive);
    ui<FileEdit>("FilenameEdit3")->setText(env.databaseDir() + "/volta.fdb");
    ui<QLineEdit>("Edit1")->setText("SYSDBA");
    ui<QLineEdit>("Edit2")->setText(firebird::sysdbaPassword());
    click(ui<QPushButton>("FB2"));
    ASSERT_EQ(boxes.errors().size(), 1) << "only the failed backup";
    closeWindow();

    // Newest first, so the order is the reverse of the runs above: restore, failed backup, good
    // backup.
    const QList<RunRecord> runs = history->list();
    ASSERT_EQ(runs.size(), 3);
    EXPECT_EQ(runs[0].kind, "restauracao");
    EXPECT_TRUE(runs[0].succeeded);
    EXPECT_EQ(runs[0].destination, archive);
    EXPECT_EQ(runs[1].kind, "backup");
    EXPECT_FALSE(runs[1].succeeded);
    EXPECT_TRUE(runs[1].error.contains("nao-existe.fdb")) << runs[1].error.toStdString();
    const RunRecord& ok = runs[2];
    EXPECT_TRUE(ok.succeeded);
    EXPECT_EQ(ok.destination, archive);
    EXPECT_EQ(ok.archiveSize, QFileInfo(archive).size());
    EXPECT_TRUE(ok.verified);
    EXPECT_EQ(ok.tables, 1);
    EXPECT_EQ(ok.records, 4);
    QStringList steps;
    for (const auto& step : ok.steps)
        steps << step.first;
    EXPECT_EQ(steps, QStringList({"backup no servidor", QString::fromUtf8("compactação"),
                                  QString::fromUtf8("verificação"), QString::fromUtf8("cópia")}));

    QString out;
    ASSERT_EQ(runTool(TORMALIN_HISTORY_BINARY, {"--json"}, &out), 0) << out.toStdString();
    QJsonParseError error;
    const QJsonDocument json = QJsonDocument::fromJson(out.toUtf8(), &error);
    ASSERT_EQ(error.error, QJsonParseError::NoError) << out.toStdString();
    ASSERT_EQ(json.array().size(), 3);
    EXPECT_EQ(json.array()[0].toObject()["tipo"].toString(), "restauracao");
    const QJsonObject failed = json.array()[1].toObject();
    EXPECT_EQ(failed["resultado"].toString(), "falha");
    // A failed run states only what happened: no archive, no size, no proof.
    EXPECT_EQ(failed["destino"].toString(), "");
    // toInteger() gives 0 for an absent key, so -1 shows that the tool really wrote the field.
    EXPECT_EQ(failed["tamanho"].toInteger(), -1);
    EXPECT_EQ(failed["verificacao"].toString(), "nao_feita");
    EXPECT_TRUE(failed["observacao"].toString().startsWith(QString::fromUtf8("Nada foi gravado em ")));
    EXPECT_EQ(json.array()[2].toObject()["verificacao"].toString(), "aprovada");
    ASSERT_EQ(runTool(TORMALIN_HISTORY_BINARY, {}, &out), 0);
    // The seconds are cut to their first digit, so 21:05:10 to 21:05:19 all match. The leading
    // newline counts only dates that begin a line.
    EXPECT_EQ(out.count("\n2025-02-03 21:05:1"), 3) << "one line a run: " << out.toStdString();
    EXPECT_TRUE(out.contains("Resultado"));
    EXPECT_FALSE(out.contains(firebird::sysdbaPassword()));
}

TEST_F(HistoryTest, RowsOlderThan400DaysArePruned)
{
    RunRecord old;
    old.kind = "backup";
    // The rows fall on 2024-01-01, 2025-02-03 and 2025-02-05. Counted from the row being recorded,
    // the first is 399 days old at the second call and stays; at the third it is 401 days old and
    // goes, while the second is only 2 days old.
    old.started = QDateTime(QDate(2024, 1, 1), QTime(21, 0));
    history->record(old);
    RunRecord recent = old;
    recent.started = old.started.addDays(399);
    history->record(recent);
    EXPECT_EQ(history->list().size(), 2);
    RunRecord today = old;
    today.started = old.started.addDays(401);
    history->record(today);
    EXPECT_EQ(history->list().size(), 2) << "the first is gone";
}
} // namespace
