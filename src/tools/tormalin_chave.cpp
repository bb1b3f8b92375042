// tormalin-chave: the IT provider's recovery key.
//   tormalin-chave gerar DIRETORIO
// Makes an X25519 key pair (libsodium): the private key in
// DIRETORIO/recuperacao.chave (mode 0600; never overwritten), and prints the
// [recovery] line each shop's tormalin.conf gets. With it, Tormalin seals the
// archive password beside every remote copy; Tormalin --restaurar …
// --chave-recuperacao DIRETORIO/recuperacao.chave opens them on any machine.
#include "adapters/sodium/SodiumRecoverySealer.h"
#include "services/PartialFile.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <cstdio>
#include <exception>
#include <unistd.h>

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    if (args.size() != 2 || args[0] != QLatin1String("gerar")) {
        std::fprintf(stderr, "uso: tormalin-chave gerar DIRETORIO\n");
        return 2;
    }
    try {
        const QString path = QDir(args[1]).filePath(QStringLiteral("recuperacao.chave"));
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
        if (::write(file.fd(), text.constData(), size_t(text.size())) != text.size())
            throw std::runtime_error("falha ao gravar a chave");
        file.commit();
        std::printf("Chave privada: %s (guarde-a fora das lojas; quem a tem abre todos os arquivos)\n"
                    "Em cada tormalin.conf das lojas:\n[recovery]\npublic_key=%s\n",
                    qPrintable(path), pair.publicKey.toBase64().constData());
        return 0;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "tormalin-chave: %s\n", e.what());
        return 1;
    }
}
