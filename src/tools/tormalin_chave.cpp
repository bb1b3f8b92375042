// tormalin-chave: the IT provider's recovery key.
//   tormalin-chave gerar DIRETORIO
//   tormalin-chave folha DIRETORIO s3://bucket/prefixo LOJA BANCO ARQUIVO.html
// Makes an X25519 key pair (libsodium): the private key in
// DIRETORIO/recuperacao.chave (mode 0600; never overwritten), and prints the
// [recovery] line each shop's tormalin.conf gets. With it, Tormalin seals the
// archive password beside every remote copy; Tormalin --restaurar …
// --chave-recuperacao DIRETORIO/recuperacao.chave opens them on any machine.
#include "adapters/sodium/SodiumRecoverySealer.h"
#include "services/PartialFile.h"

#include <QCoreApplication>
#include <QDir>
#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <cstdio>
#include <exception>
#include <stdexcept>
#include <unistd.h>

namespace {
// One printable page per shop: where its archives are, the public key's
// fingerprint, the restore command for a new machine and where the private
// key is kept. Never a secret.
int writeSheet(const QStringList& args)
{
    // main has already checked for six arguments, so these indices exist; args[0] is the word
    // "folha".
    const QString dir = args[1], place = args[2], shop = args[3], base = args[4], out = args[5];
    QFile pub(QDir(dir).filePath(QStringLiteral("recuperacao.pub")));
    if (!pub.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "tormalin-chave: %s não pôde ser lido.\n", qPrintable(pub.fileName()));
        return 1;
    }
    // The file holds Base64 text with a newline, as "gerar" writes it. The hash is taken over the
    // decoded bytes, so another tool must hash the raw key, not its text, to get the same
    // fingerprint.
    const QByteArray publicKey = QByteArray::fromBase64(pub.readAll().trimmed());
    QString fingerprint = QString::fromLatin1(QCryptographicHash::hash(publicKey, QCryptographicHash::Sha256).toHex());
    // Works from the end so that the positions still to come do not shift. The 64 hex digits get
    // spaces at 60, 56 and so on down to 4, which makes 16 groups of four; stopping above 0 avoids
    // a leading space.
    for (int i = int(fingerprint.size()) - 4; i > 0; i -= 4)
        fingerprint.insert(i, ' ');
    // Made absolute because a relative path would mean nothing away from the directory this was
    // run in.
    const QString keyPath = QFileInfo(QDir(dir).filePath(QStringLiteral("recuperacao.chave"))).absoluteFilePath();
    // %3 appears twice, as the database name and in the target: a base called VENDAS is restored
    // to /dados/VENDAS.FDB.
    const QString command = QStringLiteral("Tormalin --restaurar %1 --loja %2 --banco %3 --destino /dados/%3.FDB "
                                           "--chave-recuperacao %4")
                                .arg(place, shop, base, keyPath);
    // The values go in through a single arg call, so a "%1" inside a shop's name is not taken for
    // a marker. They are escaped for HTML first, except the fingerprint, which holds just hex
    // digits and spaces.
    const QString html = QStringLiteral(R"(<!DOCTYPE html>
<html lang="pt-BR"><head><meta charset="utf-8"><title>Folha de recuperação — %1</title>
<style>body{font-family:sans-serif;margin:2rem;max-width:40rem}code{display:block;padding:.5rem;background:#eee;word-break:break-all}
dt{font-weight:bold;margin-top:.6rem}@media print{body{margin:1cm}}</style></head><body>
<h1>Folha de recuperação da loja %1</h1>
<p>Com esta folha e a chave privada do provedor, os backups desta loja voltam em qualquer máquina, mesmo sem a senha do arquivo.</p>
<dl>
<dt>Loja</dt><dd>%1</dd>
<dt>Onde estão os arquivos</dt><dd>%2 (pasta %1)</dd>
<dt>Banco de dados</dt><dd>%3</dd>
<dt>Impressão digital da chave pública (SHA-256)</dt><dd><code>%4</code></dd>
<dt>Onde está a chave privada</dt><dd>%5 — com o provedor de TI, fora das lojas.</dd>
</dl>
<h2>Numa máquina nova</h2>
<ol><li>Instale o Firebird e o Tormalin.</li>
<li>Em /etc/tormalin/tormalin.conf: o usuário do servidor ([firebird]) e as chaves do armazenamento ([s3]).</li>
<li>Rode:<code>%6</code></li></ol>
<p>Esta folha não contém senhas nem chaves secretas.</p>
</body></html>
)")
                             .arg(shop.toHtmlEscaped(), place.toHtmlEscaped(), base.toHtmlEscaped(), fingerprint,
                                  keyPath.toHtmlEscaped(), command.toHtmlEscaped());
    // QSaveFile writes to a temporary file and replaces the target on commit, so a failure leaves
    // an earlier sheet as it was.
    QSaveFile sheet(out);
    if (!sheet.open(QIODevice::WriteOnly) || sheet.write(html.toUtf8()) < 0 || !sheet.commit()) {
        std::fprintf(stderr, "tormalin-chave: %s não pôde ser gravado.\n", qPrintable(out));
        return 1;
    }
    std::printf("%s\n", qPrintable(out));
    return 0;
}
} // namespace

