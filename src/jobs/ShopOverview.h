#pragma once
// Head office's view of every shop: the status.json each shop's Tormalin
// writes after every automatic run (and, for shops without one yet, the
// latest.json beside their archives), judged by the shop's own schedule.
#include <QDateTime>
#include <QDate>
#include <QList>
#include <QPair>
#include <QString>

class IObjectStore;

// OK, FALHOU (motivo), PARCIAL (o que faltou), ATRASADO (no run by the next
// expected time plus the grace), ILEGÍVEL (a status that cannot be read).
enum class ShopState { Ok, Failed, Partial, Overdue, Unreadable };

struct ShopStatus {
    QString shop;
    QDateTime lastBackup; // UTC; invalid when the shop's latest.json cannot be read
    qint64 size = 0;
    bool testRestored = false;
    QString archive;
    bool overdue = false; // state == Overdue
    ShopState state = ShopState::Ok;
    QString reason;       // why it is not OK, in Portuguese
    QDateTime nextRun;    // UTC; when the shop's next run was due (status.json)
    QDateTime lastAttempt;  // UTC; the end of the last run (status.json)
    qint64 durationSeconds = -1;
    QString result;         // of the last run: "sucesso", "parcial", "falhou"; empty: unknown
    QList<QPair<QDate, qint64>> sizes; // the dated archives kept: day and size, oldest first
    QList<QPair<QDate, qint64>> durations; // the runs' seconds by day (historico.json), oldest first
    QString situation() const; // "OK", "FALHOU (…)", "PARCIAL (…)", "ATRASADO (…)", "ILEGÍVEL (…)"
};

// Every <prefix>/<shop>/ under bucket holding a status.json or latest.json,
// by shop name. Without status.json: overdue after 26 hours without a
// proven backup.
QList<ShopStatus> shopOverview(IObjectStore& objects, const QString& bucket, const QString& prefix,
                               const QDateTime& now);
