/*
 * Packs a generated text file with LibzipArchiver and judges the result with the command-line
 * tools unzip, zipinfo and 7z, so the archives are checked by readers outside the class that wrote
 * them. The fixture writes a fresh source file before each test, and the archives go under the
 * same environment root. Failures are expected as UserError, with nothing left at the archive's
 * name.
 */
#include "services/Errors.h"
#include "services/LibzipArchiver.h"
#include "support/TestEnvironment.h"

#include <QFile>
#include <QFileInfo>

namespace {
class ArchiverTest : public ::testing::Test {
protected:
    TestEnvironment env;
    LibzipArchiver archiver;
    QString source = env.root() + "/loja030220252105.GBK";
    QByteArray content;

    void SetUp() override
    {
        // Only ASCII goes in, which is why the text that unzip returns through a QString can be
        // compared with these bytes.
        for (int i = 0; i < 20000; ++i)
            content += "linha " + QByteArray::number(i) + " de dados de venda\n";
        QFile f(source);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(content);
    }
};

TEST_F(ArchiverTest, OneDeflatedEntryUnderItsBareNameThatUnzipReads)
{
    int progressCalls = 0;
    archiver.setProgressHandler([&] { ++progressCalls; });
    const QString zip = env.root() + "/out.zip";
    archiver.archive(zip, source);
    EXPECT_TRUE(QFileInfo::exists(source)) << "source left in place";
    EXPECT_GT(progressCalls, 0);

    // -Z1 prints bare entry names, one per line, so a stored directory part or a second entry
    // would break the comparison.
    QString listing;
    ASSERT_EQ(runTool("unzip", {"-Z1", zip}, &listing), 0);
    EXPECT_EQ(listing.trimmed(), "loja030220252105.GBK");
    QString verbose;
    runTool("unzip", {"-v", zip}, &verbose);
    EXPECT_TRUE(verbose.contains("Defl:X")) << "maximum deflate: " << verbose.toStdString();
    QString info;
    runTool("zipinfo", {zip}, &info);
    EXPECT_TRUE(info.contains("-rw-------")) << "extracted for its owner only: " << info.toStdString();
    QString extracted;
    ASSERT_EQ(runTool("unzip", {"-p", zip}, &extracted), 0);
    EXPECT_EQ(extracted.toUtf8(), content);
}

TEST_F(ArchiverTest, PasswordProtectedArchiveOpensOnlyWithThePassword)
{
    const QString zip = env.root() + "/bkloja.zip";
    const QString password = "Chave de arquivo com 35 caracteres!";
    archiver.archive(zip, source, password);
    QString out;
    EXPECT_EQ(runTool("7z", {"t", "-p" + password, zip}, &out), 0) << out.toStdString();
    // The switch and its value are one word: the password tried here is "errada".
    EXPECT_NE(runTool("7z", {"t", "-perrada", zip}, &out), 0);
    ASSERT_EQ(runTool("7z", {"l", "-slt", "-p" + password, zip}, &out), 0);
    EXPECT_EQ(out.count("Path = "), 2) << "the archive and one entry";
    EXPECT_EQ(out.count("Path = loja030220252105.GBK"), 1);
    EXPECT_TRUE(out.contains("Method = AES-256 Deflate")) << out.toStdString();
}

TEST_F(ArchiverTest, FailureRaisesAndLeavesNoArchive)
{
    const QString zip = env.root() + "/out.zip";
    EXPECT_THROW(archiver.archive(zip, env.root() + "/missing.GBK"), UserError);
    EXPECT_FALSE(QFileInfo::exists(zip));
    EXPECT_THROW(archiver.archive(env.root() + "/no-dir/out.zip", source), UserError);
}
} // namespace
