#include "jobs/Basics.h"

#include <gtest/gtest.h>

namespace {
const QByteArray kKey = "AbCdEfGhIjKlMnOpQrStUvWxYzAbCdEfGhIjKlMnOpQrStUvWx"; // 50 letters

// Scrambles the way the sibling product does, to build worked examples.
QByteArray scramble(const QByteArray& plain)
{
    QByteArray out(plain.size(), '\0');
    for (int i = 1; i <= plain.size(); ++i) {
        const int k = i == 1 ? 1 : 2 + (i - 2) % 49;
        out[i - 1] = char(quint8(quint8(plain[i - 1]) + quint8(kKey[k - 1])));
    }
    return out;
}

TEST(DescramblePasswordTest, KeyPositionsCycleFrom2To50)
{
    EXPECT_EQ(Basics::DescramblePassword("", kKey), "");
    // A text of the key bytes at the positions used gives zero bytes, which are kept.
    QByteArray keyed;
    for (int i = 1; i <= 100; ++i)
        keyed += kKey[(i == 1 ? 1 : 2 + (i - 2) % 49) - 1];
    EXPECT_EQ(Basics::DescramblePassword(keyed, kKey), QByteArray(100, '\0'));
    EXPECT_EQ(Basics::DescramblePassword(keyed.left(1), kKey), QByteArray(1, '\0'));
    // Character 51 uses key position 2, character 100 position 2 as well.
    EXPECT_EQ(Basics::DescramblePassword(QByteArray(50, 'z') + kKey[1], kKey).back(), '\0');

    // One below the key byte gives 255, one above gives 1.
    EXPECT_EQ(quint8(Basics::DescramblePassword(QByteArray(1, char(kKey[0] - 1)), kKey)[0]), 255);
    EXPECT_EQ(quint8(Basics::DescramblePassword(QByteArray(1, char(kKey[0] + 1)), kKey)[0]), 1);
    const QByteArray plain = "Senha da Loja 2025 \xe7\xe3o"; // Latin-1 bytes
    EXPECT_EQ(Basics::DescramblePassword(scramble(plain), kKey), plain);
}

TEST(BasicsTest, NamesStampsAndJoins)
{
    const struct {
        const char* path;
        const char* base;
    } names[] = {{"/dados/loja.fdb", "loja"}, {"/dados/loja.bak.fdb", "loja.bak"}, {"/dados/LOJA", "LOJA"},
                 {"\"/meus dados/loja.fdb\"", "loja"}, {"loja.fdb", "loja"}};
    for (const auto& n : names)
        EXPECT_EQ(Basics::baseName(n.path), n.base) << n.path;

    EXPECT_EQ(Basics::backupStamp(QDateTime(QDate(2024, 12, 31), QTime(9, 5, 59))), "311220240905");
    EXPECT_EQ(Basics::joinPath("/copias", "loja.zip"), "/copias/loja.zip");
    EXPECT_EQ(Basics::joinPath("/", "loja.zip"), "/loja.zip");
    EXPECT_EQ(Basics::joinPath("", "loja.zip"), "/loja.zip");
    EXPECT_EQ(Basics::lowerAsciiOnly(QString::fromUtf8("bkAÇÃO.zip")), QString::fromUtf8("bkaÇÃo.zip"));
}
} // namespace
