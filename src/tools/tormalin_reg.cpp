// tormalin-reg: query, add and delete keys and values of Tormalin's per-user
// settings store, in the manner of the Windows "reg" command.
//   tormalin-reg query KEY [/v NAME]
//   tormalin-reg add KEY [/v NAME /t REG_SZ|REG_EXPAND_SZ|REG_DWORD|REG_BINARY /d DATA] [/f]
//   tormalin-reg delete KEY [/v NAME] [/f]
#include "adapters/sqlite/SqliteSettingsStore.h"

#include <QCoreApplication>
#include <QFile>
#include <QRegularExpression>
#include <QtEndian>
#include <cstdio>

namespace {
// Status 2 marks a wrong command line; 1 is kept for something not found or an exception.
int usage(const char* why)
{
    std::fprintf(stderr, "tormalin-reg: %s\n"
                         "uso: tormalin-reg query KEY [/v NAME]\n"
                         "     tormalin-reg add KEY [/v NAME /t TIPO /d DADOS]\n"
                         "     tormalin-reg delete KEY [/v NAME]\n", why);
    return 2;
}

const char* typeName(ValueType t)
{
    // There is no default branch, so a compiler can warn when ValueType gains a member; the final
    // return covers a value outside the enumeration.
    switch (t) {
    case ValueType::String: return "REG_SZ";
    case ValueType::ExpandString: return "REG_EXPAND_SZ";
    case ValueType::Binary: return "REG_BINARY";
    case ValueType::DWord: return "REG_DWORD";
    }
    return "?";
}

QString shown(const StoredValue& v)
{
    switch (v.type) {
    case ValueType::DWord: {
        // Cut or zero-filled to exactly four bytes, because the read below takes four whatever was
        // stored. The bytes 0A 01 become 0A 01 00 00 and print as 0x10a.
        QByteArray b = v.data.left(4);
        b.append(4 - b.size(), '\0');
        return QStringLiteral("0x%1").arg(qFromLittleEndian<quint32>(b.constData()), 0, 16);
    }
    case ValueType::Binary:
        // Plain digit pairs without separators, the same form that "add /t REG_BINARY /d" accepts.
        return QString::fromLatin1(v.data.toHex().toUpper());
    default:
        return QString::fromUtf8(v.data);
    }
}

void print(const QString& name, const StoredValue& v)
{
    std::printf("    %s    %s    %s\n", qPrintable(name), typeName(v.type), shown(v).toUtf8().constData());
}
} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    QStringList args = app.arguments().mid(1);
    if (args.size() < 2)
        return usage("argumentos insuficientes");
    const QString op = args[0].toLower();
    const QString key = args[1];
    // The defaults for add: without /t the value is a string, and without /d its data are empty.
    QString name, type = "REG_SZ", data;
    // Kept apart from name because /ve selects the value whose name is empty. It also sets the
    // scope: without it, query lists each value, add only creates the key and delete removes the
    // key instead of one value.
    bool hasName = false;
    for (int i = 2; i < args.size(); ++i) {
        // Switches match in either case. /f is accepted and changes nothing, since no operation
        // asks for confirmation.
        const QString a = args[i].toLower();
        // Moves i past the value, so the loop does not read it as a switch: in "/d /f" the data
        // are "/f".
        auto next = [&]() -> QString { return i + 1 < args.size() ? args[++i] : QString(); };
        if (a == "/v" && i + 1 < args.size()) { name = next(); hasName = true; }
        else if (a == "/ve") { name.clear(); hasName = true; }
        else if (a == "/t" && i + 1 < args.size()) type = next().toUpper();
        else if (a == "/d" && i + 1 < args.size()) data = next();
        else if (a == "/f") {}
        else return usage(qPrintable("opção inválida: " + args[i]));
    }
    // Checked before standard input is read and the store is opened.
    if (SqliteSettingsStore::normalizedKey(key).isEmpty())
        return usage("chave inválida");
    // "/d -": the data come on standard input, out of sight of ps.
    if (data == "-") {
        QFile in;
        if (!in.open(stdin, QIODevice::ReadOnly))
            return usage("entrada padrão ilegível");
        data = QString::fromUtf8(in.readAll());
        // Removes one line ending at most: "abc\r\n" becomes "abc", while "abc\n\n" keeps its
        // first "\n".
        if (data.endsWith('\n'))
            data.chop(1);
        if (data.endsWith('\r'))
            data.chop(1);
    }

    try {
        SqliteSettingsStore store(SqliteSettingsStore::defaultPath());
        if (op == "query") {
            if (!store.keyExists(key)) {
                std::fprintf(stderr, "tormalin-reg: chave não encontrada: %s\n", qPrintable(key));
                return 1;
            }
            // The heading shows the normalized key, which may differ from what was typed.
            std::printf("%s\n", qPrintable(SqliteSettingsStore::normalizedKey(key)));
            const QStringList names = hasName ? QStringList{name} : store.valueNames(key);
            for (const QString& n : names) {
                const auto v = store.value(key, n);
                // An absent value differs from one with empty data: only the former ends the query
                // with status 1.
                if (!v) {
                    std::fprintf(stderr, "tormalin-reg: valor não encontrado: %s\n", qPrintable(n));
                    return 1;
                }
                print(n, *v);
            }
            for (const QString& sub : store.subKeys(key))
                std::printf("%s\\%s\n", qPrintable(SqliteSettingsStore::normalizedKey(key)), qPrintable(sub));
            return 0;
        }
        if (op == "add") {
            // Without a name there is nowhere to store data, so /t and /d are ignored.
            if (!hasName) {
                store.createKey(key);
                return 0;
            }
            StoredValue v;
            if (type == "REG_SZ" || type == "REG_EXPAND_SZ") {
                v.type = type == "REG_SZ" ? ValueType::String : ValueType::ExpandString;
                v.data = data.toUtf8();
            } else if (type == "REG_DWORD") {
                bool ok = false;
                // Parsed in 64 bits so that the range test below can see numbers that do not fit
                // in 32.
                const qint64 n = data.startsWith("0x", Qt::CaseInsensitive) ? data.mid(2).toLongLong(&ok, 16)
                                                                           : data.toLongLong(&ok, 10);
                // Signed and unsigned spellings are both allowed: -1 and 4294967295 store the same
                // bytes, FF FF FF FF. Empty data fail the conversion and are refused.
                if (!ok || n < INT32_MIN || n > UINT32_MAX)
                    return usage("REG_DWORD requer um número de 32 bits");
                v.type = ValueType::DWord;
                // The buffer must have its four bytes first, as the next call writes straight into
                // it. The fixed byte order matches what shown() reads back.
                v.data.resize(4);
                qToLittleEndian<quint32>(quint32(n), v.data.data());
            } else if (type == "REG_BINARY") {
                // QByteArray::fromHex skips characters it does not know, so bad input has to be
                // caught here. The pattern wants whole pairs: "0aFF" gives two bytes, "0aF" is
                // refused and empty data give an empty value.
                static const QRegularExpression hex(QStringLiteral("^([0-9A-Fa-f]{2})*$"));
                if (!hex.match(data).hasMatch())
                    return usage("REG_BINARY requer dígitos hexadecimais");
                v.type = ValueType::Binary;
                v.data = QByteArray::fromHex(data.toLatin1());
            } else {
                return usage(qPrintable("tipo desconhecido: " + type));
            }
            store.setValue(key, name, v);
            return 0;
        }
        if (op == "delete") {
            const bool removed = hasName ? store.deleteValue(key, name) : store.deleteKey(key);
            if (!removed) {
                std::fprintf(stderr, "tormalin-reg: não encontrado\n");
                return 1;
            }
            return 0;
        }
        return usage(qPrintable("operação desconhecida: " + op));
    } catch (const std::exception& e) {
        std::fprintf(stderr, "tormalin-reg: %s\n", e.what());
        return 1;
    }
}
