// The module's reading code run in this process (see reader.h).
//
// The module keeps its state in module-level records, put back to their
// start state before each run.  Its fatal reporter leaves through the
// module's in-process seam: platform_exit runs the exit routine (which
// deletes a half-written output file) and jumps back to
// platform_run_in_process.  So the run's body keeps nothing that needs a
// destructor on its own frame: what it finds goes into the ReadResult that
// the caller owns, each push finished before the next module call.
#include "unpack/reader.h"

#include "common/crc32.h"
#include "archive/entry_header.h"
#include "archive/header_reader.h"
#include "archive/license_block.h"
#include "archive/needs_block.h"
#include "archive/part_block.h"
#include "archive/run_block.h"
#include "archive/unix_block.h"
#include "base/run_state.h"
#include "base/shown_text.h"
#include "base/switches.h"
#include "control/dictionary.h"
#include "control/entry_point.h"
#include "control/needs.h"
#include "decode/decode.h"
#include "decode/decoder_state.h"
#include "entries/decoder_hooks.h"
#include "entries/entries_state.h"
#include "entries/extract.h"
#include "entries/links.h"
#include "entries/pass_over.h"
#include "entries/parts.h"
#include "common/path_pattern.h"
#include "common/format/texts.h"
#include "platform/archive_stream.h"
#include "platform/platform.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace unpack {

