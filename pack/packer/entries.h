// Entry building: one Source of the walk becomes the file header and the
// data that the archive holds for it — read, compressed (or stored when
// that is no smaller), garbled with the password when there is one — and,
// unless asked not to, a Unix block with its kind, mode and exact time.  A
// link's data is its target.
#pragma once

#include "pack/writer/archive_writer.h"
#include "pack/packer/walk.h"
#include "common/format/archive_format.h" // file types, flags and attribute bits

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace packer {

struct EntrySettings {
    int method = 1;                        // 0 stored; 1 to 3 compressed; 14 LZMA2
    uint32_t dictionary_limit = 64u << 20; // method 14: the largest dictionary of a stream
    std::string password;                  // empty: no garbling
    std::vector<std::string> text_patterns; // shell patterns of text files
    bool unix_blocks = true;               // give every entry its Unix block
};

struct PreparedEntry {
    writer::Header header;         // every field set
    std::vector<uint8_t> data;  // the entry data as written behind the header
    bool streamed = false;      // a large file not read yet: header and data are
                                // for the writer to stream (see streamed.h)
};

// The whole file, also when it grew since it was looked at; O_NONBLOCK
// keeps a file that was swapped for a named pipe from blocking the run.
// Throws PackError when it cannot be read, is no longer a regular file or
// has grown to 2 GiB.
std::vector<uint8_t> read_whole_file(const std::string& path);

// Reads the file of `source` (nothing for a folder) and builds its entry.
// Throws PackError when the file cannot be read whole.
PreparedEntry prepare_entry(const Source& source, const EntrySettings& settings);

// The decoder's work buffer as the entries of a group before an entry
// leave it: window_size bytes in index order, of which [0, known) hold
// their bytes.
struct History {
    std::span<const uint8_t> buffer;
    size_t known = 0;
};

// Builds the entry of `source` from its contents; an entry of a group is
// compressed with the `history` its group's entries before it leave.
PreparedEntry prepare_entry(const Source& source, std::vector<uint8_t> content,
                            const EntrySettings& settings, const History* history = nullptr);

// The data of a file or link source: the file read whole, or the target.
// Throws PackError when the file cannot be read whole.
std::vector<uint8_t> source_content(const Source& source);

// The entry of the file `source` with every header field set but those
// its data gives (method, sizes, CRC and garble modifier, left 0), and no data.
PreparedEntry file_entry_start(const Source& source, const EntrySettings& settings);

// Sets the fields of a file header that its data gives: `method` (0 or
// the compression method), the sizes, the CRC of the content and, with a
// password, the garbled flag and the modifier.  Returns the modifier.
uint8_t set_data_fields(writer::Header& header, uint8_t method, uint32_t compressed_size, uint32_t original_size,
                        uint32_t file_crc, const EntrySettings& settings);

// True when the file of `source` is to be stored as text.
bool is_text_file(const Source& source, const std::vector<std::string>& text_patterns);

} // namespace packer
