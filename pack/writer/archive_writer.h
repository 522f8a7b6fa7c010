// The archive writer: builds ZEB archives byte for byte — main header, file
// headers with every field settable, extended headers, entry data, the end
// marker and the header CRCs.  It only builds bytes in memory; writing
// them to files is the caller's business.
#pragma once

#include "common/format/archive_format.h"
#include "common/format/packed_date.h" // pack_date_time, for the headers' dates

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace writer {

// CRC-32 of a byte range (the format's reflected polynomial), optionally
// continuing an earlier value.
uint32_t crc32(std::span<const uint8_t> data, uint32_t previous = 0);

// Garbles (or ungarbles: the rule is its own inverse) entry data in place,
// byte k with password[k mod length] (common/format/garble.h).  `position`
// is the index of data[0] in the entry data, for data garbled in pieces.
void garble(std::span<uint8_t> data, std::string_view password, uint8_t modifier, uint64_t position = 0);

// One header frame.  Fields left empty are computed from the others (sizes
// and CRC from the entry's data, name_position from the path's last '\').
struct Header {
    uint8_t fixed_size = 30;          // offset of the stored path
    uint8_t archiver_version = 11;
    uint8_t minimum_version = 1;      // byte 2, not read by the module
    uint8_t host_os = 0;
    uint8_t flags = 0;
    uint8_t method = 0;
    uint8_t file_type = 0;
    uint8_t garble_modifier = 0;
    uint32_t date_time = 0;
    std::optional<uint32_t> compressed_size;
    std::optional<uint32_t> original_size;
    std::optional<uint32_t> file_crc;
    std::optional<uint16_t> name_position;
    uint16_t file_attributes = attribute_archive;
    std::string stored_path;          // bytes as stored, without the NUL
    std::string comment;              // bytes as stored, without the NUL
    bool terminate_path = true;       // false: no NUL behind the path
    bool terminate_comment = true;    // false: no NUL behind the comment
    std::vector<std::vector<uint8_t>> extended_headers; // each gets a CRC
    std::optional<uint16_t> basic_header_size; // override the written size
    std::optional<uint32_t> header_crc;        // override the stored CRC
};

class ArchiveWriter {
public:
    // Writes the main header (sizes and CRC default to 0).
    void main_header(Header header);

    // Writes a file header and `data` behind it as the entry data, unchanged.
    // `original` (the original bytes) gives the defaults of original_size
    // and file_crc; without it they are taken from `data`.
    void entry(Header header, std::span<const uint8_t> data,
               std::optional<std::span<const uint8_t>> original = std::nullopt);

    // Writes a stored entry (method 0) of `content`, garbled when a password
    // is given (and the garbled flag set).
    void stored_entry(Header header, std::span<const uint8_t> content,
                      std::string_view password = {});

    // Writes the end-of-archive marker.
    void end();

    // Appends raw bytes (for damaged archives and junk before the archive).
    void raw(std::span<const uint8_t> bytes);

    // Offset in bytes() where the most recent header frame starts.
    size_t last_header_offset() const { return last_header_offset_; }

    const std::vector<uint8_t>& bytes() const { return bytes_; }
    std::vector<uint8_t>& bytes() { return bytes_; }

private:
    void frame(const Header& header, uint32_t compressed_size, uint32_t original_size,
               uint32_t file_crc);

    std::vector<uint8_t> bytes_;
    size_t last_header_offset_ = 0;
};

// The data of a Unix block (kind, permission bits, modification time), to
// be put among a header's extended headers.
std::vector<uint8_t> unix_block(uint8_t kind, uint16_t mode, int64_t seconds, uint32_t nanoseconds);

// The data of a part block (common/format/part_block.h): part `number` of
// `count`, starting at `offset` of a file of `total_size` bytes, of which
// `data_size` are not holes.
std::vector<uint8_t> part_block(uint32_t number, uint32_t count, uint64_t offset, uint64_t total_size,
                                uint64_t data_size);

// The data of a run block (flags, then the words, each NUL-terminated), to
// be put among the main header's extended headers.  The words are taken as
// given; the caller keeps them within the block's limits.
std::vector<uint8_t> run_block(uint8_t flags, const std::vector<std::string>& words);

// The data of a needs block (the words, each NUL-terminated), to be put
// among the main header's extended headers.  The words are taken as given;
// the caller keeps them within the block's limits.
std::vector<uint8_t> needs_block(const std::vector<std::string>& words);

// The data of a group block (the group's entries, this one included, and
// the flags), to be put among the extended headers of a group's first
// entry.  The count is taken as given.
std::vector<uint8_t> group_block(uint32_t entry_count, uint8_t flags = 0);
// The data of a dictionary block naming a dictionary of `size` bytes, to
// be put among the main header's extended headers.
std::vector<uint8_t> dictionary_block(uint32_t size);

// Converts text to bytes for the span-taking functions.
std::span<const uint8_t> as_bytes(std::string_view text);

} // namespace writer
