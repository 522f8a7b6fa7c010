// The archive's layout: where it lies in the executable, the header frame,
// the basic header byte by byte, the codes of its fields, the limits the
// self-extractor reads under, and the CRC-32 that checks it.  The reader
// (src/archive/), the writer (pack/) and the tests take every number from here.
//
// All numbers are little-endian; all texts are 8-bit and NUL-terminated.
//
// Place in the executable: the archive begins with its main header, whose
// signature lies at or behind the end of the executable image and less
// than archive_scan_window bytes behind it.  Then, for each entry, a file
// header and its entry data; last, the end-of-archive marker.
//
// Header frame (main header, file headers, end marker):
//
//   offset  width  field
//   0       2      header_signature: the bytes 0x60, 0xEA
//   2       2      n, the size of the basic header; 0 marks the end of the
//                  archive (and nothing more follows); at most
//                  max_basic_header_size
//   4       n      basic header (below)
//   4 + n   4      CRC-32 of the n bytes of the basic header
//   8 + n          extended headers: blocks of a 2-byte size m > 0, m bytes
//                  of data and a 4-byte CRC-32 of them; a size of 0 ends
//                  the list
//
// Basic header (offsets from its first byte):
//
//   offset      width  field
//   0           1      fixed_size: offset of the stored path; the bytes from
//                      basic_fixed_fields up to fixed_size - 1 are not read
//   1           1      archiver_version
//   2           1      (not read)
//   3           1      host_os: host_* below
//   4           1      flags: flag_* below
//   5           1      method: 0 stored, 1..255 compressed (one decoder)
//   6           1      file_type: file_type_* below
//   7           1      garble_modifier (garble.h)
//   8           4      date_time, packed (packed_date.h)
//   12          4      compressed_size: bytes of entry data behind the header
//   16          4      original_size: bytes the entry decodes to (both
//                      EntrySize, at most max_entry_size: below)
//   20          4      file_crc: CRC-32 of the original bytes (main header
//                      with flag_secured: where the security envelope starts)
//   24          2      name_position: offset of the file name in the path
//   26          2      file_attributes: attribute_* below
//   fixed_size  var    stored path (main header: the archive name), NUL
//   behind it   var    comment (main header: the archive comment), NUL
//
// Entry data: compressed_size bytes right behind the file header's
// extended-header list; the next frame follows them.  The main header has
// none.
#pragma once

#include <cstdint>

// ---------------------------------------------------------------------------
// Frame and limits
// ---------------------------------------------------------------------------

inline constexpr uint16_t header_signature = 0xEA60;    // stored as 0x60, 0xEA
inline constexpr uint8_t header_signature_first = header_signature & 0xFF;
inline constexpr uint8_t header_signature_second = header_signature >> 8;
inline constexpr uint16_t max_basic_header_size = 2600; // larger is refused
inline constexpr unsigned basic_fixed_fields = 28;      // bytes of fixed fields
inline constexpr unsigned header_crc_size = 4;          // CRC-32 behind a basic header
                                                        // and behind an extended block
inline constexpr unsigned archive_scan_window = 30000;  // the main header starts
                                                        // this close behind the image

// Entry sizes (compressed_size and original_size): unsigned 32-bit fields
// that hold at most max_entry_size; a file header with a larger one is a
// bad header, so that every size a reader takes also fits a signed 32-bit
// number and no writer stores an entry of 2 GiB or more.
using EntrySize = uint32_t;
inline constexpr EntrySize max_entry_size = 0x7FFFFFFF; // 2^31 - 1

// The longest texts a reader keeps (longer ones are cut).
inline constexpr unsigned max_stored_path_length = 511;
inline constexpr unsigned max_comment_length = 2047;

static_assert(header_signature_first == 0x60 && header_signature_second == 0xEA);
// The fixed fields, the longest kept path and comment and their two
// terminators fit one basic header.
static_assert(basic_fixed_fields + max_stored_path_length + 1 + max_comment_length + 1 <=
              max_basic_header_size);

// ---------------------------------------------------------------------------
// Extended headers
// ---------------------------------------------------------------------------

