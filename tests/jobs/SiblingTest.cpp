/*
 * Checks how SetServerCredentials fills the backup service's user and password lines. The password
 * comes from the registry key when that key exists, otherwise the login comes from the system
 * settings, and a UserError is thrown when neither can supply it. The tests plant values in a
 * SQLite-backed registry and read the result from backup.params().
 */
#include "jobs/Sibling.h"
#include "services/Errors.h"
#include "adapters/firebird/FirebirdBackupService.h"
#include "adapters/sqlite/SqliteSettingsStore.h"
#include "services/SystemSettings.h"
#include "support/TestEnvironment.h"

namespace {
const QString kKey = "\\Software\\Ostrevalde\\Database";

class SetServerCredentialsTest : public ::testing::Test {
protected:
    TestEnvironment env;
    SqliteSettingsStore store{env.configDir() + "/settings.sqlite"};
    Registry registry{store};
    SystemSettings settings;
    FirebirdBackupService backup{FirebirdClientLibrary::load()};

    void SetUp() override
    {
        settings.setDefaultAdminPassword("masterkey");
        settings.setScrambleKey("AbCdEfGhIjKlMnOpQrStUvWxYzAbCdEfGhIjKlMnOpQrStUvWx");
    }
};

TEST_F(SetServerCredentialsTest, PasswordTable)
{
    const struct {
        // std::nullopt means that no value is written, unlike an empty one. The last row depends
        // on the first two letters of the scramble key from SetUp.
        std::optional<QString> stored;
        QString expectedPassword;
    } cases[] = {
        {QString("masterkey"), "masterkey"},                   // factory default used unchanged
        {QString(), ""},                                       // empty
        {std::nullopt, ""},                                    // missing
        {QString::fromLatin1("\x82\xc4"), QString::fromLatin1("Ab")}, // 'A'+'A', 'b'+'b'
    };
    for (const auto& c : cases) {
        // Creating the key after removing the value lets the missing case run with a key that has
        // no password; without the key the login would have to come from the settings.
        store.deleteValue(kKey, "Password");
        registry.createKey(kKey);
        if (c.stored)
            registry.writeString(kKey, "Password", *c.stored);
        sibling::SetServerCredentials(registry, backup, settings);
        EXPECT_EQ(backup.params(), QStringList({"user_name=SYSDBA", "password=" + c.expectedPassword}));
    }
    // The same word in other letter case is descrambled like any other text.
    registry.writeString(kKey, "Password", "MASTERKEY");
    sibling::SetServerCredentials(registry, backup, settings);
    EXPECT_NE(backup.params().value(1), "password=MASTERKEY");
    EXPECT_EQ(backup.params().size(), 2) << "two lines, never four";
}

TEST_F(SetServerCredentialsTest, AbsentKeyUsesTormalinsLoginAndMissingSettingsAreNamed)
{
    backup.setParams({"user_name=X"});
    // With neither key nor configured login the call throws before touching the parameters, so the
    // planted line survives.
    EXPECT_EQ(errorOf([&] { sibling::SetServerCredentials(registry, backup, settings); }),
              sibling::kNoServerLogin.toStdString());
    EXPECT_EQ(backup.params(), QStringList{"user_name=X"});
    SystemSettings own = settings;
    own.setServerLogin("BACKUP", "s;e,n#h=a");
    sibling::SetServerCredentials(registry, backup, own);
    EXPECT_EQ(backup.params(), (QStringList{"user_name=BACKUP", "password=s;e,n#h=a"}));

    // Writing the value brings the key into being, so the password must be descrambled, and the
    // empty settings lack what that takes.
    registry.writeString(kKey, "Password", "outra");
    SystemSettings noKey;
    try {
        sibling::SetServerCredentials(registry, backup, noKey);
        FAIL();
    } catch (const UserError& e) {
        EXPECT_TRUE(e.message().contains("sibling/scramble_key")) << e.message().toStdString();
    }

    // Text is expected here, so a DWord makes the read throw; by then the lines of the earlier
    // login have been cleared.
    store.setValue(kKey, "Password", {ValueType::DWord, QByteArray(4, '\0')});
    EXPECT_THROW(sibling::SetServerCredentials(registry, backup, settings), UserError);
    EXPECT_EQ(backup.params(), QStringList{"user_name=SYSDBA"}) << "cleared and the user line added";
}
} // namespace
