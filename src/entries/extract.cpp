// Extracting and testing one selected entry.
//
// Extraction builds the output path from the target directory and the
// entry's stored path (command x and the default) or its name alone
// (command e), refuses paths that would not fit or that the archive could
// use to write outside the target directory (a "..", a root, a link planted
// below the target directory), lets the output rules decide
// about an existing file, then decodes the entry into the output file and
// gives it its date-time and attributes.  Testing decodes into nothing.
// Both end with the CRC-32 verdict, "OK   " or "Data error!".  A run that
// keeps no damaged data (vadido-unpack's) removes a damaged entry's new
// file instead of putting it in place, and tests an entry over an existing
// file before it opens that file.
//
// Per entry the output goes from idle (no file, empty output_name) to named,
// open, dated and closed, and back to idle; a run that ends in between
// leaves output_file set, so the exit routine removes the partial file (and
// a file it was to replace stays whole).
#include "entries/extract.h"

#include "archive/crc_accumulator.h"
#include "archive/entry_header.h"
#include "archive/header_reader.h"
#include "archive/part_block.h"
#include "archive/unix_block.h"
#include "base/run_state.h"
#include "base/shown_text.h"
#include "base/switches.h"
#include "decode/decode.h"
#include "decode/decoder_state.h"
#include "entries/decoder_hooks.h"
#include "display/progress.h"
#include "entries/output_rules.h"
#include "entries/links.h"
#include "entries/made_folders.h"
#include "entries/output_sink.h"
#include "entries/pass_over.h"
#include "entries/parts.h"
#include "entries/unix_metadata.h"
#include "entries/written_program.h"
#include "common/format/texts.h"
#include "platform/archive_stream.h"
#include "platform/platform.h"

#include <cstdint>
#include <cstdio>
#include <cstring>

static const char encrypted_message[] = "File is encrypted, ";
static const char skipped_message[] = "Skipped %s\n";
static const char too_long_message[] = "%-12s has a path too long, ";
static const char unsafe_message[] = "%-12s has an unsafe path, ";
static const char unsafe_link_message[] = "%-12s has an unsafe link, ";
static const char cant_open_message[] = "Can't open %s\n";
static const char extracting_message[] = "Extracting %s, ";
static const char extracting_to_message[] = "Extracting %-12s to %s, ";
static const char other_host_binary_message[] = ", Binary file from another OS!\n";
static const char unstoring_message[] = "Unstoring     ";
static const char uncompressing_message[] = "Uncompressing ";
static const char testing_message[] = "Testing %s\n";
static const char size_message[] = "%10ld bytes, ";
static const char ok_message[] = "OK   \n";
static const char data_error_message[] = "Data error!\n";

// ---------------------------------------------------------------------------
// Skipping
// ---------------------------------------------------------------------------

// Why an entry failed, as the GNU-style form reports it on standard error.
static const char data_error_reason[] = "data error";
static const char removed_reason[] = "data error, not extracted";
static const char unsafe_reason[] = "unsafe path";
static const char too_long_reason[] = "path too long";
static const char unsafe_link_reason[] = "unsafe link";
static const char folder_missing_reason[] = "folder not made";

// Counts one non-fatal error of the entry in hand, for `reason`.
static void count_error(const char* reason)
{
    count_failure(entry_header.stored_path, reason);
}

// Counts a failure of the system's to make the entry in hand: `what`, with
// the system's reason.
static void count_system_error(const char* what)
{
    count_system_failure(entry_header.stored_path, what);
}

// Counts damaged data of the entry in hand; extracted, it says so when
// the run keeps no damaged data.
static void count_data_error()
{
    bool removed = run_state.damaged_output_removed && run_state.command_mode == 'E';
    count_error(removed ? removed_reason : data_error_reason);
}

// Reports the entry as skipped and passes over its data.
static void skip_entry()
{
    printf(skipped_message, shown(entry_header.stored_path));
    pass_over_entry();
}

