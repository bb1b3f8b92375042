#include "adapters/zip/ParallelDeflate.h"

#include "services/Handles.h"
#include "services/LowPriority.h"
#include "services/PartialFile.h"
#include "services/SystemErrors.h"

#include <QFile>
#include <libdeflate.h>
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

using Compressor = Unique<libdeflate_compressor, libdeflate_free_compressor>;

// libdeflate ends every buffer with a final block. To be followed by more,
// the stream is walked block by block (inflate stops at each end of block),
// the final block's BFINAL bit is cleared, and an empty stored block is put
// on the bits after its end, so the piece ends on a byte boundary as after a
// sync flush. The same joining as zlib's gzjoin.
void letContinue(std::vector<unsigned char>& out, size_t from)
{
    z_stream z{};
    if (inflateInit2(&z, -15) != Z_OK)
        throw UserError(QStringLiteral("Falha ao iniciar a compactação"));
    const Unique<z_stream, inflateEnd> state(&z);
    unsigned char* const stream = out.data() + from;
    const size_t size = out.size() - from;
    z.next_in = stream;
    z.avail_in = uInt(size);
    bool last = stream[0] & 1; // the first block's header
    stream[0] &= ~1;
    unsigned char junk[32768];
    for (;;) {
        z.next_out = junk;
        z.avail_out = sizeof junk;
        const int rc = inflate(&z, Z_BLOCK);
        if (rc != Z_OK && rc != Z_BUF_ERROR)
            throw UserError(QStringLiteral("Falha ao compactar"));
        if (!(z.data_type & 128))
            continue;
        if (last)
            break;
        // The next block's header starts on the first unused bit.
        const int unused = z.data_type & 7;
        unsigned char* header = unused ? z.next_in - 1 : z.next_in;
        if (header >= stream + size)
            throw UserError(QStringLiteral("Falha ao compactar"));
        const unsigned char bit = unused ? (0x100 >> unused) & 0xff : 1;
        last = *header & bit;
        *header &= ~bit;
    }
    const int unused = z.data_type & 7;
    out.resize(from + size_t(z.next_in - stream));
    if (unused == 0)
        return;
    out.back() &= (0x100 >> unused) - 1; // the bits after the end are ours
    // BFINAL 0, BTYPE 00 in the unused bits (spilling into one more byte
    // when fewer than three), then LEN 0 and NLEN.
    if (unused < 3)
        out.push_back(0);
    for (unsigned char b : {0x00, 0x00, 0xff, 0xff})
        out.push_back(b);
}

// Stored blocks (a copy) of up to 65535 bytes, none final, from a byte boundary.
void appendStored(std::vector<unsigned char>& out, const unsigned char* data, size_t size)
{
    while (size > 0) {
        const size_t n = std::min<size_t>(size, 65535);
        const unsigned char header[5] = {0x00, uchar(n & 0xff), uchar(n >> 8), uchar(~n & 0xff), uchar((~n >> 8) & 0xff)};
        out.insert(out.end(), header, header + 5);
        out.insert(out.end(), data, data + n);
        data += n;
        size -= n;
    }
}

// One chunk as raw deflate that continues byte-aligned; the stream's last
// chunk ends with an empty final block. Runs of slices that look
// incompressible go as stored blocks; the rest through libdeflate at level 9.
std::vector<unsigned char> compressChunk(const unsigned char* data, size_t size, bool last)
{
    // Each chunk has a thread of its own: the shop's programs come first.
    lowerThisThread();
    constexpr size_t kSlice = 64 * 1024;
    constexpr double kIncompressible = 7.95;
    const Compressor compressor(libdeflate_alloc_compressor(9));
    if (!compressor)
        throw UserError(QStringLiteral("Falha ao iniciar a compactação"));
    std::vector<unsigned char> out;
    // Room for the worst case, so the pieces are written in place.
    out.reserve(libdeflate_deflate_compress_bound(compressor.get(), size) + 5 * (size / 65535 + 2) + 16);
    size_t offset = 0;
    while (offset < size) {
        // A run of slices of one kind.
        const bool stored = byteEntropy(data + offset, std::min(kSlice, size - offset)) > kIncompressible;
        size_t end = offset;
        do
            end += std::min(kSlice, size - end);
        while (end < size && (byteEntropy(data + end, std::min(kSlice, size - end)) > kIncompressible) == stored);
        if (stored) {
            appendStored(out, data + offset, end - offset);
        } else {
            const size_t at = out.size();
            out.resize(at + libdeflate_deflate_compress_bound(compressor.get(), end - offset));
            const size_t n = libdeflate_deflate_compress(compressor.get(), data + offset, end - offset,
                                                         out.data() + at, out.size() - at);
            if (n == 0)
                throw UserError(QStringLiteral("Falha ao compactar"));
            out.resize(at + n);
            letContinue(out, at);
        }
        offset = end;
    }
    if (last)
        for (unsigned char b : {0x01, 0x00, 0x00, 0xff, 0xff})
            out.push_back(b);
    return out;
}
} // namespace

DeflateResult deflateFileParallel(const QString& input, const QString& output,
                                  const std::function<void(double)>& progress)
{
    // Checked before the output is created, so a missing input leaves no empty file behind.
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
    std::vector<unsigned char> buffer(workers * kChunk);
    DeflateResult result;
    result.crc = crc32(0, nullptr, 0);

    bool finished = false;
    while (!finished) {
        unsigned char* data = buffer.data();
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
            parts.push_back(std::async(std::launch::async, compressChunk, data + offset, length, last));
            offset += length;
        } while (offset < size);
        for (auto& part : parts) {
            const std::vector<unsigned char> bytes = part.get();
            if (!writeAll(outputFd, bytes.data(), bytes.size()))
                throw system_errors::writeFailed();
            result.outputSize += bytes.size();
        }
        if (progress)
            progress(finished || expectedSize == 0 ? 1.0
                                                   : std::min(0.99, double(result.inputSize) / double(expectedSize)));
    }
    if (::fsync(outputFd) != 0)
        throw system_errors::writeFailed();
    return result;
}
