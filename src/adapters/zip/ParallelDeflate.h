#pragma once
#include <QString>
#include <functional>

struct DeflateResult {
    quint64 inputSize = 0;
    quint64 outputSize = 0;
    quint32 crc = 0;
};

// Compresses a file into one raw deflate stream (level 9) on every core:
// the input is cut into chunks, each compressed with the 32 KiB before it as
// its dictionary and ended on a byte boundary, so the pieces join into the
// stream a single compressor would give. progress runs on the calling thread
// between rounds. Throws UserError on read or write failures.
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
