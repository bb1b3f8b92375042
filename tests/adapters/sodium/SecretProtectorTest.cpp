/*
 * Seals texts with a key kept in a file and opens them again. protect() creates the key file on
 * first use, and unprotect() gives an empty optional, not an exception, for data it cannot open.
 */
#include "services/Errors.h"
#include "adapters/sodium/SodiumSecretProtector.h"
#include "support/TestEnvironment.h"

#include <QFile>
#include <sys/stat.h>

namespace {
TEST(SecretProtectorTest, RoundTripKeyFileModeAndForeignData)
{
    TestEnvironment env;
    const QString keyFile = env.configDir() + "/secret.key";
    SodiumSecretProtector protector(keyFile);
    const QByteArray sealed = protector.protect("senha com ç e espaço");
    EXPECT_FALSE(sealed.contains("senha"));
    EXPECT_EQ(protector.unprotect(sealed), std::optional<QString>("senha com ç e espaço"));

    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(keyFile).constData(), &st), 0);
    // Owner read and write, nothing else: whoever can read the key can open what was sealed with
    // it.
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    QByteArray damaged = sealed;
    // Flips the lowest bit of the last byte; so small a change must already be noticed.
    damaged[damaged.size() - 1] = char(damaged.back() ^ 1);
    EXPECT_FALSE(protector.unprotect(damaged));
    EXPECT_FALSE(protector.unprotect("not ours"));

    SodiumSecretProtector otherUser(env.root() + "/other.key");
    EXPECT_FALSE(otherUser.unprotect(sealed)) << "another key cannot open it";
}

TEST(SecretProtectorTest, RefusesKeyFileOthersCanRead)
{
    TestEnvironment env;
    const QString keyFile = env.configDir() + "/secret.key";
    SodiumSecretProtector protector(keyFile);
    const QByteArray sealed = protector.protect("x");
    ::chmod(QFile::encodeName(keyFile).constData(), 0644);
    // With the key file at 0644 the two calls fail differently: protect throws, while unprotect
    // returns nothing even for data sealed with this very key.
    EXPECT_THROW(protector.protect("y"), UserError);
    EXPECT_FALSE(protector.unprotect(sealed));
}
} // namespace
