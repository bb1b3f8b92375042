#pragma once
#include <QString>
#include <functional>

struct DeflateResult {
    quint64 inputSize = 0;
    quint64 outputSize = 0;
    quint32 crc = 0;
};

// Compresses a file into one raw deflate stream (level 9) on up to six
// cores: the input is cut into 2 MiB chunks, each compressed on its own
// (libdeflate; incompressible runs stored) and ended on a byte boundary
// without a final block, so the pieces join into one stream that ends with
// an empty final block. progress runs on the calling thread between rounds.
// Throws UserError on read or write failures.
DeflateResult deflateFileParallel(const QString& input, const QString& output,
                                  const std::function<void(double)>& progress);
// The same into a file already open for writing.
DeflateResult deflateFileParallel(const QString& input, int outputFd, const std::function<void(double)>& progress);
// Fills data with the next size bytes, fewer only at the end; throws on failure.
using DeflateInput = std::function<size_t(unsigned char* data, size_t size)>;
// The same from bytes as they come (a file still being written); progress
// is measured against expectedSize.
DeflateResult deflateParallel(const DeflateInput& read, quint64 expectedSize, int outputFd,
                              const std::function<void(double)>& progress);
