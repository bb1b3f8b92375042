#include "services/SystemSettings.h"
#include "support/TestEnvironment.h"

#include <QFile>

namespace {
void writeFile(const QString& path, const QByteArray& text)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(text);
}

// A value is the whole text after "=": no character inside it is special.
TEST(SystemSettingsTest, ValuesKeepEveryCharacter)
{
    TestEnvironment env;
    const QString values[] = {"abc;def", "a,b,c", "#x", "\"q\"", "k=v", "c:\\dir\\", "senhaçã€", "a ; b # c"};
    for (const QString& v : values) {
        const QString path = env.root() + "/t.conf";
        writeFile(path, ("# comentário\n[firebird]\ndefault_password = " + v + "  \n[sibling]\nscramble_key=" + v
                         + "\n[internet]\narchive_password=\t" + v + "\n")
                            .toUtf8());
        const SystemSettings s = SystemSettings::load(path, {});
        EXPECT_EQ(s.defaultAdminPassword(), v);
        EXPECT_EQ(s.scrambleKey(), v);
        EXPECT_EQ(s.archivePassword(), v);
    }
}

TEST(SystemSettingsTest, UserFileOverridesKeyByKeyAndBase64KeepsBlanks)
{
    TestEnvironment env;
    writeFile(env.root() + "/sys.conf",
              "[firebird]\ndefault_password=sistema\nuser=BACKUP\npassword=x;y\n[internet]\narchive_password=do sistema\n");
    writeFile(env.root() + "/user.conf", "[INTERNET]\narchive_password_base64=ICBjb20gYnJhbmNvcyA=\n");
    const SystemSettings s = SystemSettings::load(env.root() + "/sys.conf", env.root() + "/user.conf");
    EXPECT_EQ(s.defaultAdminPassword(), "sistema");
    EXPECT_EQ(s.archivePassword(), "  com brancos ");
    EXPECT_EQ(s.serverUser(), "BACKUP");
    EXPECT_EQ(s.serverPassword(), "x;y");
}
} // namespace
