// The units the pipeline makes: an entry alone, or a group of entries
// packed as one stream.  Which groups a packing makes depends on its method:
//
// Solid packing, for methods 1 to 3 when a folder is packed: consecutive
// entries packed as one stream, a group at a
// time.  Each group's entries are made in order by one worker, which keeps
// the decoder's work buffer exactly as the decoder leaves it after each
// entry (a stored copy passes through it as a compressed entry's bytes
// do), so that the next entry's matches may reach into it from its first
// byte on: only into what the group's entries before it wrote, since a
// group may be read on its own (a run that begins at another group knows
// nothing of what the buffer held before).  The group's first entry
// carries the group block (common/format/group_block.h).
// Groups are made from the list of sources alone, in order: regular files
// read whole and folders join the group under way while its files' bytes
// stay within the group size; a link, a file streamed for its size and a
// file of 2 GiB or more stand alone.
//
// Method 14's groups share one LZMA2 stream (see lzma2_groups.h), whether
// or not a folder is packed.
//
// Either way the units are made from the list of sources alone, before
// anything is read, so the groups, and so the archive, are the same
// whatever the number of threads.
#pragma once

#include "pack/packer/entries.h"
#include "pack/packer/walk.h"

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace packer {

// The default bound on the file bytes of one group (--solid-size).
inline constexpr uint64_t default_solid_size = 1u << 20;

// What a unit is made as.
enum class UnitKind : uint8_t {
    single,      // one entry alone
    solid_group, // methods 1 to 3: two or more entries through one work buffer
    lzma2_group, // method 14: two or more files sharing one LZMA2 stream
};

// A run of sources made as one: a group of two or more entries, or a
// single entry.
struct Unit {
    size_t first = 0;                 // index of its first source
    size_t count = 1;                 // sources in it
    UnitKind kind = UnitKind::single;
    uint32_t dictionary = 0;          // method 14: the dictionary of its stream (0 for none)
};

// The units of `sources` for `settings.method`: method 14's groups and
// single entries; for methods 1 to 3 groups of at most `solid_size` file
// bytes (a larger file alone) unless `solid_size` is 0; else one unit per
// source.
std::vector<Unit> units_of(const std::vector<Source>& sources, const EntrySettings& settings,
                           uint64_t solid_size);

// True when a unit is a group of two or more entries, of either kind.
bool has_group(const std::vector<Unit>& units);

// The largest dictionary method 14's units may take (whether or not their
// streams end up stored); none without one.
std::optional<uint32_t> largest_dictionary(const std::vector<Unit>& units);

// The entries of a solid group of sources, in order; the first carries
// the group block.  Throws PackError as prepare_entry does.
std::vector<PreparedEntry> prepare_solid_group(std::span<const Source> members, const EntrySettings& settings);

} // namespace packer
