// An archive read, tested or extracted for a caller in its own process
// (module_api.h).
//
// The module keeps its state in module-level records, put back to their
// start state before each run.  Its fatal reporter leaves through the
// module's in-process seam: platform_exit runs the exit routine (which
// deletes a half-written output file) and jumps back to
// platform_run_in_process.  So the run's body keeps nothing that needs a
// destructor on its own frame, and what it finds goes to the caller's
// hooks and outcome record.
#include "api/module_api.h"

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
#include "common/per_run.h"
#include "control/dictionary.h"
#include "control/entry_point.h"
#include "control/needs.h"
#include "decode/decode.h"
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
#include <cstring>

namespace {

// One run: what was asked, where the findings go.
struct ReadRun {
    const ModuleRequest* request; // the caller's request
    ModuleOutcome* outcome;       // the caller's record, filled as the run goes
};

// The prefix and subject of the module's fatal messages during a read; set
// by module_read_archive before each run, so nothing of one run survives
// into the next.
PER_RUN const char* message_program; // nullptr: no message
PER_RUN const char* message_file;    // the file they are about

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
void settle_switches(const ModuleRequest& request)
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
    const char* target = request.target_directory != nullptr ? request.target_directory : "";
    size_t length = strlen(target);
    if (length < target_directory_size)
        memcpy(switches.target_directory, target, length + 1);
    switches.has_arguments = true;
}

// True when the patterns select the entry in hand; marks those that do.
bool selected_by_patterns(const ModuleRequest& request)
{
    if (request.pattern_count == 0)
        return true;
    bool selected = false;
    for (unsigned i = 0; i < request.pattern_count; i++) {
        if (path_pattern_selects(request.patterns[i], entry_header.stored_path)) {
            if (request.pattern_matched != nullptr)
                request.pattern_matched[i] = true;
            selected = true;
        }
    }
    return selected;
}

// Tells the caller of the file header in hand.
void tell_entry(const ModuleHooks& hooks, bool selected)
{
    if (hooks.entry_read == nullptr)
        return;
    const EntryHeader& h = entry_header;
    const UnixBlock& u = unix_block;
    ModuleEntry entry = {h.stored_path, h.file_type, h.host_os, h.method,
                         static_cast<uint64_t>(h.original_size), static_cast<uint64_t>(h.compressed_size),
                         h.file_crc, h.date_time, h.file_attributes, h.garbled, selected,
                         u.present, u.kind, u.mode, u.seconds, u.nanoseconds,
                         entry_is_later_part(), part_block.present ? part_block.count : 1};
    hooks.entry_read(hooks.context, entry);
}

// Tells the caller of the main header just read.
void tell_archive(const ModuleHooks& hooks)
{
    if (hooks.archive_found == nullptr)
        return;
    const char* unknown = first_unknown_need();
    ModuleArchive archive = {entry_header.stored_path, entry_header.date_time, entry_header.entry_comment,
                             run_block.present ? run_block.word_count : 0u, run_block.word,
                             run_block.present && run_block.temporary,
                             needs_block.word_count, needs_block.words, unknown,
                             license_block.parts_taken, license_block.part_at, license_block.part_size,
                             archive_reader.secured};
    hooks.archive_found(hooks.context, archive);
}

// Finds the archive as the module finds it in its own file, or, for a
// bare archive, takes its main header at offset 0.
void open_archive(const ModuleRequest& request, ModuleOutcome& outcome)
{
    if (!stream_open(request.file))
        fatal_error("Can't open %s", shown(request.file));
    if (request.archive_only) {
        stream_seek(0);
    } else {
        skip_exe_image();
        find_archive();
    }
    outcome.archive_offset = stream_tell();
    if (read_header(true) == 0)
        fatal_error("%s", bad_header_message);
    check_license_complete();
    outcome.main_header_read = true;
    tell_archive(request.hooks);
}

void process_entry(const ModuleRequest& request, bool selected)
{
    if (selected && request.action == ModuleAction::read && entry_is_link()) {
        // A listed link's target, decoded by the module's own reader of
        // links: known when its size and CRC-32 are right and it holds no
        // NUL; otherwise its data is passed over and the target stays unknown.
        const char* target = listed_link_target();
        if (target != nullptr && request.hooks.link_target != nullptr)
            request.hooks.link_target(request.hooks.context, target);
        return;
    }
    if (!selected || request.action == ModuleAction::read) {
        pass_over_entry(); // a listing only skips
        return;
    }
    int processed = request.action == ModuleAction::test ? test_entry() : extract_entry();
    if (processed == 1)
        run_state.files_processed++;
}

int run_body(void* context)
{
    ReadRun& run = *static_cast<ReadRun*>(context);
    const ModuleRequest& request = *run.request;
    platform_save_console();
    platform_set_exit_routine(exit_cleanup);
    settle_switches(request);
    if (quiet_mode())
        platform_stdout_to_null();
    run_state.command_mode = request.action == ModuleAction::test      ? 'T'
                             : request.action == ModuleAction::extract ? 'E'
                                                                       : 'L';
    run_state.extract_with_paths = true;
    open_archive(request, *run.outcome);
    if (request.action != ModuleAction::read && archive_reader.secured && !request.trailer_found)
        fatal_error("%s", bad_trailer_message);
    if (request.action != ModuleAction::read) {
        refuse_unknown_needs(); // only shown when the module does not understand it
        claim_archive_dictionary();
    }
    while (read_header(false) == 1) {
        check_break();
        bool selected = part_selected(selected_by_patterns(request));
        tell_entry(request.hooks, selected);
        process_entry(request, selected);
        check_entry_data_end();
    }
    if (request.hooks.archive_ended != nullptr)
        request.hooks.archive_ended(request.hooks.context);
    run.outcome->archive_end = stream_tell();
    stream_close();
    run.outcome->completed = true;
    return 0;
}

} // namespace

void module_read_archive(const ModuleRequest& request, ModuleOutcome* outcome)
{
    *outcome = {0, false, false, -1, -1, 0, 0};
    for (unsigned i = 0; i < request.pattern_count && request.pattern_matched != nullptr; i++)
        request.pattern_matched[i] = false;
    reset_module_state();
    build_crc_table();
    fatal_reporter = report_fatal;
    run_state.banner_shown = true; // the caller shows no module banner
    // Each failed entry is named on standard error behind the caller's name.
    if (request.program != nullptr) {
        snprintf(run_state.own_path, sizeof run_state.own_path, "%s", request.program);
        run_state.failures_to_stderr = true;
    }
    run_state.damaged_output_removed = !request.keep_damaged;
    // The test before a file is replaced decodes an entry twice.
    entries_state.keep_lzma2 = keep_lzma2_state;
    entries_state.restore_lzma2 = restore_lzma2_state;
    message_program = request.program;
    message_file = request.file;
    ReadRun run = {&request, outcome};
    int code = platform_run_in_process(run_body, &run);
    stream_close();
    release_archive_dictionary();
    outcome->entry_errors = run_state.error_count;
    outcome->entries_processed = run_state.files_processed;
    outcome->exit_code = code != 0 || run_state.error_count != 0 ? 1 : 0;
    fatal_reporter = nullptr;
}
