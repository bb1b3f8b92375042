// tormalin-bench-seal ARCHIVE SOURCE PASSWORD: the archive exactly as the
// internet backup makes it (parallel deflate 9, AES-256), for the benchmarks
// that start from a stored archive.
#include "adapters/zip/LibzipArchiver.h"

#include <QString>
#include <cstdio>
#include <exception>

int main(int argc, char** argv)
{
    if (argc != 4) {
        std::fprintf(stderr, "usage: tormalin-bench-seal ARCHIVE SOURCE PASSWORD\n");
        return 2;
    }
    try {
        LibzipArchiver().archive(QString::fromLocal8Bit(argv[1]), QString::fromLocal8Bit(argv[2]),
                                 QString::fromLocal8Bit(argv[3]));
        return 0;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
}
