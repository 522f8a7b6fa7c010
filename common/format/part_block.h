// The part block: an extended header of a file header that makes the entry
// one part of a file too large for one entry.  Such a file is stored as a
// run of consecutive entries with the same stored path, each holding the
// next part_size bytes of the file (the last one the rest), each with its
// own method, CRC-32 and data; every part carries this block, only the
// first carries the Unix block.  A reader that knows nothing of the block
// sees ordinary entries (and would keep only the last part); an archive
// that holds parts names the word "parts" in its needs block.
//
//   offset  width  field
//   0       2      tag "UP"
//   2       1      version, 1
//   3       4      part number, 1 to the number of parts
//   7       4      number of parts, at least 2
//   11      8      offset of the part's first byte in the file
//   19      8      the file's total size
//   27      8      bytes of the file that are data rather than holes (whole
//                  aligned blocks of hole_block_size zeros count as holes)
//   35      …      ignored (room for later fields of version 1)
//
// A block is valid when the tag, the version and the size are right, the
// numbers are in order, the data bytes do not pass the total and the part
// ends inside the file: before its end for every part but the last, at it
// for the last.  A damaged block (invalid, or its CRC wrong) is damage to
// the archive.  The parts of one file follow each other with no other
// entry between them, numbered from 1, each starting where the one before
// ended, with the same path, number of parts, total and data bytes.
//
// This header is shared by the module, the packer and the tests.
#pragma once

#include <cstdint>

// Layout.
inline constexpr uint8_t part_tag_first = 'U';
inline constexpr uint8_t part_tag_second = 'P';
inline constexpr uint8_t part_block_version = 1;
inline constexpr unsigned part_version_offset = 2;
inline constexpr unsigned part_number_offset = 3;
inline constexpr unsigned part_count_offset = 7;
inline constexpr unsigned part_offset_offset = 11;
inline constexpr unsigned part_total_offset = 19;
inline constexpr unsigned part_data_offset = 27;
inline constexpr unsigned part_block_size = 35; // the fields of version 1
static_assert(part_data_offset + 8 == part_block_size);

// The packer stores every file of part_threshold bytes or more as parts of
// part_size bytes: then no entry passes max_entry_size, and the boundaries
// do not depend on anything but the file's size.
inline constexpr uint64_t part_size = uint64_t{1} << 30;
inline constexpr uint64_t part_threshold = uint64_t{1} << 31;

// The largest file a reader takes: its total and offsets fit a signed
// 64-bit number with room to spare.
inline constexpr uint64_t max_file_total = (uint64_t{1} << 62) - 1;

// The needs block's word for archives that hold parts.
inline constexpr char parts_need[] = "parts";

// Zeros that count as a hole: a whole block of this size at a multiple of
// it in the file.
inline constexpr unsigned hole_block_size = 4096;
