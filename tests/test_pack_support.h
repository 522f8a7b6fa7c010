// Support for the packer's suites: running the built vadido-pack, making
// input trees with chosen contents, dates and permissions, taking a tree's
// snapshot to compare it with what a self-extractor gives back, and reading
// the archive bytes that the packer wrote.
#pragma once

#include "common/format/archive_format.h"
#include "common/format/trailer_format.h"
#include "tests/support/sfx.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <fcntl.h>
#include <filesystem>
#include <map>
#include <random>
#include <sodium.h>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace pack_test {

inline std::string packer_path()
{
    return std::string(VADIDO_BINARY_DIR) + "/pack/vadido-pack";
}

// The environment every packer and self-extractor run gets: a fixed time
// zone (so that dates can be predicted) and no fixed archive date.
inline std::vector<std::string> base_environment()
{
    return {"TZ=UTC0", "SOURCE_DATE_EPOCH="};
}

// Runs vadido-pack in `cwd`.
inline sfx::RunResult run_packer(const std::string& cwd, const std::vector<std::string>& arguments,
                                 std::vector<std::string> environment = base_environment(),
                                 const std::string& input = {})
{
    sfx::RunOptions options;
    options.cwd = cwd;
    options.environment = std::move(environment);
    options.input = input;
    return sfx::run(packer_path(), arguments, options);
}

// Runs a self-extractor in `cwd`.
inline sfx::RunResult run_sfx(const std::string& program, const std::string& cwd,
                              const std::vector<std::string>& arguments,
                              std::vector<std::string> environment = base_environment())
{
    sfx::RunOptions options;
    options.cwd = cwd;
    options.environment = std::move(environment);
    return sfx::run(program, arguments, options);
}

// Deterministic contents.
inline std::string random_bytes(size_t size, unsigned seed)
{
    std::mt19937 generator(seed);
    std::string bytes(size, '\0');
    for (char& byte : bytes)
        byte = static_cast<char>(generator() & 0xFF);
    return bytes;
}

inline std::string repeated(const std::string& unit, size_t size)
{
    std::string text;
    while (text.size() < size)
        text += unit;
    text.resize(size);
    return text;
}

