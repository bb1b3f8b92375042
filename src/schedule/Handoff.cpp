/*
 * Passes one run request and its exit code between two processes through two small files in the
 * user's configuration directory. One side calls request(), watches unclaimed() and answer(), and
 * may withdraw(); the other calls take() and later reply(). A random token ties the answer to its
 * request.
 */
#include "schedule/Handoff.h"

#include "services/Files.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QUuid>

namespace {
QString requestPath()
{
    return userConfigDirectory() + QStringLiteral("/execucao.pedido");
}

QString answerPath()
{
    return userConfigDirectory() + QStringLiteral("/execucao.resultado");
}

QString readSmall(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.read(256)).trimmed() : QString();
}

void writeSmall(const QString& path, const QString& text)
{
    QDir().mkpath(QFileInfo(path).path());
    // The text appears under the final name at commit(), so a reader does not meet half a token.
    QSaveFile file(path);
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    if (file.open(QIODevice::WriteOnly) && file.write(text.toUtf8()) >= 0)
        file.commit();
}
} // namespace

QString handoff::request()
{
    const QString token = QUuid::createUuid().toString(QUuid::WithoutBraces);
    QFile::remove(answerPath());
    writeSmall(requestPath(), token);
    return token;
}

bool handoff::unclaimed(const QString& token)
{
    return readSmall(requestPath()) == token;
}

std::optional<int> handoff::answer(const QString& token)
{
    const QStringList words = readSmall(answerPath()).split(' ');
    bool ok = false;
    // The answer reads "token 3". A file that is missing, or that answers another token, gives
    // nothing.
    const int code = words.value(1).toInt(&ok);
    if (words.value(0) != token || !ok)
        return std::nullopt;
    return code;
}

void handoff::withdraw(const QString& token)
{
    if (unclaimed(token))
        QFile::remove(requestPath());
}

std::optional<QString> handoff::take()
{
    const QString token = readSmall(requestPath());
    if (token.isEmpty())
        return std::nullopt;
    // Removing the file is the claim: unclaimed() turns false for the asking side.
    QFile::remove(requestPath());
    return token;
}

void handoff::reply(const QString& token, int exitCode)
{
    writeSmall(answerPath(), token + ' ' + QString::number(exitCode));
}
