/*
 * Packs real files into zips and checks the result with outside tools (unzip, zipinfo, 7z) as well
 * as with the archiver's own verify and extractBackup. The fixture writes one text file as the
 * source before a test body runs; tests that need other bytes overwrite it through writeSource.
 * The entry read back is then compared with the bytes that went in. The last tests turn to
 * refusals: missing paths, a flipped byte, wrong passwords and a zip that holds no backup.
 */
#include "services/Errors.h"
#include "adapters/zip/LibzipArchiver.h"
#include "services/GrowingFile.h"
#include "support/TestEnvironment.h"

#include <QFile>
#include <algorithm>
#include <thread>
#include <QDir>
#include <QFileInfo>

namespace {
class ArchiverTest : public ::testing::Test {
protected:
    TestEnvironment env;
    LibzipArchiver archiver;
    // Built from env, so it must stay declared after it. The file name is also the entry name the
    // tests look for inside the archives.
    QString source = env.root() + "/loja030220252105.GBK";
    QByteArray content;

    void SetUp() override
    {
        // A line is 25 fixed bytes plus its digits: 20000 * 25 + 88890 = 588890 bytes. The mixed
        // test takes up to 300000 + 8 * 11111 = 388888 of them, and left() would quietly return
        // fewer if this text were made shorter.
        for (int i = 0; i < 20000; ++i)
            content += "linha " + QByteArray::number(i) + " de dados de venda\n";
        QFile f(source);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(content);
    }

    // Bytes that look like a photo: no deflate gains anything on them.
    static QByteArray photoBytes(int size, quint32 seed)
    {
        QByteArray bytes;
        bytes.reserve(size);
        for (int i = 0; i < size; ++i) {
            // The multiplication wraps at 32 bits, as unsigned arithmetic does, so a seed gives
            // the same bytes on every run. The top byte is taken because the low bits of such a
            // generator repeat after a short cycle, which deflate could use.
            seed = seed * 1664525u + 1013904223u;
            bytes += char(seed >> 24);
        }
        return bytes;
    }
    void writeSource(const QByteArray& bytes)
    {
        QFile f(source);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(bytes);
    }
    // The archive's entry as unzip extracts it ("(failed)" when it cannot).
    QByteArray unzipped(const QString& zip)
    {
        const QString copy = env.root() + "/extraido";
        // Files of an earlier round must go first: they carry the same name, so unzip would ask
        // before overwriting and a stale copy could pass for the new one.
        QDir(copy).removeRecursively();
        if (runTool("unzip", {"-q", zip, "-d", copy}) != 0)
            return "(failed)";
        QFile back(copy + "/loja030220252105.GBK");
        // An empty entry comes back as an empty array, so a failure needs a text of its own to
        // stay apart from the "empty" case.
        return back.open(QIODevice::ReadOnly) ? back.readAll() : QByteArray("(failed)");
    }
};

TEST_F(ArchiverTest, OneDeflatedEntryUnderItsBareNameThatUnzipReads)
{
    QList<double> progress;
    archiver.setProgressHandler([&](double done) { progress << done; });
    const QString zip = env.root() + "/out.zip";
    archiver.archive(zip, source);
    EXPECT_TRUE(QFileInfo::exists(source)) << "source left in place";
    ASSERT_FALSE(progress.isEmpty());
    EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end())) << "only forward";
    EXPECT_DOUBLE_EQ(progress.back(), 1.0);

    QString listing;
    // -Z1 prints bare entry names, one to a line, so equality with the whole listing proves both a
    // single entry and no folder in its name.
    ASSERT_EQ(runTool("unzip", {"-Z1", zip}, &listing), 0);
    EXPECT_EQ(listing.trimmed(), "loja030220252105.GBK");
    QString verbose;
    runTool("unzip", {"-v", zip}, &verbose);
    EXPECT_TRUE(verbose.contains("Defl:X")) << "maximum deflate: " << verbose.toStdString();
    QString info;
    runTool("zipinfo", {zip}, &info);
    EXPECT_TRUE(info.contains("-rw-------")) << "extracted for its owner only: " << info.toStdString();
    QString extracted;
    // The text is plain ASCII and survives the trip through a QString; photo bytes would not,
    // which is why unzipped() goes through a file.
    ASSERT_EQ(runTool("unzip", {"-p", zip}, &extracted), 0);
    EXPECT_EQ(extracted.toUtf8(), content);
}

