// The input walk: turns the INPUT arguments into the list of entries to
// store, in archive order, and refuses every input that cannot be stored
// before anything is written.
//
// A folder is listed before its contents, which follow in byte order of
// their names.  Symbolic links are kept as links (their target must stay
// inside the packed tree), or followed when asked.  Paths are kept as
// given, relative to the folder they are read from (the current one, or the
// one -C chose), with "./" and trailing '/' dropped.  Paths that an
// --exclude pattern selects are left out, folders with everything in them.
// Every input that cannot be stored is named, not only the first.
#pragma once

#include "common/format/archive_format.h"
#include "common/format/part_block.h"

#include <cstdint>
#include <ctime>
#include <functional>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace packer {

// A file is stored in one entry, or as parts when it is too large for one
// (common/format/part_block.h); no file may pass this.
inline constexpr uint64_t max_file_size = max_file_total;

// One INPUT argument and the folder it is read from.
struct Input {
    std::string folder; // "" for the current folder, else the folder of -C
    std::string path;   // the argument as given
};

struct Source {
    std::string disk_path;   // the path to read, '/' separated
    std::string path;        // the path as stored, '/' separated (shown, and matched by --text)
    std::string stored_path; // the path as stored, '\' separated
    bool is_directory = false;
    bool is_link = false;    // a symbolic link, stored with its target as data
    std::string link_target; // links: the target as read from the link
    bool read_only = false;  // no write permission bit at all
    uint16_t mode = 0;       // permission bits, st_mode & 07777
    time_t modified = 0;     // modification time, seconds since 1970
    long modified_nanoseconds = 0; // and the nanoseconds of that second
    uint64_t size = 0;       // bytes (files; links: the target's length)
};

// A file's identity on its file system.
struct FileId {
    dev_t device = 0;
    ino_t inode = 0;
    bool operator==(const FileId&) const = default;
};

struct WalkSettings {
    bool follow_links = false;                     // store what links point to
    std::optional<FileId> excluded;                // the output: packing it is refused
    std::vector<std::string> exclude_patterns;     // paths they select are left out
};

// The entries for `inputs`, in order; throws PackError naming every input
// that cannot be stored.  Later repeats of a stored path are passed over.
std::vector<Source> walk_inputs(const std::vector<Input>& inputs, const WalkSettings& settings);

// Whether an --exclude pattern leaves out the relative '/' path: a pattern
// that selects the path (matches it, or a folder it lies in) or that
// matches the name of the path or of a folder on it.
bool is_excluded(const std::string& path, const std::vector<std::string>& patterns);

// An INPUT argument as a relative '/' path without "." parts, or "." for
// the current folder itself; throws PackError for absolute and ".." paths.
std::string normalise_input(const std::string& input);

// The stored form of a relative '/' path; throws PackError when the
// self-extractor could not take it back as the same path.
std::string stored_path_of(const std::string& relative_path);

} // namespace packer
