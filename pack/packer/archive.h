// Archive assembly: the bytes of the main header (archive name, date and
// comment), of each entry and of the end marker, with the limits a
// self-extractor reads them under.
#pragma once

#include "pack/packer/entries.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace packer {

struct ArchiveInfo {
    std::string name;      // the archive name
    std::string comment;   // the comment as stored
    uint32_t date_time = 0;
    std::vector<uint8_t> needs_block; // what a module must understand; empty for none
    std::vector<uint8_t> run_block;   // the setup command's block; empty for none
    std::vector<std::vector<uint8_t>> license_blocks; // the license text's blocks in order; none
                                                      // for no license
    std::vector<uint8_t> dictionary_block; // method 14's dictionary; empty for none
    bool trailer = false;             // a trailer ends the file: the main header's flag_secured
};

// The archive comment from the --comment text (or file contents) and the
// built-in command line: the command line behind "))" as the first line,
// then the text, ended by a line feed.  Throws PackError when it breaks a
// limit.
std::string archive_comment(const std::optional<std::string>& text,
                            const std::optional<std::string>& command_line);

// Throws PackError when `name` cannot be the archive name.
void check_archive_name(const std::string& name);

std::vector<uint8_t> main_header_bytes(const ArchiveInfo& info);
// The file header of an entry; its data follows it in the archive.
std::vector<uint8_t> entry_header_bytes(const PreparedEntry& entry);
std::vector<uint8_t> end_marker_bytes();

// Throws PackError when the basic header of `header` would be larger than
// a self-extractor reads.
void check_header_fits(const writer::Header& header);

} // namespace packer
