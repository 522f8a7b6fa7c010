// The group block: an extended header of a file header that starts a group
// of entries packed as one stream.  Each entry keeps its own header, CRC-32
// and data, but its data may refer back to what the entries of its group
// before it left in the decoder's work buffer, and so an entry of a group
// comes out right only when every entry of the group before it has been
// decoded, in order.  The block stands on the group's first entry and
// counts the group's entries, that entry included; the entries that follow
// it carry none.  An entry outside every group depends on none before it.
//
// Its layout is listed with every block's in archive_format.h: the tag
// "SG", version 1, a flags byte and the number of entries.
//
// The data is at least 8 bytes; bytes past 8 are ignored (room for later
// fields of version 1).  The CRC-32 behind the data covers the whole data.
// A block is valid when the tag, the version, the size and the CRC are
// right and the count is at least 1.  The flag bits are 0 in version 1 and
// passed over by readers: what changes how a group reads comes with a word
// of its own in the needs block.  Only the first valid block of a file
// header counts; main headers carry none.  A group block that breaks
// these rules is damage: which entries depend on which can no longer be
// told.
//
// An archive with a group of two or more entries names the needs word
// "solid" (needs_block.h), so that a module of before, which would pass
// entries over by skipping their data, reads nothing of it but to list it.
// A reader that extracts every entry in order needs nothing of this.
//
// This header is shared by the module, the packer and the tests: plain
// constants and one rule, nothing from a library.
#pragma once

#include <cstdint>

// Layout.
inline constexpr uint8_t group_tag_first = 'S';
inline constexpr uint8_t group_tag_second = 'G';
inline constexpr uint8_t group_block_version = 1;
inline constexpr unsigned group_version_offset = 2;
inline constexpr unsigned group_flags_offset = 3;
inline constexpr unsigned group_count_offset = 4;
inline constexpr unsigned group_block_size = 8; // the fields of version 1
static_assert(group_count_offset + 4 == group_block_size);

// The needs word of an archive with a group of two or more entries.
inline constexpr char solid_need_word[] = "solid";

// The count of a group block's `data` (at least group_block_size bytes).
inline uint32_t group_entry_count(const uint8_t* data)
{
    const uint8_t* count = data + group_count_offset;
    return count[0] | uint32_t{count[1]} << 8 | uint32_t{count[2]} << 16 | uint32_t{count[3]} << 24;
}

// The rule, the same for the packer and the module: true when the `size`
// bytes of `data` are a valid group block (the CRC is checked apart).
inline bool group_block_valid(const uint8_t* data, unsigned size)
{
    return size >= group_block_size && data[0] == group_tag_first && data[1] == group_tag_second &&
           data[group_version_offset] == group_block_version && group_entry_count(data) >= 1;
}