// Returns 0 when done, 1 when the work failed and 2 for wrong usage. "folha" needs exactly five
// values after it; with four the list has 5 entries, misses both forms and prints the usage.
int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    if (args.size() == 6 && args[0] == QLatin1String("folha"))
        return writeSheet(args);
    if (args.size() != 2 || args[0] != QLatin1String("gerar")) {
        std::fprintf(stderr, "uso: tormalin-chave gerar DIRETORIO\n"
                             "     tormalin-chave folha DIRETORIO s3://bucket/prefixo LOJA BANCO ARQUIVO.html\n");
        return 2;
    }
    try {
        const QString path = QDir(args[1]).filePath(QStringLiteral("recuperacao.chave"));
        // Tested before anything is created, so a refused run leaves the directory and the public
        // key file untouched.
        if (QFile::exists(path)) {
            std::fprintf(stderr, "tormalin-chave: %s já existe; a chave antiga abre os arquivos já guardados e não "
                                 "é substituída.\n",
                         qPrintable(path));
            return 1;
        }
        QDir().mkpath(args[1]);
        SodiumRecoverySealer sealer;
        const RecoveryKeyPair pair = sealer.generate();
        PartialFile file = PartialFile::beside(path);
        const QByteArray text = pair.secretKey.toBase64() + '\n';
        // A short write counts as a failure just like -1. The throw comes before commit, so an
        // incomplete key is not committed.
        if (::write(file.fd(), text.constData(), size_t(text.size())) != text.size())
            throw std::runtime_error("falha ao gravar a chave");
        // The private key is committed before the public one is written or printed, so no public
        // key is given out whose private half was not stored first.
        file.commit();
        QSaveFile pub(QDir(args[1]).filePath(QStringLiteral("recuperacao.pub")));
        if (!pub.open(QIODevice::WriteOnly) || pub.write(pair.publicKey.toBase64() + '\n') < 0 || !pub.commit())
            throw std::runtime_error("falha ao gravar a chave pública");
        // Reached once both files are in place. It prints the private key's path, not the key, and
        // the public key as the same Base64 text as in the file.
        std::printf("Chave privada: %s (guarde-a fora das lojas; quem a tem abre todos os arquivos)\n"
                    "Em cada tormalin.conf das lojas:\n[recovery]\npublic_key=%s\n",
                    qPrintable(path), pair.publicKey.toBase64().constData());
        return 0;
    } catch (const std::exception& e) {
        // Failures thrown while making or storing the keys end here as one line on stderr.
        std::fprintf(stderr, "tormalin-chave: %s\n", e.what());
        return 1;
    }
}
