// The Unix block: an extended header of a file header that keeps what this
// system knows of a file beyond the fixed fields — its kind, its permission
// bits and its exact modification time.  Readers that know nothing of it
// pass it over like every extended header.
//
// Its layout is listed with every block's in archive_format.h: the tag
// "UX", version 1, the kind, the permission bits and the time in seconds
// and nanoseconds.
//
// The data is at least 18 bytes; bytes past 18 are ignored (room for later
// fields of version 1).  The CRC-32 behind the data covers the whole data.
// A block is valid when the tag, the version, the size, the CRC and the
// nanoseconds are right and its kind agrees with the header's file type:
// a directory only with file type 3, a file or a link only with file type
// 0 or 1.  Only the first valid block of a file header counts; main
// headers carry none.
//
// A symbolic link is an entry of kind 2 whose data (stored or compressed
// like a file's) is the link's target: 1 to 1,023 bytes, no NUL.  A reader
// that knows nothing of the block extracts it as a small file holding the
// target's text.
//
// This header is shared by the module, the packer and the tests: plain
// constants and one rule, nothing from a library.
#pragma once

#include <cstddef>
#include <cstdint>

// Layout.
inline constexpr uint8_t unix_tag_first = 'U';
inline constexpr uint8_t unix_tag_second = 'X';
inline constexpr uint8_t unix_block_version = 1;
inline constexpr unsigned unix_tag_offset = 0;
inline constexpr unsigned unix_version_offset = 2;
inline constexpr unsigned unix_kind_offset = 3;
inline constexpr unsigned unix_mode_offset = 4;
inline constexpr unsigned unix_seconds_offset = 6;
inline constexpr unsigned unix_nanoseconds_offset = 14;
inline constexpr unsigned unix_block_size = 18; // the fields of version 1
static_assert(unix_nanoseconds_offset + 4 == unix_block_size);

// Kinds.
inline constexpr uint8_t unix_kind_file = 0;
inline constexpr uint8_t unix_kind_directory = 1;
inline constexpr uint8_t unix_kind_link = 2;

// Values.
inline constexpr uint16_t unix_mode_mask = 07777;
inline constexpr uint32_t unix_nanoseconds_limit = 1000000000; // first value out of range

// A link's target: 1 to 1,023 bytes, so that it fits a 1,024-byte buffer
// with its terminator.
inline constexpr unsigned link_target_limit = 1023;
inline constexpr unsigned link_buffer_size = link_target_limit + 1;

// The folders above a link at the stored path `path` ('/' separators)
// inside the tree: the real folder names before its last component, so
// that empty and "." components ("a//b", "./b", "a/./b") add none.  A ".."
// anywhere, or a last component that is no name, leaves nothing known
// above the link: 0.  The packer, the module and vadido-unpack all count
// with this.
inline unsigned link_folders_above(const char* path)
{
    unsigned names = 0;
    for (const char* start = path;; start++) {
        const char* end = start;
        while (*end != '\0' && *end != '/')
            end++;
        size_t length = static_cast<size_t>(end - start);
        bool dot = length == 1 && start[0] == '.';
        bool parent = length == 2 && start[0] == '.' && start[1] == '.';
        if (parent || (*end == '\0' && (length == 0 || dot)))
            return 0;
        if (*end == '\0')
            return names;
        names += length > 0 && !dot;
        start = end;
    }
}

// The rule for link targets, the same for the packer and the module: a
// target is safe when it is 1 to 1,023 bytes, holds no NUL, does not start
// at the root, and its ".." components all come first and climb no more
// than `folders_above`, the folders above the link inside the tree
// (link_folders_above; so
// "sub/x -> .." is safe, "sub/y -> x/../.." and "a/b -> ../../.." are not).
// Behind the first other component no ".." may come: what it would climb
// out of could itself be a link.
inline bool link_target_safe(const char* target, size_t length, unsigned folders_above)
{
    if (length == 0 || length > link_target_limit || target[0] == '/')
        return false;
    unsigned climbs = 0;
    bool descended = false; // a component other than ".." has been seen
    size_t start = 0;
    while (start <= length) {
        size_t end = start;
        while (end < length && target[end] != '/') {
            if (target[end] == '\0')
                return false;
            end++;
        }
        bool parent = end - start == 2 && target[start] == '.' && target[start + 1] == '.';
        if (parent && (descended || ++climbs > folders_above))
            return false;
        if (!parent && end > start)
            descended = true;
        start = end + 1;
    }
    return true;
}
