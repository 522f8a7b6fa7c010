// The module as a library for the programs that run it inside their own
// process: vadido-unpack, which shows, tests and extracts an archive with
// the module's reading code, and the fuzz targets, which drive its parts
// with arbitrary input.  Everything here is plain records and procedures;
// no caller reaches the module's own records.
//
// A run of the module through this interface never ends the process: a
// fatal error comes back as an exit code.  Texts and numbers handed out
// are as the archive stores them, untrusted but for what the module
// checked; a pointer handed to a hook is valid during that call only.
// The module's own program uses none of it: the static module's build
// leaves this folder out, and the ordinary module links none of it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

// ---- Reading an archive ---------------------------------------------------

enum class ModuleAction : uint8_t {
    read,    // headers only: what a listing or a report shows
    test,    // every selected entry decoded and checked
    extract, // every selected entry written under the target folder
};

// What the main header says.
struct ModuleArchive {
    const char* name;                   // the stored name
    uint32_t date_time;                 // the archive's packed date-time
    const char* comment;                // the whole comment as stored
    unsigned setup_word_count;          // the run block's words; 0 without a valid block
    const char* const* setup_words;     // each word; the first is the program
    bool setup_temporary;               // the run block asks for temporary mode
    unsigned need_count;                // the needs block's words; 0 without one
    const char* needs;                  // the words, each NUL-terminated, one behind the other
    const char* unknown_need;           // the first word the module does not understand, or nullptr
    unsigned license_part_count;        // the license text's parts, in order; 0: none
    const int64_t* license_part_at;     // where each part's text starts in the file
    const uint16_t* license_part_size;  // each part's bytes of text
    bool secured;                       // the main header flags a trailer at the end of the file
};

// What one file header says.
struct ModuleEntry {
    const char* path;          // stored path, '/' between folders
    uint16_t file_type;        // 0 binary, 1 text, 3 directory
    uint8_t host_os;           // system the entry was stored on
    uint16_t method;           // 0 stored, else compressed
    uint64_t size;             // original bytes of this entry (of this part, for a part)
    uint64_t packed_size;      // compressed bytes of this entry (or part)
    uint32_t crc;              // CRC-32 of the original bytes
    uint32_t date_time;        // packed local date-time
    uint16_t attributes;       // attribute bits
    bool garbled;              // the data is garbled
    bool selected;             // a pattern selects it (or there are none)
    bool unix_present;         // the header carried a valid Unix block
    uint8_t unix_kind;         // its kind: file, directory or symbolic link
    uint16_t unix_mode;        // its permission bits, 07777
    int64_t unix_seconds;      // its modification time, seconds since 1970 UTC
    uint32_t unix_nanoseconds; // and nanoseconds
    bool later_part;           // a part behind the first of a file stored as parts
    uint32_t parts;            // the parts the file is stored as: 1, or their number
};

// What the caller is told while the archive is read; any hook may be
// nullptr.  The hooks run inside the module's run: one that keeps what it
// is handed must finish each step before it returns, since a fatal error
// of the module leaves the run without unwinding the caller's frames.
struct ModuleHooks {
    void* context;                                               // handed to every hook
    void (*archive_found)(void* context, const ModuleArchive&);  // the main header, read and checked
    void (*entry_read)(void* context, const ModuleEntry&);       // each file header, before its data
    void (*link_target)(void* context, const char* target);      // a selected link's target in a read:
                                                                 // decoded and checked, once known
    void (*archive_ended)(void* context);                        // the end-of-archive marker reached
};

struct ModuleRequest {
    const char* file = nullptr;             // the self-extractor or archive
    bool archive_only = false;              // the archive starts at offset 0
    ModuleAction action = ModuleAction::read;
    const char* const* patterns = nullptr;  // selection; none selects everything
    unsigned pattern_count = 0;
    bool* pattern_matched = nullptr;        // per pattern, set when it selects an entry (the
                                            // caller's array of pattern_count, cleared by the run)
    const char* target_directory = "";      // extraction root with '/' at its end; "" for "."
    bool yes = false;                       // every question answered Yes
    bool keep_existing = false;             // existing files are never overwritten
    bool update = false;                    // only files newer than existing ones
    bool freshen = false;                   // only files that exist already, if newer
    bool quiet = false;                     // the module's output discarded
    const char* password = nullptr;         // for garbled entries; nullptr: none
    bool progress = false;                  // the percentage indicator
    bool keep_damaged = false;              // an extracted entry whose data fails its test stays
    bool trailer_found = false;             // the file ends with a digest trailer (checked by the
                                            // caller); without one, a main header that flags one
                                            // ends a test or an extraction before any entry
    const char* program = nullptr;          // prefix of the messages of a failure and of each
                                            // failed entry on standard error; nullptr: none
    ModuleHooks hooks = {};
};

struct ModuleOutcome {
    int exit_code;            // 0, or 1 after a failure or errors in entries
    bool main_header_read;    // the archive was found and its main header read
    bool completed;           // every header read, to the end marker
    int64_t archive_offset;   // where the main header starts; -1 before it was looked for
    int64_t archive_end;      // right behind the end-of-archive marker; -1 until read
    int32_t entry_errors;     // errors the module counted in entries
    int32_t entries_processed; // entries tested or extracted
};

// Runs the module over the request's file, telling the hooks what it reads.
void module_read_archive(const ModuleRequest& request, ModuleOutcome* outcome);

// ---- The digest trailer at the end of a file -----------------------------

