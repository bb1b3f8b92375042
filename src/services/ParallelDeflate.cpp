/*
 * Compresses a file into a single raw deflate stream using several threads. Each round reads up to
 * one 2 MiB chunk per worker, compresses the chunks at the same time and writes the results in
 * file order, so the pieces form one stream. The CRC of the input and both sizes are gathered on
 * the way for the caller. Failures throw UserError and can leave a partly written output behind.
 */
#include "services/ParallelDeflate.h"

#include "services/Errors.h"

#include <QFile>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <future>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {
constexpr size_t kChunk = 2 * 1024 * 1024;
// Deflate matches reach back at most 32 KiB, so a chunk needs no more than this of the data before
// it.
constexpr size_t kWindow = 32 * 1024;

struct Fd {
    int fd = -1;
    ~Fd()
    {
        if (fd >= 0)
            ::close(fd);
    }
};

QString osError()
{
    return QString::fromLocal8Bit(std::strerror(errno));
}

// One chunk as raw deflate, primed with the data before it.
std::vector<unsigned char> compressChunk(const unsigned char* data, size_t size, const unsigned char* dictionary,
                                         size_t dictionarySize, bool last)
{
    z_stream z{};
    // Negative window bits select raw deflate with a 32 KiB window. A header or checksum per chunk
    // would break the joined stream.
    if (deflateInit2(&z, 9, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        throw UserError(QStringLiteral("Falha ao iniciar a compactação"));
    // Lets matches reach into the preceding data. A reader can follow them because it has just
    // unpacked those same bytes.
    if (dictionarySize > 0)
        deflateSetDictionary(&z, dictionary, uInt(dictionarySize));
    std::vector<unsigned char> out(deflateBound(&z, uLong(size)) + 16);
    z.next_in = const_cast<unsigned char*>(data);
    z.avail_in = uInt(size);
    z.next_out = out.data();
    z.avail_out = uInt(out.size());
    // A sync flush ends on a byte boundary without a final block, so the next chunk can follow
    // directly. Only the file's last chunk may use Z_FINISH, since a reader stops there.
    const int rc = deflate(&z, last ? Z_FINISH : Z_SYNC_FLUSH);
    const size_t produced = out.size() - z.avail_out;
    deflateEnd(&z);
    if (rc == Z_STREAM_ERROR || z.avail_in != 0 || (last && rc != Z_STREAM_END))
        throw UserError(QStringLiteral("Falha ao compactar"));
    out.resize(produced);
    return out;
}
} // namespace

DeflateResult deflateFileParallel(const QString& input, const QString& output,
                                  const std::function<void()>& progress)
{
    Fd in;
    in.fd = ::open(QFile::encodeName(input).constData(), O_RDONLY | O_CLOEXEC);
    if (in.fd < 0)
        throw UserError(QStringLiteral("Impossível abrir arquivo %1. %2").arg(input, osError()));
    Fd out;
    out.fd = ::open(QFile::encodeName(output).constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (out.fd < 0)
        throw UserError(QStringLiteral("Impossível criar arquivo \"%1\". %2").arg(input, osError()));

    // hardware_concurrency may return 0 when it cannot tell. With 8 workers a round is 16 MiB.
    const size_t workers = std::max(2u, std::thread::hardware_concurrency());
    // Buffer layout per round: the previous round's last window, then the chunks.
    std::vector<unsigned char> buffer(kWindow + workers * kChunk);
    size_t carried = 0; // bytes of dictionary at the start of buffer
    DeflateResult result;
    result.crc = crc32(0, nullptr, 0);

    auto readFully = [&](unsigned char* to, size_t want) {
        size_t got = 0;
        while (got < want) {
            const ssize_t n = ::read(in.fd, to + got, want - got);
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0)
                throw UserError(QStringLiteral("Erro lendo canal"));
            if (n == 0)
                break;
            got += size_t(n);
        }
        return got;
    };

    struct stat st {};
    if (::fstat(in.fd, &st) != 0)
        throw UserError(QStringLiteral("Erro lendo canal"));
    // The size is fixed here: bytes appended later are left out, and a file that shrinks causes a
    // short read, which is an error.
    quint64 remaining = quint64(st.st_size);
    bool finished = false;
    while (!finished) {
        unsigned char* data = buffer.data() + kWindow;
        const size_t wanted = size_t(std::min<quint64>(workers * kChunk, remaining));
        const size_t size = readFully(data, wanted);
        if (size != wanted)
            throw UserError(QStringLiteral("Erro lendo canal"));
        remaining -= size;
        finished = remaining == 0;
        result.crc = crc32_z(result.crc, data, size);
        result.inputSize += size;

        std::vector<std::future<std::vector<unsigned char>>> parts;
        size_t offset = 0;
        // The body runs once even for an empty file, whose zero-length chunk yields the closing
        // block. A final round of 5 MiB gives chunks of 2, 2 and 1 MiB.
        do {
            const size_t length = std::min(kChunk, size - offset);
            const bool last = finished && offset + length == size;
            const unsigned char* start = data + offset;
            // Later chunks use the 32 KiB before them in the buffer. The first uses what the
            // previous round carried: nothing at first, then kWindow bytes.
            const size_t dictionary = offset == 0 ? carried : kWindow;
            parts.push_back(std::async(std::launch::async, compressChunk, start, length, start - dictionary,
                                       dictionary, last));
            offset += length;
        } while (offset < size);
        // get waits in file order and rethrows a worker's error. If this loop throws, the futures
        // from std::async still wait for their threads before buffer is freed.
        for (auto& part : parts) {
            const std::vector<unsigned char> bytes = part.get();
            for (size_t done = 0; done < bytes.size();) {
                const ssize_t w = ::write(out.fd, bytes.data() + done, bytes.size() - done);
                if (w < 0 && errno == EINTR)
                    continue;
                if (w <= 0)
                    throw UserError(QStringLiteral("Erro gravando canal"));
                done += size_t(w);
            }
            result.outputSize += bytes.size();
        }
        if (!finished) {
            // Must come after the loop above, because the workers read this buffer. An unfinished
            // round was a full one, so size exceeds kWindow.
            std::memmove(buffer.data(), data + size - kWindow, kWindow);
            carried = kWindow;
        }
        if (progress)
            progress();
    }
    if (::fsync(out.fd) != 0)
        throw UserError(QStringLiteral("Erro gravando canal"));
    return result;
}
