// The reading side of vadido-unpack: the module's own code run in this
// process over a file of the user's choice.  The module finds the archive
// (the same image end and scan bound as on its own file), reads and checks
// every header, and tests or extracts entries with its decoder, its path
// and link refusals and its messages; a failure that ends the module's run
// comes back here as an exit code instead of ending the process.  Each
// failed entry is also named on standard error with its reason.
#pragma once

#include "common/format/archive_format.h"

#include <cstdint>
#include <string>
#include <vector>

namespace unpack {

enum class Action {
    read,    // headers only: what --list, --info and --json show
    test,    // every selected entry decoded and checked
    extract, // every selected entry written under the target folder
};

struct ReadRequest {
    std::string file;                  // the self-extractor or archive
    bool archive_only = false;         // the archive starts at offset 0
    Action action = Action::read;
    std::vector<std::string> patterns; // selection; none selects everything
    std::string target_directory;      // extraction root, '/' at its end; "" for "."
    bool yes = false;                  // every question answered Yes
    bool keep_existing = false;        // existing files are never overwritten
    bool update = false;               // only files newer than existing ones
    bool freshen = false;              // only files that exist already, if newer
    bool quiet = false;                // the module's output discarded
    const char* password = nullptr;    // for garbled entries; nullptr: none
    bool progress = false;             // the percentage indicator
    bool keep_damaged = false;         // an extracted entry whose data fails its test
                                       // stays; else it is removed (a file it was to
                                       // replace stays as it was)
    void (*entry_done)(const struct EntryRecord&) = nullptr; // when set: each entry is
                                       // handed to it once read whole (a file of parts with
                                       // its last part) and not kept, so that the memory
                                       // does not grow with the entries; the last one read
                                       // stays in the result
    bool trailer_found = false;        // the file ends with a digest trailer (checked by the
                                       // caller); without one, a main header that flags one
                                       // ends a test or an extraction before any entry
};

// What one file header says (the fields as read by the module).
struct EntryRecord {
    std::string path;         // stored path, '/' between folders
    uint16_t file_type;       // 0 binary, 1 text, 3 directory
    uint8_t host_os;          // system the entry was stored on
    uint16_t method;          // 0 stored, else compressed
    uint64_t size;            // original bytes (of a file stored as parts: its total)
    uint64_t packed_size;     // compressed bytes (of all its parts)
    uint32_t crc;             // CRC-32 of the original bytes
    uint32_t date_time;       // packed local date-time
    uint16_t attributes;      // attribute bits
    bool garbled;             // the data is garbled
    bool selected;            // a pattern selects it (or there are none)
    bool unix_present;        // the header carried a valid Unix block
    uint8_t unix_kind;        // its kind: file, directory or symbolic link
    uint16_t unix_mode;       // its permission bits, 07777
    int64_t unix_seconds;     // its modification time, seconds since 1970 UTC
    uint32_t unix_nanoseconds; // and nanoseconds
    bool link_target_read = false; // link_target holds the checked target
    std::string link_target;  // a listed link's target, decoded and checked
    uint32_t parts = 1;       // the entries the file is stored as: 1, or its number of parts
};

struct ReadResult {
    int exit_code = 0;               // 0, or 1 after a failure or errors in entries
    bool main_header_read = false;   // the archive was found
    bool completed = false;          // every header read, to the end marker
    int64_t archive_offset = -1;     // where its main header starts
    std::string name;                // the main header's stored name
    uint32_t date_time = 0;          // the archive's date
    std::string comment;             // the whole comment as stored
    std::vector<std::string> setup_words; // the run block's words (the program
                                          // first); empty without a valid block
    bool setup_temporary = false;    // the run block asks for temporary mode
    std::vector<std::string> needs;  // the needs block's words; empty without one
    std::string unknown_need;        // the first of them the module does not understand;
                                     // empty when it understands them all
    struct LicensePart {
        int64_t at;                  // where the part's text starts in the file
        unsigned size;               // its bytes
    };
    std::vector<LicensePart> license_parts; // the license text's parts in order; empty: none
    bool secured = false;            // the main header flags a trailer at the end of the file
    int64_t archive_end = -1;        // right behind the end-of-archive marker, once read
    std::vector<EntryRecord> entries; // every file header read, in order
    std::vector<bool> pattern_matched; // per pattern: it selected an entry
    int entry_errors = 0;            // errors the module counted
    int entries_processed = 0;       // tested or extracted
};

// Runs the module over the file; `program` prefixes the message of a
// failure and of each failed entry on standard error (nullptr: no message,
// for the fuzz target).
// Never ends the process.
void read_archive(const ReadRequest& request, const char* program, ReadResult* result);

} // namespace unpack
