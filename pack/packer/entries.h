// Entry building: one Source of the walk becomes the file header and the
// data that the archive holds for it — read, compressed (or stored when
// that is no smaller), garbled with the password when there is one — and,
// unless asked not to, a Unix block with its kind, mode and exact time.  A
// link's data is its target.
#pragma once

#include "pack/writer/archive_writer.h"
#include "pack/packer/walk.h"
#include "src/format/archive_format.h" // file types, flags and attribute bits

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace packer {

struct EntrySettings {
    int method = 1;                        // 0 stored; 1 to 3 compressed
    std::string password;                  // empty: no garbling
    std::vector<std::string> text_patterns; // shell patterns of text files
    bool unix_blocks = true;               // give every entry its Unix block
};

struct PreparedEntry {
    writer::Header header;         // every field set
    std::vector<uint8_t> data;  // the entry data as written behind the header
};

// Reads the file of `source` (nothing for a folder) and builds its entry.
// Throws PackError when the file cannot be read whole.
PreparedEntry prepare_entry(const Source& source, const EntrySettings& settings);

// Builds the entry of `source` from its contents.
PreparedEntry prepare_entry(const Source& source, std::vector<uint8_t> content,
                            const EntrySettings& settings);

// True when the file of `source` is to be stored as text.
bool is_text_file(const Source& source, const std::vector<std::string>& text_patterns);

} // namespace packer