// Skips a garbled entry when no password switch was given: -1, else 0.
static int skip_if_encrypted()
{
    if (!entry_header.garbled || switch_on('G'))
        return 0;
    printf("%s", encrypted_message);
    skip_entry();
    return -1;
}

// ---------------------------------------------------------------------------
// The output path
// ---------------------------------------------------------------------------

// True when the component of `path` that starts at `component` is "..".
static bool is_parent_component(const char* component)
{
    return component[0] == '.' && component[1] == '.' &&
           (component[2] == '/' || component[2] == '\0');
}

// The part of the output path that the archive supplies must stay inside the
// target directory: no root, no drive and no ".." component.
static bool archive_path_is_safe(const char* path)
{
    if (path[0] == '/' || (path[0] != '\0' && path[1] == ':'))
        return false;
    for (const char* component = path; component != nullptr;) {
        if (is_parent_component(component))
            return false;
        component = strchr(component, '/');
        if (component != nullptr)
            component++;
    }
    return true;
}

// Joins the target directory and the archive's part into `path`, which
// holds output_name_size bytes; false when they do not fit whole.
static bool build_output_path(char* path, const char* archive_part)
{
    // A stored path that the header reader had to cut names another file.
    if (entry_header.stored_path_cut)
        return false;
    size_t directory_length = strlen(switches.target_directory);
    size_t part_length = strlen(archive_part);
    if (directory_length + part_length > output_name_size - 1)
        return false;
    memcpy(path, switches.target_directory, directory_length);
    memcpy(path + directory_length, archive_part, part_length + 1);
    platform_set_output_root(switches.target_directory);
    return true;
}

// ---------------------------------------------------------------------------
// Decoding and the verdict
// ---------------------------------------------------------------------------

// Gives the output file, if one is open, what its Unix block holds (its
// mode and exact time) or else its date-time and attributes, and closes it,
// and so puts it in place of a file it replaces; a failure ends the run,
// since the file's data may not all be there.  A file stored as parts
// stays open for the next part, and takes its first part's Unix block.
static void close_output()
{
    if (entries_state.output_file == nullptr || (part_block.present && !entry_is_last_part()))
        return;
    if (part_block.present)
        unix_block = part_output.first_unix_block;
    OutFile* file = entries_state.output_file;
    if (!give_unix_metadata(file))
        set_output_time(file, entry_header.date_time);
    if (entry_header.host_os == host_native && !unix_block.present)
        set_output_attributes(file, entry_header.file_attributes);
    disarm_display_program(file, entries_state.output_name);
    note_written_program(file);
    entries_state.output_file = nullptr;
    if (!platform_close_file(file))
        fail_writing();
}

// Removes the output file, if one is open; a file it was to replace stays
// as it was.  A file written in place (only when it came to stand there
// after the test before opening) is the user's own and stays.
static void discard_output()
{
    if (entries_state.output_file == nullptr || platform_file_in_place(entries_state.output_file))
        return;
    platform_discard_file(entries_state.output_file);
    entries_state.output_file = nullptr;
}

// Decodes the entry's data through `hooks` (into the output file when one
// is open); true when the CRC-32 over it is right.
static bool decode_data(const DecoderHooks& hooks)
{
    crc32 = crc_start_value;
    if (entry_header.file_type != file_type_directory) {
        decoder.password_position = 0;
        display_state.progress_total = entry_header.original_size;
        decode_by_method(hooks);
        hooks.progress(display_state.progress_total);
    }
    return ~crc32 == entry_header.file_crc;
}

// Prints the CRC verdict, "OK   " or "Data error!" (counted).
static void report_verdict(bool intact)
{
    printf("%s", intact ? ok_message : data_error_message);
    if (!intact)
        count_data_error();
}

// Ends the file of a damaged part: the file a part of it is missing from
// is removed (one written in place is closed as it stands), and the parts
// behind it are passed over.
static void end_damaged_part()
{
    discard_output();
    OutFile* file = entries_state.output_file;
    entries_state.output_file = nullptr;
    if (file != nullptr && !platform_close_file(file))
        fail_writing();
}

