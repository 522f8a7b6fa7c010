// Benchmark driver: compresses one file, or every file of a folder one by
// one as the packer stores them, with the library's compressor, and prints
// the compressed size and the time taken.
//
//   compress_driver file METHOD INPUT [OUTPUT]   -> "SIZE SECONDS"
//   compress_driver folder METHOD DIR            -> "SIZE SECONDS FILES DIRS"
//
// For a folder, SIZE counts what the archive would hold: for every entry a
// file header (ENTRY_HEADER_BASE bytes plus the stored path) and its data,
// compressed or, where that does not help, stored; plus the main header and
// the end marker.  Files are compressed in parallel, one thread each.
#include "pack/compressor/compress.h"
#include "common/format/archive_format.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

namespace {

// A file header: signature and size (4), fixed fields, path and its NUL,
// an empty comment (1), header CRC, end of extended headers (2).
constexpr size_t entry_header_base = 4 + basic_fixed_fields + 1 + 1 + header_crc_size + 2;
constexpr size_t archive_frame = entry_header_base + 16 + 4; // main header with a short name, end marker

std::vector<uint8_t> read_file(const std::filesystem::path& path)
{
    std::vector<uint8_t> bytes;
    if (FILE* f = std::fopen(path.c_str(), "rb")) {
        uint8_t buffer[1 << 16];
        for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, f)) > 0;)
            bytes.insert(bytes.end(), buffer, buffer + n);
        std::fclose(f);
    }
    return bytes;
}

double seconds_since(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

int run_file(int method, const char* input, const char* output)
{
    std::vector<uint8_t> data = read_file(input);
    auto start = std::chrono::steady_clock::now();
    auto packed = compressor::compress(data, method);
    double elapsed = seconds_since(start);
    if (!packed) {
        std::fprintf(stderr, "compression failed\n");
        return 1;
    }
    if (output) {
        std::ofstream out(output, std::ios::binary);
        out.write(reinterpret_cast<const char*>(packed->data()), static_cast<std::streamsize>(packed->size()));
    }
    std::printf("%zu %.3f\n", packed->size(), elapsed);
    return 0;
}

int run_folder(int method, const char* dir)
{
    std::vector<std::filesystem::path> files, dirs;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(dir)) {
        if (entry.is_directory())
            dirs.push_back(entry.path());
        else if (entry.is_regular_file())
            files.push_back(entry.path());
    }
    std::sort(files.begin(), files.end());
    std::vector<size_t> sizes(files.size());
    std::atomic<size_t> next{0};
    auto start = std::chrono::steady_clock::now();
    auto work = [&] {
        for (size_t i; (i = next.fetch_add(1)) < files.size();) {
            std::vector<uint8_t> data = read_file(files[i]);
            auto packed = compressor::compress(data, method, 1);
            size_t stored = data.size();
            sizes[i] = packed && compressor::compression_helps(packed->size(), stored) ? packed->size() : stored;
        }
    };
    std::vector<std::thread> pool;
    for (unsigned t = 1; t < std::max(1u, std::thread::hardware_concurrency()); ++t)
        pool.emplace_back(work);
    work();
    for (auto& t : pool)
        t.join();
    double elapsed = seconds_since(start);
    size_t total = archive_frame;
    const std::filesystem::path base = std::filesystem::path(dir).parent_path();
    for (size_t i = 0; i < files.size(); ++i)
        total += entry_header_base + std::filesystem::relative(files[i], base).string().size() + sizes[i];
    for (const auto& d : dirs)
        total += entry_header_base + std::filesystem::relative(d, base).string().size();
    total += entry_header_base + std::filesystem::relative(dir, base).string().size(); // the folder itself
    std::printf("%zu %.3f %zu %zu\n", total, elapsed, files.size(), dirs.size() + 1);
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc >= 4 && std::string(argv[1]) == "file")
        return run_file(std::atoi(argv[2]), argv[3], argc > 4 ? argv[4] : nullptr);
    if (argc == 4 && std::string(argv[1]) == "folder")
        return run_folder(std::atoi(argv[2]), argv[3]);
    std::fprintf(stderr, "usage: compress_driver file METHOD INPUT [OUTPUT] | folder METHOD DIR\n");
    return 2;
}
