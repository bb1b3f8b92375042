#pragma once
// libcurl handles, freed once whatever the path.
#include "services/Handles.h"

#include <QString>
#include <functional>
#include <curl/curl.h>

using CurlEasy = Unique<CURL, curl_easy_cleanup>;
using CurlList = Unique<curl_slist, curl_slist_free_all>;

// A libcurl failure as the user reads it: a Portuguese sentence, then the
// library's own words (the error buffer, else its code's text).
// libcurl's transfer progress as the share of a whole file, counting what an
// earlier, resumed attempt already brought (from).
struct DownloadProgress {
    const std::function<void(double)>* report;
    qint64 from = 0;
    static int callback(void* state, curl_off_t total, curl_off_t now, curl_off_t, curl_off_t)
    {
        const auto* p = static_cast<DownloadProgress*>(state);
        if (p->report && *p->report && total > 0)
            (*p->report)(double(p->from + now) / double(p->from + total));
        return 0;
    }
    void attach(CURL* c)
    {
        curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
        curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, &DownloadProgress::callback);
        curl_easy_setopt(c, CURLOPT_XFERINFODATA, this);
    }
};

inline QString curlReason(CURLcode code, const char* buffer = nullptr)
{
    static const struct {
        CURLcode code;
        const char* text;
    } sentences[] = {
        {CURLE_COULDNT_RESOLVE_HOST, "o nome do servidor não foi encontrado (confira o endereço e o DNS)"},
        {CURLE_COULDNT_CONNECT, "o servidor não aceitou a conexão (desligado, porta errada ou bloqueado)"},
        {CURLE_OPERATION_TIMEDOUT, "o servidor parou de responder dentro do tempo limite"},
        {CURLE_SSH, "falha na conexão SSH (chave do servidor, login ou rede)"},
        {CURLE_LOGIN_DENIED, "o servidor recusou o usuário ou a senha"},
        {CURLE_REMOTE_ACCESS_DENIED, "o servidor negou acesso ao arquivo ou diretório"},
        {CURLE_UPLOAD_FAILED, "o servidor recusou o envio do arquivo"},
        {CURLE_SEND_ERROR, "a conexão caiu durante o envio"},
        {CURLE_RECV_ERROR, "a conexão caiu durante o recebimento"},
        {CURLE_GOT_NOTHING, "o servidor fechou a conexão sem responder"},
        {CURLE_SSL_CONNECT_ERROR, "não foi possível estabelecer a conexão segura (TLS)"},
        {CURLE_PEER_FAILED_VERIFICATION, "o certificado do servidor não é confiável"},
        {CURLE_SSL_PINNEDPUBKEYNOTMATCH, "o certificado do servidor não confere com tls_pin"},
        {CURLE_REMOTE_FILE_NOT_FOUND, "o arquivo ou diretório não existe no servidor"},
        {CURLE_REMOTE_DISK_FULL, "o disco do servidor está cheio"},
        {CURLE_FTP_ACCEPT_TIMEOUT, "o servidor não abriu a conexão de dados a tempo"},
        {CURLE_FTP_ACCEPT_FAILED, "o servidor não abriu a conexão de dados"},
        {CURLE_WEIRD_SERVER_REPLY, "o servidor deu uma resposta inesperada"},
        {CURLE_QUOTE_ERROR, "o servidor recusou um comando (renomear ou apagar)"},
        {CURLE_SEND_FAIL_REWIND, "o envio precisou recomeçar e não pôde"},
        {CURLE_PARTIAL_FILE, "a transferência foi interrompida antes do fim do arquivo (download incompleto)"},
    };
    const QString library = QString::fromUtf8(buffer && buffer[0] ? buffer : curl_easy_strerror(code));
    for (const auto& s : sentences)
        if (s.code == code)
            return QString::fromUtf8(s.text) + QStringLiteral(" (") + library + ')';
    return QStringLiteral("falha na comunicação (") + library + ')';
}

// Appends a line; the list is left as it was if libcurl has no memory for it.
inline void append(CurlList& list, const QString& line)
{
    // For a list that already has lines, libcurl returns the same head it was given. The owner
    // must therefore let go before reset(), or it would free the list it is about to hold. An
    // empty list passes null, which starts a new one.
    if (curl_slist* head = curl_slist_append(list.get(), line.toUtf8().constData())) {
        (void)list.release();
        list.reset(head);
    }
}