// Decodes the entry's data into the OutputSink and reports the CRC result;
// damaged data is removed rather than put in place when the run keeps none,
// and always when it is a part of a file.
static void decode_entry()
{
    if (switch_on('K'))
        printf(size_message, static_cast<long>(entry_header.original_size));
    bool intact = decode_data(entry_decoder_hooks());
    if (!intact && part_block.present)
        end_damaged_part();
    if (!intact && run_state.damaged_output_removed)
        discard_output();
    close_output();
    report_verdict(intact);
}

static void no_progress(int32_t) {}

// Tests the entry's data, decoded into nothing without progress, and puts
// the stream, the header's count of data bytes (which the decoder uses
// up) and the work buffer of a group's member back as they were before.
static bool data_intact()
{
    int64_t start = stream_tell();
    int32_t compressed_size = entry_header.compressed_size;
    DecoderHooks hooks = entry_decoder_hooks();
    hooks.progress = no_progress;
    keep_work_buffer();
    bool intact = decode_data(hooks);
    restore_work_buffer();
    entry_header.compressed_size = compressed_size;
    stream_seek(start);
    return intact;
}

// ---------------------------------------------------------------------------
// Extract and test
// ---------------------------------------------------------------------------

// Names and opens the output file; false (reported, skipped and counted)
// when it cannot be opened.  A directory entry opens nothing.
static bool open_output(const char* path)
{
    memcpy(entries_state.output_name, path, strlen(path) + 1);
    if (entry_header.file_type == file_type_directory)
        return true;
    // A file by the display program's name gets no run bits while it is written.
    unsigned mode = is_display_program(path) ? plain_file_mode : new_file_mode();
    entries_state.output_file = platform_create_file(entries_state.output_name, entry_is_setup_program(), mode);
    if (entries_state.output_file != nullptr)
        return true;
    entries_state.output_name[0] = '\0';
    printf(cant_open_message, shown(path));
    skip_entry();
    count_system_error(cant_write_reason);
    return false;
}

// Prints "Extracting ..." and, with switch K, the line about the method.
static void announce_extraction()
{
    const char* stored_path = entry_header.stored_path;
    if (strcmp(stored_path, entries_state.output_name) != 0)
        printf(extracting_to_message, shown(stored_path), shown(entries_state.output_name));
    else
        printf(extracting_message, shown(stored_path));
    if (!switch_on('K'))
        return;
    bool other_binary = entry_header.host_os != host_native &&
                        entry_header.file_type == file_type_binary;
    printf("%s", other_binary ? other_host_binary_message : "\n");
    printf("%s", entry_header.method == method_stored ? unstoring_message
                                                      : uncompressing_message);
}

// Refuses an entry before anything is made for it: its path would be cut,
// or the archive's part of it leaves the target directory.
static bool output_path_refused(char* path)
{
    const char* archive_part =
        run_state.extract_with_paths ? entry_header.stored_path : entry_header.entry_name;
    bool is_directory = entry_header.file_type == file_type_directory;
    const char* reason = unsafe_reason;
    if (!archive_path_is_safe(archive_part)) {
        printf(unsafe_message, shown(archive_part));
    } else if (!build_output_path(path, archive_part)) {
        printf(too_long_message, shown(entry_header.entry_name));
        reason = too_long_reason;
    } else if (platform_path_has_link(path, is_directory)) {
        printf(unsafe_message, shown(archive_part)); // a link below the target directory
    } else {
        return false;
    }
    skip_entry();
    count_error(reason);
    return true;
}

// The archive's part of the output path.
static const char* archive_part()
{
    return run_state.extract_with_paths ? entry_header.stored_path : entry_header.entry_name;
}

// Refuses a link entry whose target is unsafe (or could not be one).
static void refuse_link(const char* path)
{
    printf(unsafe_link_message, shown(path));
    skip_entry();
    count_error(unsafe_link_reason);
}

