// The license blocks: extended headers of the main header that carry a
// text the user must accept before anything is extracted.  The text is
// split into consecutive parts, one per block, so that it may pass the
// 65,535 bytes one block holds; each part is numbered, so that a reader
// finds a part missing, doubled or out of order.  An archive with a
// license names the word "license" in its needs block: a reader that does
// not know the blocks would extract without asking.
//
// Its layout is listed with every block's in archive_format.h: the tag
// "LI", version 1, the part's number (0 first), the number of parts, then
// the part's bytes of the text.  The text, all parts together, is UTF-8 of
// 1 to 262,144 bytes; the packer refuses any other, and a reader shows it
// masked like every shown text all the same.
//
// The blocks stand one behind the other in the order of their parts (other
// blocks may stand between them).  A block that breaks these rules, whose
// CRC does not match, or a part missing once the main header is read, is
// damage: the archive cannot be read.  File headers carry none.
//
// This header is shared by the module, the packer and the tests: plain
// constants and one rule, nothing from a library.
#pragma once

#include <cstdint>

// Layout.
inline constexpr uint8_t license_tag_first = 'L';
inline constexpr uint8_t license_tag_second = 'I';
inline constexpr uint8_t license_block_version = 1;
inline constexpr unsigned license_version_offset = 2;
inline constexpr unsigned license_part_offset = 3;
inline constexpr unsigned license_count_offset = 4;
inline constexpr unsigned license_text_offset = 5;

// Limits.
inline constexpr unsigned license_text_limit = 256 * 1024;           // bytes of the whole text
inline constexpr unsigned license_block_largest = 65535;             // what a block's size holds
inline constexpr unsigned license_part_text_limit = license_block_largest - license_text_offset;
inline constexpr unsigned license_part_limit =                       // parts of the longest text
    (license_text_limit + license_part_text_limit - 1) / license_part_text_limit;
inline constexpr unsigned license_block_smallest = license_text_offset + 1; // one byte of text
static_assert(license_part_limit == 5);

// The word of the needs block that an archive with a license names.
inline constexpr char license_need[] = "license";

// The rule for the fields in front of the text, the same for the packer
// and the module: true when the block's first `size` bytes (at least
// license_text_offset) are those of a valid license block whose part is
// number `expected_part` of a text in `expected_count` parts (0: the first
// part, which sets the count).
inline bool license_fields_valid(const uint8_t* data, unsigned expected_part, unsigned expected_count)
{
    unsigned count = data[license_count_offset];
    return data[0] == license_tag_first && data[1] == license_tag_second &&
           data[license_version_offset] == license_block_version && count >= 1 && count <= license_part_limit &&
           data[license_part_offset] == expected_part && (expected_part == 0 || count == expected_count);
}
