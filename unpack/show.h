// What vadido-unpack prints about an archive it has read: the listing in
// the manner of ls -l with its total line, the --info report and the JSON
// document.
#pragma once

#include "unpack/digest.h"
#include "unpack/reader.h"

#include <string>

namespace unpack {

// Facts about the file beyond its archive, for --info.
struct FileFacts {
    std::string sha256;         // digest of the whole file, hexadecimal
    bool marker_found = false;  // the bytes before the archive carry the marker
    std::string marker_version; // the version behind the marker
    std::string architecture;   // the program in front's, from its ELF header; empty: none
};

// The archive comment split as the module splits it: the built-in command
// line (when the comment starts with the marker) and the comment shown.
struct CommentParts {
    bool has_builtin = false;
    std::string builtin;  // the built-in command line, marker taken off
    std::string shown;    // the rest of the comment
};
CommentParts split_comment(const std::string& comment);

// Looks for the module marker in the bytes of `file` before `end`.
bool find_module_marker(const std::string& file, int64_t end, std::string* version);

// The architecture the program in front of the archive at `end` is for, read
// from its ELF header; empty when there is no ELF program in front.
std::string module_architecture(const std::string& file, int64_t end);

// One entry's line of the listing, when it is selected; counted for the
// total line.
void print_entry_line(const EntryRecord& entry);

// The listing of the entries the result still holds, behind those
// print_entry_line has listed; the total line, of them all, only when the
// archive was read to its end.
void print_listing(const ReadResult& result);
void print_info(const std::string& file, const ReadResult& result, const FileFacts& facts,
                const DigestFacts& digest);
// The license text's bytes, 0 for none.
uint64_t license_size(const ReadResult& result);

// Prints the license text masked as the module shows it, with a line end
// behind it; false with errno set when the file cannot be read.
bool print_license(const std::string& file, const ReadResult& result);

void print_json(const std::string& file, const ReadResult& result, const FileFacts* facts,
                const DigestFacts& digest);

} // namespace unpack