namespace {

// One run: what was asked, where the findings go.
struct Run {
    const ReadRequest* request;
    ReadResult* result;
};

const char* message_program = "vadido-unpack"; // prefix of fatal messages
const char* message_file = "";                 // the file they are about

// The module's fatal messages, on standard error behind the program and
// file names; standard output is flushed first so that the two keep their
// order on a terminal.
void report_fatal(const char* format, va_list values)
{
    if (message_program == nullptr)
        return;
    fflush(stdout);
    fprintf(stderr, "%s: ", message_program);
    print_shown(stderr, message_file);
    fprintf(stderr, ": ");
    vfprintf(stderr, format, values);
    fprintf(stderr, "\n");
}

void set_switch(char letter, bool on)
{
    switches.flag[switch_index(letter)] = on;
}

// The switches of the module's run that the request stands for.  The
// archive's built-in command line is never applied and the display program
// never called: switch D stays off.
void settle_switches(const ReadRequest& request)
{
    set_switch('M', true); // folders inside the target made without asking
    set_switch('I', !request.progress);
    set_switch('Y', request.yes);
    set_switch('N', request.keep_existing);
    set_switch('U', request.update);
    set_switch('F', request.freshen);
    set_switch('*', request.quiet && request.yes);
    if (request.password != nullptr) {
        set_switch('G', true);
        switches.password = request.password;
    }
    size_t length = request.target_directory.size();
    if (length < target_directory_size)
        memcpy(switches.target_directory, request.target_directory.c_str(), length + 1);
    switches.has_arguments = true;
}

// True when the patterns select the entry in hand; marks those that do.
bool entry_selected_by_patterns(const ReadRequest& request, ReadResult& result)
{
    if (request.patterns.empty())
        return true;
    bool selected = false;
    for (size_t i = 0; i < request.patterns.size(); i++) {
        if (path_pattern_selects(request.patterns[i].c_str(), entry_header.stored_path)) {
            result.pattern_matched[i] = true;
            selected = true;
        }
    }
    return selected;
}

// Hands the last record over to the request's taker, if it has one, and
// forgets it.
void hand_over(const ReadRequest& request, ReadResult& result)
{
    if (request.entry_done == nullptr || result.entries.empty())
        return;
    request.entry_done(result.entries.back());
    result.entries.pop_back();
}

// Records the entry in hand; a file stored as parts is one record, with
// the sizes of all its parts.
void record_entry(const ReadRequest& request, ReadResult& result, bool selected)
{
    const EntryHeader& h = entry_header;
    const UnixBlock& u = unix_block;
    if (entry_is_later_part() && !result.entries.empty()) {
        result.entries.back().size += h.original_size;
        result.entries.back().packed_size += h.compressed_size;
        return;
    }
    hand_over(request, result); // the record before is whole
    result.entries.push_back({h.stored_path, h.file_type, h.host_os, h.method, h.original_size,
                              h.compressed_size, h.file_crc, h.date_time, h.file_attributes,
                              h.garbled, selected, u.present, u.kind, u.mode, u.seconds,
                              u.nanoseconds, false, {}, part_block.present ? part_block.count : 1});
}

// A listed link's target, decoded by the module's own reader of links: known
// when its size and CRC-32 are right and it holds no NUL; otherwise (also
// for a garbled link without the password) its data is passed over and the
// target stays unknown.
void read_link_target(EntryRecord& record)
{
    const char* target = listed_link_target();
    if (target == nullptr)
        return;
    record.link_target = target;
    record.link_target_read = true;
}

// Finds the archive as the module finds it in its own file, or, for a
// bare archive, takes its main header at offset 0.
void open_archive(const ReadRequest& request, ReadResult& result)
{
    if (!stream_open(request.file.c_str()))
        fatal_error("Can't open %s", shown(request.file.c_str()));
    if (request.archive_only) {
        stream_seek(0);
    } else {
        skip_exe_image();
        find_archive();
    }
    result.archive_offset = stream_tell();
    if (read_header(true) == 0)
        fatal_error("%s", bad_header_message);
    check_license_complete();
    result.main_header_read = true;
    for (unsigned i = 0; i < license_block.parts_taken; i++)
        result.license_parts.push_back({license_block.part_at[i], license_block.part_size[i]});
    result.name = entry_header.stored_path;
    result.date_time = entry_header.date_time;
    result.comment = entry_header.entry_comment;
    if (run_block.present) {
        for (unsigned i = 0; i < run_block.word_count; i++)
            result.setup_words.push_back(run_block.word[i]);
        result.setup_temporary = run_block.temporary;
    }
    const char* word = needs_block.words;
    for (unsigned i = 0; i < needs_block.word_count; i++, word += strlen(word) + 1)
        result.needs.push_back(word);
    if (const char* unknown = first_unknown_need())
        result.unknown_need = unknown;
    result.secured = archive_reader.secured;
}

void process_entry(const ReadRequest& request, ReadResult& result, bool selected)
{
    if (selected && request.action == Action::read && entry_is_link()) {
        read_link_target(result.entries.back());
        return;
    }
    if (!selected || request.action == Action::read) {
        pass_over_entry(); // a listing only skips
        return;
    }
    int processed = request.action == Action::test ? test_entry() : extract_entry();
    if (processed == 1)
        run_state.files_processed++;
}

int run_body(void* context)
{
    Run& run = *static_cast<Run*>(context);
    const ReadRequest& request = *run.request;
    ReadResult& result = *run.result;
    platform_save_console();
    platform_set_exit_routine(exit_cleanup);
    settle_switches(request);
    if (quiet_mode())
        platform_stdout_to_null();
    run_state.command_mode = request.action == Action::test ? 'T' : request.action == Action::extract ? 'E' : 'L';
    run_state.extract_with_paths = true;
    open_archive(request, result);
    if (request.action != Action::read && result.secured && !request.trailer_found)
        fatal_error("%s", bad_trailer_message);
    if (request.action != Action::read) {
        refuse_unknown_needs(); // only shown when the module does not understand it
        claim_archive_dictionary();
    }
    while (read_header(false) == 1) {
        check_break();
        bool selected = part_selected(entry_selected_by_patterns(request, result));
        record_entry(request, result, selected);
        process_entry(request, result, selected);
        check_entry_data_end();
    }
    hand_over(request, result);
    result.archive_end = stream_tell();
    stream_close();
    result.completed = true;
    return 0;
}

} // namespace

void read_archive(const ReadRequest& request, const char* program, ReadResult* result)
{
    *result = ReadResult();
    result->pattern_matched.assign(request.patterns.size(), false);
    reset_module_state();
    build_crc_table();
    fatal_reporter = report_fatal;
    run_state.banner_shown = true; // this program shows no module banner
    // Each failed entry is named on standard error behind this program's name.
    if (program != nullptr) {
        snprintf(run_state.own_path, sizeof run_state.own_path, "%s", program);
        run_state.failures_to_stderr = true;
    }
    run_state.damaged_output_removed = !request.keep_damaged;
    // The test before a file is replaced decodes an entry twice.
    entries_state.keep_lzma2 = keep_lzma2_state;
    entries_state.restore_lzma2 = restore_lzma2_state;
    message_program = program;
    message_file = request.file.c_str();
    Run run = {&request, result};
    int code = platform_run_in_process(run_body, &run);
    stream_close();
    release_archive_dictionary();
    result->entry_errors = run_state.error_count;
    result->entries_processed = run_state.files_processed;
    result->exit_code = code != 0 || run_state.error_count != 0 ? 1 : 0;
    fatal_reporter = nullptr;
}

} // namespace unpack