enum class ModuleTrailerState {
    absent,  // no trailer at the end
    good,    // a trailer that keeps every rule of its layout
    damaged, // a trailer's magic, then anything wrong
    legacy,  // a good trailer but for its legacy signature
};

// The trailer as found (the sizes named are those of its layout,
// common/format/trailer_format.h); the pointers stay valid until the next look.
struct ModuleTrailer {
    uint64_t start;                   // its first byte; the digest covers the bytes in front
    const uint8_t* digest;            // trailer_digest_size bytes, as stored
    bool has_signature;               // a signature block follows the digest
    const uint8_t* key_id;            // signature_key_id_size bytes
    const uint8_t* signature;         // signature_size bytes, of the digest
    const char* trusted_comment;      // the trusted comment, NUL-terminated
    unsigned trusted_comment_size;    // its bytes
    const uint8_t* global_signature;  // signature_size bytes
    const char* untrusted_comment;    // the untrusted comment, NUL-terminated; checked by nothing
    unsigned untrusted_comment_size;  // its bytes
};

// Reads `count` bytes at `offset` of the file into `buffer`; true when
// every one was read.
using ModuleFileRead = bool (*)(void* context, uint64_t offset, uint8_t* buffer, size_t count);

// Looks at the end of the `file_size` bytes of a file; fills `trailer`
// when it finds one, good or legacy.
ModuleTrailerState module_find_trailer(uint64_t file_size, ModuleFileRead read, void* context,
                                       ModuleTrailer* trailer);

// ---- Texts as the module shows them --------------------------------------

// A masked copy of `text` (control bytes as '?'), cut at 511 characters, in
// one of a few rotating buffers.
const char* module_shown(const char* text);
// The masked form of the whole of `text`, however long.
void module_print_shown(FILE* stream, const char* text);
// Writes the masked form of `text` into `out` (`room` bytes, a NUL
// included), as many whole pieces as fit; returns the bytes of `text` taken.
unsigned module_mask_text(const char* text, char* out, unsigned room);
// For a byte with bit 7 set at `text`: the length of the piece it starts (a
// well-formed UTF-8 sequence, else the byte alone) and whether that piece
// is a control, each byte of which is shown as '?'.
unsigned module_high_piece(const unsigned char* text, bool* control);

inline constexpr unsigned module_date_time_text_size = 20; // "YYYY-MM-DD hh:mm:ss" and a NUL
// Writes a packed date-time as the module shows it (no field checked).
void module_format_date_time(char buffer[module_date_time_text_size], uint32_t packed);

// The permission bits extraction gives an entry without a Unix block.
unsigned module_extraction_mode(uint16_t file_type, uint8_t host_os, uint16_t attributes);

// From now on a Break (SIGINT) ends a running read as the module's Break does.
void module_install_break();

// ---- Parts of the module on their own, for the fuzz targets --------------

// Puts the module back to its start state; `skip_sleeps` makes its pauses
// (after a wrong password, say) return at once.
void module_fresh_state(bool skip_sleeps);

// Runs the module's program in this process as though `own_file` were its
// own executable and `arguments` (argument_count of them, the program's
// name first) its command line; returns its exit code.
int module_run_program(const char* own_file, int argument_count, char** arguments);

// Parses a command line as the module reads its own (the GNU-style form
// when it is one, else argument by argument); the switches are kept for the
// next run.  `comment` (comment_size bytes, cut to what a comment holds)
// then gives the archive's built-in command line, applied in a second call.
void module_parse_command_line(int count, const char* const* words);
void module_apply_builtin_line(const uint8_t* comment, size_t comment_size);

// The module's wildcard match of a name against one file specification,
// and the length of a specification's folder part.
bool module_wildcard_match(const char* name, const char* pattern);
int module_folder_part_length(const char* pattern);

// The verifier's hashes of a message given in two pieces, and its
// signature check.
inline constexpr size_t module_hash_size = 64;
inline constexpr size_t module_public_key_size = 32;
inline constexpr size_t module_signature_size = 64;
void module_blake2b(const uint8_t* first, size_t first_size, const uint8_t* second, size_t second_size,
                    uint8_t digest[module_hash_size]);
void module_sha512(const uint8_t* first, size_t first_size, const uint8_t* second, size_t second_size,
                   uint8_t digest[module_hash_size]);
bool module_signature_good(const uint8_t signature[module_signature_size], const uint8_t* message,
                           size_t message_size, const uint8_t public_key[module_public_key_size]);

// One entry's data decoded from a file, as the module decodes an entry of
// an archive into its output file.
struct ModuleDecodeRequest {
    const char* input;         // the entry's data starts at offset 0 of this file
    const char* output_root;   // the folder the output file stands in, '/' at its end
    const char* output;        // the file written (made anew)
    uint32_t original_size;    // what the header says the entry holds
    uint32_t compressed_size;  // the data's bytes the header says
    uint16_t method;           // 0 stored, 1 to 3 compressed
    bool garbled;              // the data is garbled with `password`
    uint8_t garble_modifier;   // the header's modifier of the garbling
    const char* password;      // the password
};

struct ModuleDecodeOutcome {
    bool ended;                   // the module ended the run (as damaged, or worse)
    int exit_code;                // the code it ended with, when it did
    uint32_t compressed_left;     // compressed bytes the decoder did not take
    int64_t stream_offset;        // where it left the input
    unsigned password_position;   // the password character for the next byte
};

// False when the output file cannot be made.
bool module_decode_entry(const ModuleDecodeRequest& request, ModuleDecodeOutcome* outcome);
