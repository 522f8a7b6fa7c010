// Shared fixture of the extraction and output-rule suites: an archive built
// entry by entry, made into a self-extractor in a fresh folder and run
// there, and the file facts the suites check (contents, mode bits, times).
#pragma once

#include "common/format/archive_format.h"
#include "common/format/packed_date.h"
#include "pack/writer/block_writer.h"
#include "tests/support/sfx.h"

#include <gtest/gtest.h>

#include <ctime>
#include <random>
#include <unordered_map>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace extract_test {

inline const uint32_t archive_date = pack_date_time(2024, 3, 9, 14, 7, 22);
inline const uint32_t entry_date = pack_date_time(2021, 6, 15, 10, 20, 30);

inline constexpr uint8_t other_host = host_unix;

// The local time a packed date-time stands for.
inline time_t local_time(uint32_t packed)
{
    DateTimeFields fields = unpack_date_time(packed);
    struct tm t = {};
    t.tm_year = static_cast<int>(fields.year) - 1900;
    t.tm_mon = static_cast<int>(fields.month) - 1;
    t.tm_mday = static_cast<int>(fields.day);
    t.tm_hour = static_cast<int>(fields.hours);
    t.tm_min = static_cast<int>(fields.minutes);
    t.tm_sec = static_cast<int>(fields.seconds);
    t.tm_isdst = -1;
    return mktime(&t);
}

inline struct stat status_of(const std::string& path)
{
    struct stat status = {};
    EXPECT_EQ(stat(path.c_str(), &status), 0) << path;
    return status;
}

inline mode_t mode_bits(const std::string& path) { return status_of(path).st_mode & 07777; }
inline time_t modified(const std::string& path) { return status_of(path).st_mtim.tv_sec; }

inline bool is_directory(const std::string& path)
{
    struct stat status;
    return stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

// Modes of new files and folders under the current umask.
inline mode_t current_umask()
{
    mode_t mask = umask(0);
    umask(mask);
    return mask;
}
inline mode_t new_file_mode() { return 0666 & ~current_umask(); }
inline mode_t new_dir_mode() { return 0777 & ~current_umask(); }

// Deterministic bytes that do not compress.
inline std::vector<uint8_t> random_bytes(size_t size, unsigned seed)
{
    std::mt19937 generator(seed);
    std::vector<uint8_t> bytes(size);
    for (uint8_t& byte : bytes)
        byte = static_cast<uint8_t>(generator());
    return bytes;
}

// A file header for `path` with the entry date.
inline writer::Header entry(const std::string& path) { return sfx::file_header(path, entry_date); }

// Compressed data of `content` in the block format: a greedy parse that
// takes the longest match at the last place its first three bytes were
// seen, in blocks of at most 65,536 symbols.
inline std::vector<uint8_t> compressed_data(const std::vector<uint8_t>& content)
{
    std::vector<writer::BlockSpec> blocks(1);
    std::unordered_map<uint32_t, size_t> last_seen;
    for (size_t i = 0; i < content.size();) {
        writer::Symbol symbol = writer::Symbol::literal(content[i]);
        size_t length = 1;
        if (i + min_match_length <= content.size()) {
            uint32_t key = content[i] | content[i + 1] << 8 | content[i + 2] << 16;
            auto found = last_seen.find(key);
            if (found != last_seen.end() && i - found->second <= window_size) {
                size_t from = found->second, n = 0;
                while (n < max_match_length && i + n < content.size() &&
                       content[from + n] == content[i + n])
                    n++;
                symbol = writer::Symbol::match(static_cast<unsigned>(n),
                                             static_cast<unsigned>(i - from - 1));
                length = n;
            }
            last_seen[key] = i;
        }
        if (blocks.back().symbols.size() == max_block_symbols)
            blocks.emplace_back();
        blocks.back().symbols.push_back(symbol);
        i += length;
    }
    return writer::write_blocks(blocks);
}

// Adds an entry of `content` compressed (method 1), garbled when a password
// is given.
inline void add_compressed(writer::ArchiveWriter& archive, writer::Header header,
                           const std::vector<uint8_t>& content, std::string_view password = {})
{
    std::vector<uint8_t> data = compressed_data(content);
    header.method = 1;
    if (!password.empty()) {
        writer::garble(data, password, header.garble_modifier);
        header.flags |= flag_garbled;
    }
    archive.entry(header, data, std::span<const uint8_t>(content));
}

// One self-extractor in a fresh folder; runs happen in that folder.
class Sfx {
public:
    explicit Sfx(const writer::ArchiveWriter& archive, const std::string& name = "setup")
        : exe_(sfx::make_sfx(dir_, name, archive))
    {
    }

    sfx::RunResult run(const std::vector<std::string>& arguments, const std::string& input = "",
                       sfx::RunOptions options = {}) const
    {
        options.input = input;
        return sfx::run(exe_, arguments, options);
    }

    // What every run prints before the first entry (the archives have no
    // comment).
    std::string start() const { return sfx::archive_start(exe_, archive_date); }

    std::string operator/(const std::string& name) const { return dir_ / name; }
    const std::string& folder() const { return dir_.path(); }
    const std::string& exe() const { return exe_; }

private:
    sfx::TempDir dir_;
    std::string exe_;
};

// An archive with the main header, to which entries are added.
inline writer::ArchiveWriter new_archive()
{
    writer::ArchiveWriter archive;
    archive.main_header(sfx::main_header("", archive_date));
    return archive;
}

// The archive of one stored entry.
inline writer::ArchiveWriter one_stored(const writer::Header& header, const std::string& content)
{
    writer::ArchiveWriter archive = new_archive();
    archive.stored_entry(header, sfx::bytes_of(content));
    archive.end();
    return archive;
}

// The totals line of extraction and testing.
inline std::string files_line(int count)
{
    char line[32];
    snprintf(line, sizeof line, " %5d file(s)\n", count);
    return line;
}

// The end of a run with counted errors.
inline std::string errors_line(int count)
{
    char line[32];
    snprintf(line, sizeof line, "\nFound %5d error(s)!\n", count);
    return line;
}

} // namespace extract_test