// Photos (incompressible) between text, across chunk and slice borders:
// stored and deflated pieces still make one stream that restores exactly.
TEST_F(ArchiverTest, MixedPhotoAndTextDataRoundTrips)
{
    QByteArray mixed;
    // Both lengths change with the part, so the borders between photo and text drift instead of
    // falling on round offsets: photos grow from 150000 to 710008 bytes, texts from 300000 to
    // 388888.
    for (int part = 0; part < 9; ++part)
        mixed += photoBytes(150000 + part * 70001, 12345 + part) + content.left(300000 + part * 11111);
    writeSource(mixed);
    const QString zip = env.root() + "/misto.zip";
    archiver.archive(zip, source);
    QString out;
    ASSERT_EQ(runTool("unzip", {"-t", zip}, &out), 0) << out.toStdString();
    EXPECT_TRUE(unzipped(zip) == mixed);
    EXPECT_LT(QFileInfo(zip).size(), mixed.size()) << "the text parts were still compressed";
}

// Sizes at the edges of the pieces the compression joins (nothing, one
// byte, one chunk exactly, text alone over several chunks, a text run
// ending where a photo begins): each comes back byte for byte.
TEST_F(ArchiverTest, EveryJoinOfThePiecesRestoresExactly)
{
    const QByteArray photo = photoBytes(700000, 99);
    QByteArray text;
    // Whole copies of content are added until the limit of 5242897 is passed: nine copies, 5300010
    // bytes, which is two chunks of 2 MiB and part of a third.
    while (text.size() < 5 * 1024 * 1024 + 17)
        text += content;
    const QList<QPair<const char*, QByteArray>> cases{
        {"empty", QByteArray()},
        {"one byte", QByteArray("x")},
        {"one chunk", text.left(2 * 1024 * 1024)},
        {"text over chunks", text},
        {"text then photo", text.left(65536 * 3 + 5) + photo + text.left(100)},
    };
    for (const auto& [name, bytes] : cases) {
        writeSource(bytes);
        const QString zip = env.root() + "/bordas.zip";
        archiver.archive(zip, source);
        QString out;
        ASSERT_EQ(runTool("unzip", {"-t", zip}, &out), 0) << name << out.toStdString();
        EXPECT_TRUE(unzipped(zip) == bytes) << name;
    }
}

