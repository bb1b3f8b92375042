#include "adapters/zip/ParallelDeflate.h"

#include "services/Handles.h"
#include "services/LowPriority.h"
#include "services/PartialFile.h"
#include "services/SystemErrors.h"

#include <QFile>
#include <zlib.h>

#include <algorithm>
#include <cmath>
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
constexpr size_t kWindow = 32 * 1024;
constexpr size_t kMostWorkers = 6;

// Bits per byte of a slice: photos and other compressed data come close to 8,
// where deflate gains nothing and spends most of its time.
double byteEntropy(const unsigned char* data, size_t size)
{
    size_t counts[256] = {};
    for (size_t i = 0; i < size; ++i)
        ++counts[data[i]];
    double bits = 0;
    for (size_t c : counts)
        if (c) {
            const double p = double(c) / double(size);
            bits -= p * std::log2(p);
        }
    return bits;
}

// One chunk as raw deflate, primed with the data before it. Slices that look
// incompressible go as stored blocks (a copy) instead of level 9.
std::vector<unsigned char> compressChunk(const unsigned char* data, size_t size, const unsigned char* dictionary,
                                         size_t dictionarySize, bool last)
{
    // Each chunk has a thread of its own: the shop's programs come first.
    lowerThisThread();
    constexpr size_t kSlice = 64 * 1024;
    constexpr double kIncompressible = 7.95;
    z_stream z{};
    if (deflateInit2(&z, 9, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        throw UserError(QStringLiteral("Falha ao iniciar a compactação"));
    const Unique<z_stream, deflateEnd> state(&z);
    if (dictionarySize > 0)
        deflateSetDictionary(&z, dictionary, uInt(dictionarySize));
    // Stored blocks add 5 bytes per 64 KiB at most beyond the bound of level 9.
    std::vector<unsigned char> out(deflateBound(&z, uLong(size)) + (size / kSlice + 2) * 16 + 64);
    z.next_out = out.data();
    z.avail_out = uInt(out.size());
    int level = 9;
    int rc = Z_OK;
    for (size_t offset = 0; offset < size || (size == 0 && offset == 0); offset += kSlice) {
        const size_t length = std::min(kSlice, size - offset);
        const int wanted = byteEntropy(data + offset, length) > kIncompressible ? 0 : 9;
        if (wanted != level) {
            // Ends the current block first; a refusal keeps the level, never the data.
            deflate(&z, Z_BLOCK);
            if (deflateParams(&z, wanted, Z_DEFAULT_STRATEGY) == Z_OK)
                level = wanted;
        }
        z.next_in = const_cast<unsigned char*>(data + offset);
        z.avail_in = uInt(length);
        const bool final = offset + length >= size;
        rc = deflate(&z, final ? (last ? Z_FINISH : Z_SYNC_FLUSH) : Z_NO_FLUSH);
        if (rc == Z_STREAM_ERROR || z.avail_in != 0 || final)
            break;
    }
    const size_t produced = out.size() - z.avail_out;
    const bool incomplete = z.avail_in != 0; // total_in counts the dictionary as well
    if (rc == Z_STREAM_ERROR || incomplete || (last && rc != Z_STREAM_END))
        throw UserError(QStringLiteral("Falha ao compactar"));
    out.resize(produced);
    return out;
}
} // namespace

DeflateResult deflateFileParallel(const QString& input, const QString& output,
                                  const std::function<void(double)>& progress)
{
    if (!QFile::exists(input))
        throw system_errors::cannotOpen(input, ENOENT);
    const UniqueFd out = createPrivateFile(output);
    return deflateFileParallel(input, out.get(), progress);
}

DeflateResult deflateFileParallel(const QString& input, int outputFd, const std::function<void(double)>& progress)
{
    const UniqueFd in(::open(QFile::encodeName(input).constData(), O_RDONLY | O_CLOEXEC));
    if (!in)
        throw system_errors::cannotOpen(input, errno);
    struct stat st {};
    if (::fstat(in.get(), &st) != 0)
        throw system_errors::readFailed();
    const auto read = [&](unsigned char* data, size_t size) {
        const ssize_t n = readFully(in.get(), data, size);
        if (n < 0)
            throw system_errors::readFailed();
        return size_t(n);
    };
    return deflateParallel(read, quint64(st.st_size), outputFd, progress);
}

DeflateResult deflateParallel(const DeflateInput& read, quint64 expectedSize, int outputFd,
                              const std::function<void(double)>& progress)
{
    // Enough chunks to keep pace with the server's writing; more would only
    // cost memory (two chunks each: in and out) and the shop's CPU.
    const size_t workers = std::clamp<size_t>(std::thread::hardware_concurrency(), 2, kMostWorkers);
    // Buffer layout per round: the previous round's last window, then the chunks.
    std::vector<unsigned char> buffer(kWindow + workers * kChunk);
    size_t carried = 0; // bytes of dictionary at the start of buffer
    DeflateResult result;
    result.crc = crc32(0, nullptr, 0);

    bool finished = false;
    while (!finished) {
        unsigned char* data = buffer.data() + kWindow;
        const size_t wanted = workers * kChunk;
        const size_t size = read(data, wanted);
        // A short round is the last; a full one may be followed by nothing,
        // which then ends the stream with an empty final block.
        finished = size < wanted;
        result.crc = crc32_z(result.crc, data, size);
        result.inputSize += size;

        std::vector<std::future<std::vector<unsigned char>>> parts;
        size_t offset = 0;
        do {
            const size_t length = std::min(kChunk, size - offset);
            const bool last = finished && offset + length == size;
            const unsigned char* start = data + offset;
            const size_t dictionary = offset == 0 ? carried : kWindow;
            parts.push_back(std::async(std::launch::async, compressChunk, start, length, start - dictionary,
                                       dictionary, last));
            offset += length;
        } while (offset < size);
        for (auto& part : parts) {
            const std::vector<unsigned char> bytes = part.get();
            if (!writeAll(outputFd, bytes.data(), bytes.size()))
                throw system_errors::writeFailed();
            result.outputSize += bytes.size();
        }
        if (!finished) {
            std::memmove(buffer.data(), data + size - kWindow, kWindow);
            carried = kWindow;
        }
        if (progress)
            progress(finished || expectedSize == 0 ? 1.0
                                                   : std::min(0.99, double(result.inputSize) / double(expectedSize)));
    }
    if (::fsync(outputFd) != 0)
        throw system_errors::writeFailed();
    return result;
}