inline void set_mtime(const std::string& path, time_t seconds)
{
    struct timespec times[2] = {{seconds, 0}, {seconds, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0) << path;
}

// Writes a file (making its folders) with a modification time and mode.
inline void make_file(const std::string& path, const std::string& content, time_t mtime = 1700000000,
                      mode_t mode = 0644)
{
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    sfx::write_file(path, content);
    chmod(path.c_str(), mode);
    set_mtime(path, mtime);
}

// One path of a tree, as a snapshot sees it (links are not followed).
struct Node {
    char kind = '?';        // 'f' file, 'd' folder, 'l' link
    std::string content;    // files: the bytes; links: the target
    time_t mtime = 0;       // files only
    bool read_only = false; // files only: no write permission bit
    bool operator==(const Node&) const = default;
};

inline std::ostream& operator<<(std::ostream& out, const Node& node)
{
    return out << node.kind << " " << node.content.size() << " bytes, mtime " << node.mtime
               << (node.read_only ? ", read-only" : "");
}

using Snapshot = std::map<std::string, Node>;

// Every path below `root`, relative to it.
inline Snapshot snapshot(const std::string& root)
{
    Snapshot result;
    for (const auto& item : std::filesystem::recursive_directory_iterator(root)) {
        std::string path = item.path().string();
        struct stat status;
        lstat(path.c_str(), &status);
        Node node;
        if (S_ISLNK(status.st_mode)) {
            node.kind = 'l';
            node.content = std::filesystem::read_symlink(item.path()).string();
        } else if (S_ISDIR(status.st_mode)) {
            node.kind = 'd';
        } else {
            node.kind = 'f';
            node.content = sfx::read_file(path);
            node.mtime = status.st_mtim.tv_sec;
            node.read_only = (status.st_mode & 0222) == 0;
        }
        // lexically: relative() would follow a link to its target's name
        result[item.path().lexically_relative(root).string()] = node;
    }
    return result;
}

// The names in a folder.
inline std::vector<std::string> names_in(const std::string& folder)
{
    std::vector<std::string> names;
    for (const auto& item : std::filesystem::directory_iterator(folder))
        names.push_back(item.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// One header frame of an archive, read back.
struct ParsedHeader {
    uint8_t fixed_size = 0, archiver_version = 0, host_os = 0, flags = 0, method = 0,
            file_type = 0, garble_modifier = 0;
    uint32_t date_time = 0, compressed_size = 0, original_size = 0, file_crc = 0;
    uint16_t name_position = 0, file_attributes = 0;
    std::string stored_path, comment;
    std::vector<std::string> extended; // the extended headers' data, CRCs checked
    std::string data; // the entry data as stored
};

struct ParsedArchive {
    ParsedHeader main;
    std::vector<ParsedHeader> entries;
    std::string trailer; // the bytes behind the end marker: the digest trailer, or none
};

inline uint32_t little_endian(const std::string& bytes, size_t offset, unsigned width)
{
    uint32_t value = 0;
    for (unsigned i = width; i-- > 0;)
        value = (value << 8) | static_cast<uint8_t>(bytes.at(offset + i));
    return value;
}

// The bytes from `start` to the end of `bytes` are one unsigned trailer
// that holds the BLAKE2b-512 (libsodium's) of the bytes in front of it.
inline void expect_digest_trailer(const std::string& bytes, size_t start)
{
    std::string trailer = bytes.substr(start);
    ASSERT_EQ(trailer.size(), trailer_unsigned_size) << "bytes behind the end marker";
    size_t footer = trailer.size() - trailer_footer_size;
    EXPECT_EQ(trailer.substr(footer + footer_magic_offset), "VADIDOTR");
    EXPECT_EQ(little_endian(trailer, footer + footer_size_offset, 4), trailer.size());
    EXPECT_EQ(little_endian(trailer, footer + footer_version_offset, 2), trailer_version);
    EXPECT_EQ(little_endian(trailer, footer + footer_crc_offset, 4),
              writer::crc32(writer::as_bytes(trailer.substr(0, footer + footer_crc_offset))));
    EXPECT_EQ(trailer.substr(0, trailer_digest_offset), std::string("\0\x01\0\0", 4));
    unsigned char digest[trailer_digest_size];
    crypto_generichash(digest, sizeof digest, reinterpret_cast<const unsigned char*>(bytes.data()), start,
                       nullptr, 0);
    EXPECT_EQ(trailer.substr(trailer_digest_offset, trailer_digest_size),
              std::string(reinterpret_cast<const char*>(digest), sizeof digest))
        << "the trailer's digest is not that of the bytes in front";
}

// Reads the archive that starts at `offset` of `bytes`, checking the frame
// and every header CRC as it goes (failures are test failures).
inline ParsedArchive parse_archive(const std::string& bytes, size_t offset = 0)
{
    ParsedArchive archive;
    for (bool main = true;; main = false) {
        EXPECT_EQ(little_endian(bytes, offset, 2), header_signature) << "no header at " << offset;
        unsigned size = little_endian(bytes, offset + 2, 2);
        offset += 4;
        if (size == 0) {
            archive.trailer = bytes.substr(offset);
            if (!archive.trailer.empty())
                expect_digest_trailer(bytes, offset);
            bool flagged = (archive.main.flags & flag_secured) != 0;
            EXPECT_EQ(flagged, !archive.trailer.empty()) << "the main header's flag and the trailer disagree";
            return archive;
        }
        EXPECT_LE(size, max_basic_header_size);
        std::string basic = bytes.substr(offset, size);
        EXPECT_EQ(little_endian(bytes, offset + size, 4), writer::crc32(writer::as_bytes(basic)));
        offset += size + 4;
        ParsedHeader h;
        while (unsigned extended_size = little_endian(bytes, offset, 2)) {
            std::string extended = bytes.substr(offset + 2, extended_size);
            EXPECT_EQ(little_endian(bytes, offset + 2 + extended_size, 4),
                      writer::crc32(writer::as_bytes(extended)));
            h.extended.push_back(extended);
            offset += 2 + extended_size + 4;
        }
        offset += 2;
        h.fixed_size = static_cast<uint8_t>(basic[0]);
        h.archiver_version = static_cast<uint8_t>(basic[1]);
        h.host_os = static_cast<uint8_t>(basic[3]);
        h.flags = static_cast<uint8_t>(basic[4]);
        h.method = static_cast<uint8_t>(basic[5]);
        h.file_type = static_cast<uint8_t>(basic[6]);
        h.garble_modifier = static_cast<uint8_t>(basic[7]);
        h.date_time = little_endian(basic, 8, 4);
        h.compressed_size = little_endian(basic, 12, 4);
        h.original_size = little_endian(basic, 16, 4);
        h.file_crc = little_endian(basic, 20, 4);
        h.name_position = static_cast<uint16_t>(little_endian(basic, 24, 2));
        h.file_attributes = static_cast<uint16_t>(little_endian(basic, 26, 2));
        h.stored_path = std::string(basic.c_str() + h.fixed_size);
        h.comment = std::string(basic.c_str() + h.fixed_size + h.stored_path.size() + 1);
        if (main) {
            archive.main = h;
            continue;
        }
        h.data = bytes.substr(offset, h.compressed_size);
        offset += h.compressed_size;
        archive.entries.push_back(h);
    }
}

// The stored paths of an archive's entries, in order.
inline std::vector<std::string> stored_paths(const ParsedArchive& archive)
{
    std::vector<std::string> paths;
    for (const ParsedHeader& entry : archive.entries)
        paths.push_back(entry.stored_path);
    return paths;
}

// The archive behind the module in a self-extractor.
inline ParsedArchive parse_self_extractor(const std::string& path)
{
    std::string bytes = sfx::read_file(path);
    std::string module = sfx::read_file(sfx::module_path());
    EXPECT_EQ(bytes.substr(0, module.size()), module) << "the module is not in front";
    return parse_archive(bytes, module.size());
}

} // namespace pack_test