// The server's file compressed while it grows: written in uneven pieces with
// pauses, across several rounds of chunks, under a scratch name renamed at
// the end. The sealed entry holds exactly the file, under its final name,
// and says the same size and CRC as the finished file.
TEST_F(ArchiverTest, AFileCompressedWhileWrittenHoldsExactlyTheFile)
{
    QByteArray whole;
    // A round adds 650000 bytes, so 21 rounds pass the limit of 13632722 and give 13650000.
    for (quint32 seed = 777; whole.size() < 13 * 1024 * 1024 + 1234; ++seed)
        whole += photoBytes(400000, seed) + content.left(250000);
    const QString scratch = env.root() + "/.servidor/loja030220252105.GBK";
    QDir().mkpath(env.root() + "/.servidor");
    // SetUp already put a file here, and QFile::rename refuses to replace an existing one, so the
    // server's final rename would fail.
    QFile::remove(source);
    auto growing = std::make_shared<GrowingFile>(source, quint64(whole.size()), std::chrono::milliseconds(5));
    growing->writingTo(scratch);
    // The thread uses whole, scratch, source and growing by reference, so it has to be joined
    // before they go out of scope.
    std::thread server([&] {
        QFile out(scratch);
        if (!out.open(QIODevice::WriteOnly))
            return growing->failed();
        qsizetype at = 0;
        for (int piece = 0; at < whole.size(); ++piece) {
            // Pieces grow by 777777: 1000003, 1777780, 2555557, 3333334, 4111111, and then the
            // 872215 left. The flush after a write puts the bytes in the file, where another
            // reader can see them.
            const qsizetype n = std::min<qsizetype>(whole.size() - at, 1000003 + piece * 777777);
            out.write(whole.constData() + at, n);
            out.flush();
            at += n;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        out.close();
        QFile::rename(scratch, source);
        // Said after the close and the rename, so that by then the complete file stands under its
        // final name.
        growing->finished();
    });
    const QString zip = env.root() + "/crescendo.zip";
    const ArchivedEntry entry = archiver.archiveWhileWritten(growing, {{zip, "segredo"}});
    server.join();
    // entryOf reads the file under its final name, which is sure to be there once the thread is
    // joined.
    EXPECT_EQ(entry, archiver.entryOf(source));
    EXPECT_EQ(entry.size, quint64(whole.size()));
    QString listing;
    ASSERT_EQ(runTool("unzip", {"-Z1", zip}, &listing), 0);
    EXPECT_EQ(listing.trimmed(), "loja030220252105.GBK");
    const QString copy = env.root() + "/x";
    ASSERT_EQ(runTool("7z", {"x", "-psegredo", "-o" + copy, zip}), 0);
    QFile back(copy + "/loja030220252105.GBK");
    ASSERT_TRUE(back.open(QIODevice::ReadOnly));
    EXPECT_TRUE(back.readAll() == whole);
}

TEST_F(ArchiverTest, PasswordProtectedArchiveOpensOnlyWithThePassword)
{
    const QString zip = env.root() + "/bkloja.zip";
    const QString password = "Chave de arquivo com 35 caracteres!";
    archiver.archive(zip, source, password);
    QString out;
    EXPECT_EQ(runTool("7z", {"t", "-p" + password, zip}, &out), 0) << out.toStdString();
    EXPECT_NE(runTool("7z", {"t", "-perrada", zip}, &out), 0);
    ASSERT_EQ(runTool("7z", {"l", "-slt", "-p" + password, zip}, &out), 0);
    EXPECT_EQ(out.count("Path = "), 2) << "the archive and one entry";
    EXPECT_EQ(out.count("Path = loja030220252105.GBK"), 1);
    EXPECT_TRUE(out.contains("Method = AES-256 Deflate")) << out.toStdString();
}

TEST_F(ArchiverTest, FailureRaisesAndLeavesNoArchive)
{
    const QString zip = env.root() + "/out.zip";
    // Two ways to fail: a source that is missing, and a target folder that is missing and is not
    // created on the way.
    EXPECT_THROW(archiver.archive(zip, env.root() + "/missing.GBK"), UserError);
    EXPECT_FALSE(QFileInfo::exists(zip));
    EXPECT_THROW(archiver.archive(env.root() + "/no-dir/out.zip", source), UserError);
}
// Reading back: a flipped byte, a wrong or missing password are refused;
// extraction leaves nothing behind when it fails.
TEST_F(ArchiverTest, ReadBackAndExtractionRefuseDamageAndWrongPasswords)
{
    const QString plain = env.root() + "/loja.zip";
    const QString sealed = env.root() + "/bkloja.zip";
    // Separators, a quote and a backslash: if the password were split or escaped differently on
    // writing and on reading, the verify below would refuse it.
    const QString password = "s;e,n#h\"a=\\";
    archiver.archive(plain, source);
    archiver.archive(sealed, source, password);
    EXPECT_NO_THROW(archiver.verify(plain));
    EXPECT_NO_THROW(archiver.verify(sealed, password));

    const QString flipped = env.root() + "/virado.zip";
    QFile::copy(plain, flipped);
    ASSERT_TRUE(flipMiddleByte(flipped));

    const QString extractTo = env.root() + "/extraido";
    QDir().mkpath(extractTo);
    const struct {
        const char* name;
        QString archive, password;
        std::string expected;
    } refused[] = {
        {"flipped byte", flipped, {}, "danificado"},
        {"wrong password", sealed, "errada", "senha"},
        {"no password", sealed, {}, "senha"},
    };
    for (const auto& c : refused) {
        EXPECT_NE(errorOf([&] { archiver.verify(c.archive, c.password); }).find(c.expected), std::string::npos) << c.name;
        EXPECT_NE(errorOf([&] { archiver.extractBackup(c.archive, c.password, extractTo); }).find(c.expected),
                  std::string::npos) << c.name;
        // Checked after each refusal, and before the good extraction below, which leaves its file
        // in this same folder.
        EXPECT_TRUE(QDir(extractTo).isEmpty()) << c.name;
    }

    const QString extracted = archiver.extractBackup(sealed, password, extractTo);
    EXPECT_EQ(extracted, extractTo + "/loja030220252105.GBK");
    QFile back(extracted);
    ASSERT_TRUE(back.open(QIODevice::ReadOnly));
    EXPECT_TRUE(back.readAll() == content);
    EXPECT_EQ(back.permissions() & (QFile::ReadGroup | QFile::ReadOther), QFile::Permissions());

    const QString other = env.root() + "/outro.zip";
    // A sound zip whose one entry is another zip: the refusal is about what it contains, not about
    // damage or a password.
    runTool("zip", {"-j", "-q", other, env.root() + "/loja.zip"});
    EXPECT_NE(errorOf([&] { archiver.extractBackup(other, {}, extractTo); }).find("não contém"), std::string::npos);
}
} // namespace
