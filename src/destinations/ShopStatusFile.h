#pragma once
// <prefix>/<shop>/status.json: what the shop's last automatic run did,
// failures included, and when the next one is due, written after every run
// and read by the provider's view of the shops. Keys in Portuguese like our
// other JSON; "versao" says which keys a reader can expect.
#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <optional>

struct ShopStatusFile {
    static constexpr int kVersion = 1;
    QString shop;            // "loja"
    QString database;        // "banco"
    QString result;          // "resultado": "sucesso", "parcial", "falhou"
    QString failedStep;      // "etapa_falha"
    QString reason;          // "motivo": the history's text, no secret
    QDateTime started;       // "inicio", UTC
    QDateTime finished;      // "fim", UTC
    QString archive;         // "arquivo.chave"
    qint64 size = -1;        // "arquivo.tamanho"
    QString sha256;          // "arquivo.sha256"
    bool verified = false;   // "arquivo.verificado"
    int tables = 0;          // "arquivo.tabelas"
    qint64 records = 0;      // "arquivo.registros"
    QString time;            // "agenda.hora", "21:00"
    QString variant;         // "agenda.variante": "local", "internet"
    QString days;            // "agenda.dias", e.g. "seg-sab"
    int graceMinutes = 120;  // "tolerancia_minutos"
    QDateTime nextRun;       // "proxima_execucao", UTC
    qint64 databaseSize = -1;  // "banco_tamanho"
    qint64 freeSpace = -1;     // "espaco_livre" at the backup's target
    QString version;           // "versao_tormalin"
    QString serverVersion;     // "versao_servidor"
    // A status that could not be sent then, carried by the next ("anterior").
    QByteArray earlier;
    // The last health check ("saude": quando, avisos) and today's drill
    // ("simulado": quando, resultado, detalhes); empty when none.
    QDateTime healthChecked;
    QString healthWarnings;
    QDateTime drilled;
    QString drillResult; // "sucesso", "falhou"
    QString drillDetail;
    // Today's last hourly point ("incremento": quando, resultado, detalhes).
    QDateTime incremented;
    QString incrementResult; // "sucesso", "falhou"
    QString incrementDetail; // the point made, or why not

    QByteArray toJson() const;
    // nullopt: not JSON, or written by a newer version than this reader knows.
    static std::optional<ShopStatusFile> fromJson(const QByteArray& json);
};
