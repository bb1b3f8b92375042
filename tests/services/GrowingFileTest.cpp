#include "services/Errors.h"
#include "services/GrowingFile.h"
#include "support/TestEnvironment.h"

#include <QByteArray>
#include <QFile>

#include <cstdio>
#include <thread>

namespace {
QByteArray readAll(GrowingFileReader& reader, size_t request)
{
    QByteArray got;
    std::vector<unsigned char> block(request);
    for (;;) {
        const size_t n = reader.read(block.data(), block.size());
        got.append(reinterpret_cast<const char*>(block.data()), qsizetype(n));
        if (n < request)
            return got;
    }
}

// The server's way: pieces appended with pauses under a scratch name, then
// the rename to the final name, then the end said. A reader that started
// before the file existed gets every byte once and stops at the end; one
// that comes after the rename finds the final name.
TEST(GrowingFileTest, AReaderFollowsTheWriterThroughItsRenameToTheEnd)
{
    TestEnvironment env;
    const QString scratch = env.root() + "/.escrevendo";
    const QString final = env.root() + "/LOJA.GBK";
    auto file = std::make_shared<GrowingFile>(final, 0, std::chrono::milliseconds(5));
    QByteArray written;
    QByteArray early;
    std::thread reader([&] {
        GrowingFileReader r(file);
        early = readAll(r, 1000);
    });
    file->writingTo(scratch);
    std::this_thread::sleep_for(std::chrono::milliseconds(30)); // the file does not exist yet
    {
        QFile out(scratch);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        for (int piece = 0; piece < 5; ++piece) {
            const QByteArray bytes(2500 + piece, char('a' + piece));
            out.write(bytes);
            out.flush();
            written += bytes;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }
    ASSERT_EQ(std::rename(QFile::encodeName(scratch).constData(), QFile::encodeName(final).constData()), 0);
    file->finished();
    reader.join();
    EXPECT_EQ(early, written);

    GrowingFileReader late(file);
    EXPECT_EQ(readAll(late, 4096), written);
    EXPECT_EQ(late.position(), quint64(written.size()));
}

TEST(GrowingFileTest, AWriterThatFailsStopsItsReaders)
{
    TestEnvironment env;
    const QString path = env.root() + "/.escrevendo";
    auto file = std::make_shared<GrowingFile>(env.root() + "/LOJA.GBK", 0, std::chrono::milliseconds(5));
    file->writingTo(path);
    QFile out(path);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    out.write(QByteArray(100, 'x'));
    out.flush();
    std::thread writer([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        file->failed();
    });
    GrowingFileReader reader(file);
    std::vector<unsigned char> block(1000);
    try {
        reader.read(block.data(), block.size());
        ADD_FAILURE() << "a failed writer's bytes are no backup";
    } catch (const UserError& e) {
        EXPECT_TRUE(e.message().contains(QString::fromUtf8("não terminou"))) << e.message().toStdString();
    }
    writer.join();
}
} // namespace