// Extracts a link entry: its size and its name (never the display
// program's) are checked before decoding, the overwrite rules decide about
// what is at its path, and its target is decoded and checked before
// anything is made or printed for it.  After "Data error!" no link is made.
static int extract_link(const char* path)
{
    if (!link_size_acceptable() || is_display_program(path)) {
        refuse_link(path);
        return 0;
    }
    if (check_overwrite(path) != target_write) {
        skip_entry();
        return 0;
    }
    bool intact = decode_link();
    const char* target = safe_link_target(archive_part());
    if (intact && target == nullptr) {
        refuse_link(path);
        return 0;
    }
    if (intact && !platform_make_link(path, target, unix_block.seconds, unix_block.nanoseconds)) {
        printf(cant_open_message, shown(path));
        skip_entry();
        count_system_error(cant_write_reason);
        return 0;
    }
    memcpy(entries_state.output_name, path, strlen(path) + 1);
    announce_extraction();
    if (switch_on('K'))
        printf(size_message, static_cast<long>(entry_header.original_size));
    report_verdict(intact);
    entries_state.output_name[0] = '\0';
    return 1;
}

// When the run keeps no damaged data, an entry that replaces a regular file
// is tested before the file is opened: a file with more than one name, or
// in a folder that takes no new file, is written in place and could not be
// given back.  True when the entry is damaged: the file stays as it was.
static bool refused_as_damaged(const char* path)
{
    int64_t seconds; // read only to learn that a regular file stands there
    return run_state.damaged_output_removed && entry_header.file_type != file_type_directory &&
           !entries_state.path_absent && platform_get_file_seconds(path, &seconds) && !data_intact();
}

// Extracts a part behind a file's first one into the file that part
// opened; when it opened none (the file was skipped, refused or its data
// damaged), the part is passed over.  The file counts once, on its first
// part: 0.
static int extract_later_part()
{
    if (entries_state.output_file == nullptr) {
        skip_entry_data();
        return 0;
    }
    memcpy(entries_state.output_name, part_output.output_name, output_name_size);
    announce_extraction();
    decode_entry();
    entries_state.output_name[0] = '\0';
    return 0;
}

int extract_entry()
{
    platform_forget_failure();
    entries_state.kept_by_rule = false;
    entries_state.absent_by_rule = false;
    if (entry_is_later_part())
        return extract_later_part();
    if (skip_if_encrypted() != 0)
        return 0;
    char path[output_name_size];
    if (output_path_refused(path))
        return 0;
    if (entry_is_link())
        return extract_link(path);
    if (check_overwrite(path) != target_write) {
        skip_entry();
        return 0;
    }
    bool damaged = refused_as_damaged(path);
    if (damaged)
        memcpy(entries_state.output_name, path, strlen(path) + 1);
    else if (!open_output(path))
        return 0;
    if (part_block.present && !damaged) {
        part_output.first_unix_block = unix_block;
        memcpy(part_output.output_name, path, output_name_size);
    }
    announce_extraction();
    // Also after "Data error!" the file stays, dated and with attributes
    // (unless the run keeps no damaged data).
    if (damaged) {
        pass_over_entry();
        report_verdict(false);
    } else {
        decode_entry();
    }
    if (entry_header.file_type == file_type_directory && folder_missing(path))
        count_system_error(folder_missing_reason); // "OK" as ever, but the run must not end as a success
    if (entries_state.entry_folder_made && unix_block.present)
        remember_made_folder(entries_state.output_name);
    entries_state.output_name[0] = '\0';
    return 1;
}

// Every part of a file is tested when its first part is; the file counts
// once, on its first part.
int test_entry()
{
    bool later = entry_is_later_part();
    if (later && !part_output.tested) {
        skip_entry_data();
        return 0;
    }
    if (!later) {
        part_output.tested = false;
        if (skip_if_encrypted() != 0)
            return 0;
    }
    part_output.tested = true;
    entries_state.output_file = nullptr;
    printf(testing_message, shown(entry_header.stored_path));
    decode_entry();
    return later ? 0 : 1;
}
