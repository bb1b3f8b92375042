/*
 * Writes small configuration files and loads them through SystemSettings, with a system file first
 * and an optional user file second whose keys win one by one. Reading does not throw on bad text:
 * the problem is kept and raised later by requireValid or by the getter of the setting. Mail is
 * the exception, since its problems are only reported by mailProblem and never stop a backup.
 */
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
    // These characters have a meaning in common INI readers: ; and # start comments, commas split
    // lists, quotes and backslashes are processed. Here they must come back unchanged.
    const QString values[] = {"abc;def", "a,b,c", "#x", "\"q\"", "k=v", "c:\\dir\\", "senhaçã€", "a ; b # c"};
    for (const QString& v : values) {
        const QString path = env.root() + "/t.conf";
        // The same value is written with blanks after it, with none, and with a tab before it.
        // Outer blanks are dropped while those inside "a ; b # c" stay.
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
    // The section matches in capitals too, and the base64 form replaces the plain archive_password
    // of the system file although the key differs. It is the way to keep blanks at the ends of a
    // password, which a plain value loses.
    writeFile(env.root() + "/user.conf", "[INTERNET]\narchive_password_base64=ICBjb20gYnJhbmNvcyA=\n");
    const SystemSettings s = SystemSettings::load(env.root() + "/sys.conf", env.root() + "/user.conf");
    EXPECT_EQ(s.defaultAdminPassword(), "sistema");
    EXPECT_EQ(s.archivePassword(), "  com brancos ");
    EXPECT_EQ(s.serverUser(), "BACKUP");
    EXPECT_EQ(s.serverPassword(), "x;y");
}

// [mail] too is overridden key by key: a user file that sets only the server
// keeps the system file's port, addressees and the rest.
TEST(SystemSettingsTest, MailIsOverriddenKeyByKey)
{
    TestEnvironment env;
    writeFile(env.root() + "/sys.conf", "[mail]\nserver=smtp.sistema\nport=587\ntls=ssl\nuser=u\npassword=p\n"
                                        "from=backup@loja\nto=a@loja, b@loja\n");
    // An empty user file changes nothing. In the last case "to" replaces the whole list, so c@loja
    // is the only addressee left and is not added to the system file's two.
    const struct {
        const char* user;
        MailSettings expected;
    } cases[] = {
        {"", {"smtp.sistema", 587, "ssl", "u", "p", "backup@loja", {"a@loja", "b@loja"}}},
        {"[mail]\nserver=smtp.usuario\n", {"smtp.usuario", 587, "ssl", "u", "p", "backup@loja", {"a@loja", "b@loja"}}},
        {"[mail]\nto=c@loja\nport=25\n", {"smtp.sistema", 25, "ssl", "u", "p", "backup@loja", {"c@loja"}}},
    };
    for (const auto& c : cases) {
        writeFile(env.root() + "/user.conf", c.user);
        const MailSettings m = SystemSettings::load(env.root() + "/sys.conf", env.root() + "/user.conf").mail();
        EXPECT_EQ(m.server, c.expected.server) << c.user;
        EXPECT_EQ(m.port, c.expected.port) << c.user;
        EXPECT_EQ(m.tls, c.expected.tls) << c.user;
        EXPECT_EQ(m.user, c.expected.user) << c.user;
        EXPECT_EQ(m.from, c.expected.from) << c.user;
        EXPECT_EQ(m.to, c.expected.to) << c.user;
    }
}

// A value that is not UTF-8 text (a file saved in ISO-8859-1), or that holds
// a NUL, is never guessed at: the setting is refused by name. A mail address
// must stay one line.
TEST(SystemSettingsTest, ValuesThatAreNotTextAreRefusedByName)
{
    TestEnvironment env;
    const QString path = env.root() + "/t.conf";
    // The NUL case gives its length, 35 bytes, because a QByteArray made from a plain literal
    // would stop at the NUL. A bad archive_password_base64 is reported under
    // internet/archive_password, the name shared by both forms.
    const struct {
        QByteArray text;
        const char* setting;
    } cases[] = {
        {"[internet]\narchive_password=Senha\xe7\xe3o\n", "internet/archive_password"},
        {QByteArray("[internet]\narchive_password=Sen\0ha\n", 35), "internet/archive_password"},
        {"[internet]\narchive_password_base64=U2VuaGHn428=\n", "internet/archive_password"},
        {"[s3]\nsecret_key=chave\xff\n", "s3/secret_key"},
        {"[mail]\nserver=smtp\nto=dono@loja\rRCPT TO:<outro@x>\n", "mail/to"},
    };
    for (const auto& c : cases) {
        writeFile(path, c.text);
        const SystemSettings s = SystemSettings::load(path, {});
        const QString named = SystemSettings::invalidText(c.setting);
        // A bad address leaves mail unconfigured, so nothing can be sent to it; the checks below,
        // which expect requireValid to throw, do not apply.
        if (QString(c.setting).startsWith("mail/")) {
            EXPECT_EQ(s.mailProblem(), named) << c.setting;
            EXPECT_FALSE(s.mail().configured()) << c.setting;
            EXPECT_NO_THROW(s.requireValid()) << "a mail address never stops a backup";
            continue;
        }
        EXPECT_EQ(errorOf([&] { s.requireValid(); }), named.toStdString()) << c.setting;
        if (QString(c.setting) == "internet/archive_password") {
            // The getter throws as well, so a caller that skipped requireValid cannot encrypt with
            // a damaged password. hasArchivePassword stays true, or the archive could be taken for
            // one that needs no password.
            EXPECT_EQ(errorOf([&] { s.archivePassword(); }), named.toStdString());
            EXPECT_TRUE(s.hasArchivePassword()) << "said as invalid, not as missing";
        }
    }
}
} // namespace