// Blocks of the extended-header list are told apart by their tag, their
// first two data bytes (ASCII letters); a block of fewer than two bytes has
// none.  Readers pass over a block whose tag they do not know, or which
// stands where its kind may not.  Numbers are little-endian; each block's
// rules (what makes it valid, what a reader does with it) are in the
// header named with it.  The blocks the system defines:
//
//   "UX"  file headers: the Unix block (unix_block.h), at least 18 bytes
//         0   2  tag "UX"
//         2   1  version, 1
//         3   1  kind: 0 regular file, 1 directory, 2 symbolic link
//         4   2  permission bits, st_mode & 07777
//         6   8  modification time, seconds since 1970-01-01 00:00:00 UTC,
//                signed
//         14  4  nanoseconds of that time, 0 to 999,999,999
//         18  …  ignored (room for later fields of version 1)
//
//   "UR"  the main header: the run block (run_block.h), 6 to 2,048 bytes
//         0   2  tag "UR"
//         2   1  version, 1
//         3   1  flags: bit 0 temporary mode; the other bits 0
//         4   1  n, the number of words, 1 to 32
//         5   …  n words, each NUL-terminated; the first is the program
//
//   "UN"  the main header: the needs block (needs_block.h), 6 to 260 bytes
//         0   2  tag "UN"
//         2   1  version, 1
//         3   1  n, the number of words, 1 to 16
//         4   …  n words, each 1 to 15 characters of a-z, 0-9 and '-',
//                NUL-terminated
//
//   "SG"  file headers: the group block (group_block.h), at least 8 bytes,
//         on the first entry of a group of entries packed as one stream
//         0   2  tag "SG"
//         2   1  version, 1
//         3   1  flags, 0 (passed over by readers)
//         4   4  n, the entries of the group, this one included, at least 1
//         8   …  ignored (room for later fields of version 1)
//   "UL"  the main header: the dictionary block (dictionary_block.h), 7 to
//         64 bytes
//         0   2  tag "UL"
//         2   1  version, 1
//         3   4  the dictionary's size in bytes, 4,096 to 64 MiB
//         7   …  ignored (room for later fields of version 1)
//
//   "LI"  the main header: the license blocks (license_block.h), 6 to
//         65,535 bytes each
//         0   2  tag "LI"
//         2   1  version, 1
//         3   1  this part's number, 0 to n - 1, one block per part in order
//         4   1  n, the number of parts, 1 to 5
//         5   …  the part's bytes of the text (UTF-8, 262,144 bytes at most
//                in all)
//
// Every block but the needs block may be passed over by any reader; a
// reader that does not understand a word of the needs block must not read
// the archive but to list it.

inline constexpr unsigned block_tag_size = 2;

// ---------------------------------------------------------------------------
// Codes
// ---------------------------------------------------------------------------

// Host systems (host_os).  0 is the system the format was made on; a reader
// clears bit 7 of the names and comments of every other host, and of the
// bytes of its text entries, and gives its entries no attributes.
inline constexpr uint8_t host_native = 0; // listed as "MS-DOS"
inline constexpr uint8_t host_primos = 1;
inline constexpr uint8_t host_unix = 2;
inline constexpr uint8_t host_amiga = 3;
inline constexpr uint8_t host_mac_os = 4;

// Flags (flags); every other bit is ignored.
inline constexpr uint8_t flag_garbled = 0x01;     // the entry data is garbled
inline constexpr uint8_t flag_slash_paths = 0x10; // the path separates with '/'
inline constexpr uint8_t flag_secured = 0x40;     // main header only: secured

// File types (file_type).  Other values: an even one is written like a
// binary file, an odd one like a text file.
inline constexpr uint8_t file_type_binary = 0;
inline constexpr uint8_t file_type_text = 1;
inline constexpr uint8_t file_type_directory = 3;

// Methods (method).
inline constexpr uint8_t method_stored = 0; // every other value is compressed
// LZMA2: the entry's data is its piece of an LZMA2 stream, decoded with the
// dictionary that the main header's dictionary block names.  A reader that
// hands every method to the one classic decoder fails the entry's test; the
// needs word "lzma" keeps a VADIDO module of before from trying.
inline constexpr uint8_t method_lzma2 = 14;

// Attribute bits (file_attributes), as the host 0 system keeps them.
inline constexpr uint16_t attribute_read_only = 0x01;
inline constexpr uint16_t attribute_hidden = 0x02;
inline constexpr uint16_t attribute_system = 0x04;
inline constexpr uint16_t attribute_directory = 0x10;
inline constexpr uint16_t attribute_archive = 0x20;

// ---------------------------------------------------------------------------
// The built-in command line
// ---------------------------------------------------------------------------

// An archive comment whose first line starts with the marker carries the
// arguments a self-extractor takes when it is run without any: the rest of
// that line, words separated by blanks, of which a reader keeps the first
// max_builtin_command_length characters.
inline constexpr char builtin_command_marker[] = "))";
inline constexpr unsigned builtin_command_marker_length = sizeof builtin_command_marker - 1;
inline constexpr unsigned max_builtin_command_length = 80;

// ---------------------------------------------------------------------------
// CRC-32
// ---------------------------------------------------------------------------

// Every check is the standard CRC-32: the reflected polynomial below, a
// start value of all ones and the result complemented.
inline constexpr uint32_t crc_polynomial = 0xEDB88320u;
inline constexpr uint32_t crc_start_value = 0xFFFFFFFFu;

// Entry `byte` of the one-byte table: the byte shifted right eight times,
// each time XORed with the polynomial when the bit shifted out was 1.
constexpr uint32_t crc_table_entry(uint32_t byte)
{
    uint32_t value = byte;
    for (int bit = 0; bit < 8; bit++)
        value = (value & 1) ? (value >> 1) ^ crc_polynomial : value >> 1;
    return value;
}

static_assert(crc_table_entry(1) == 0x77073096u && crc_table_entry(255) == 0x2D02EF8Du);
