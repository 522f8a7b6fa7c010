// The setup command's part of a run (see setup_command.h).
#include "control/setup_command.h"

#include "archive/entry_header.h"
#include "archive/header_reader.h"
#include "archive/part_block.h"
#include "archive/run_block.h"
#include "base/console.h"
#include "base/run_state.h"
#include "base/shown_text.h"
#include "base/switches.h"
#include "common/per_run.h"
#include "control/installer_rules.h"
#include "control/setup_safety.h"
#include "control/space_check.h"
#include "entries/extract.h"
#include "entries/output_sink.h"
#include "entries/written_program.h"
#include "platform/archive_stream.h"
#include "platform/platform.h"

#include <cstdio>
#include <cstring>

static const char damaged_message[] = "%s fails its test (Data error!): nothing was extracted";
static const char cant_run_message[] = "Can't run %s: %s";
static const char noexec_message[] = "Can't run %s: the file system is mounted noexec";
static const char not_written_message[] = "Can't run %s: it is not the file this run extracted";
static const char in_place_message[] = "Setup command not run: %s could not be written as a new file";
static const char no_temporary_message[] = "Can't make a temporary folder: tried %s";
static const char temporary_line[] = "Temporary folder: %s\n";
static const char not_removed_message[] = "Can't remove the temporary folder %s\n";

// An absolute path of the program: the extraction root's (up to 1,023
// characters) and the program's stored path.
static const unsigned program_path_size = 2048;
static const unsigned root_path_size = 1024;
static const unsigned reason_size = 128;
static const unsigned tried_size = 1024; // the places a temporary folder was tried in

PER_RUN SetupCommand setup_command;

void settle_setup_command(bool specifications)
{
    setup_command.installing = run_block.present && run_state.command_mode == 'E' && run_state.extract_with_paths;
    setup_command.due = setup_command.installing && !specifications && !setup_command.no_run;
}

// Tests the entries from the stream's place on, silently unless one fails.
static void test_every_entry()
{
    while (read_header(false) == 1) {
        poll_break();
        if (!entry_is_later_part())
            setup_command.entries++; // a file stored as parts stands at its place once
        int32_t errors_before = run_state.error_count;
        test_entry();
        check_entry_data_end();
        if (run_state.error_count != errors_before)
            fatal_error(damaged_message, shown(entry_header.stored_path));
    }
}

void test_before_extracting()
{
    if (!run_block.present || run_state.command_mode != 'E')
        return;
    int64_t first_entry = stream_tell();
    setup_command.first_entry = first_entry;
    bool display_calls = switch_on('D');
    switches.flag[switch_index('D')] = false; // the display program hears of extraction only
    CommandMode mode = run_state.command_mode;
    run_state.command_mode = 'T';
    if (!quiet_mode()) {
        fflush(stdout);
        platform_stdout_to_null();
        run_state.output_silenced = true;
    }
    test_every_entry();
    if (run_state.output_silenced) {
        fflush(stdout);
        platform_stdout_to_console();
        run_state.output_silenced = false;
    }
    run_state.command_mode = mode;
    switches.flag[switch_index('D')] = display_calls;
    stream_seek(first_entry);
}

void enter_temporary_folder()
{
    if (!run_block.present || !run_block.temporary || run_state.command_mode != 'E' ||
        switches.target_directory[0] != '\0' || !(setup_command.due || setup_command.keep))
        return;
    char tried[tried_size];
    char* folder = switches.target_directory;
    if (!platform_make_temporary_folder(folder, target_directory_size, &setup_command.temporary_identity, tried,
                                        sizeof tried, space_lacking_in))
        fatal_error(no_temporary_message, shown(tried));
    memcpy(setup_command.temporary_folder, folder, target_directory_size);
    setup_command.temporary_made = true;
    printf(temporary_line, shown(folder));
}

void leave_temporary_folder()
{
    if (!setup_command.temporary_made || setup_command.keep)
        return;
    setup_command.temporary_made = false;
    if (!platform_remove_temporary_folder(setup_command.temporary_folder, setup_command.temporary_identity)) {
        fflush(stdout);
        fprintf(stderr, not_removed_message, shown(setup_command.temporary_folder));
    }
}

// The extraction root: the target directory up to its last '/' (the
// current folder when it has none), as an absolute path.
static bool find_root(char* root)
{
    char folder[target_directory_size];
    memcpy(folder, switches.target_directory, sizeof folder);
    folder[sizeof folder - 1] = '\0';
    char* last = strrchr(folder, '/');
    if (last != nullptr)
        last[1] = '\0';
    else
        folder[0] = '\0';
    return platform_absolute_folder(folder, root, root_path_size);
}

// A relative program runs only if it is the file this run wrote for it,
// found at its path without following links: `open` gives a new read-only
// descriptor of it to start it from (or -1), else 0 tells it is the file.
static int written_program_check(bool open)
{
    char path[output_name_size];
    int length = snprintf(path, sizeof path, "%s%s", switches.target_directory, run_block.word[0]);
    if (length < 0 || static_cast<unsigned>(length) >= sizeof path || !written_program.written)
        return -1;
    platform_set_output_root(switches.target_directory);
    return open ? platform_open_held_file(path) : platform_is_held_file(path) ? 0 : -1;
}

// The program's words: the stored ones, then those of the command line,
// ended by nullptr.
static const unsigned argument_limit = run_word_limit + extra_word_limit + 1;

static void collect_arguments(const char** arguments)
{
    unsigned count = 0;
    for (unsigned i = 0; i < run_block.word_count; i++)
        arguments[count++] = run_block.word[i];
    for (unsigned i = 0; i < setup_command.extra_count; i++)
        arguments[count++] = setup_command.extra[i];
    arguments[count] = nullptr;
}

void run_setup_command_when_due()
{
    if (!setup_command_may_run())
        return;
    platform_stdout_to_console();
    fflush(stdout);
    const char* program = run_block.word[0];
    char root[root_path_size];
    if (!find_root(root))
        fatal_error(cant_run_message, shown(program), "its folder cannot be named");
    // Output paths are the target directory and a stored path joined as
    // they are: behind the root comes what follows the target's last '/'.
    char entry_prefix[program_path_size];
    const char* last = strrchr(switches.target_directory, '/');
    snprintf(entry_prefix, sizeof entry_prefix, "%s/%s", root, last != nullptr ? last + 1 : switches.target_directory);
    char path[program_path_size];
    bool relative = program[0] != '/';
    if (relative && written_program.in_place)
        fatal_error(in_place_message, shown(program));
    if (relative && written_program_check(false) < 0)
        fatal_error(not_written_message, shown(program));
    snprintf(path, sizeof path, "%s%s", relative ? entry_prefix : "", program);
    if (platform_on_noexec_file_system(path))
        fatal_error(noexec_message, shown(program));
    refuse_changeable_setup(root, entry_prefix, path, relative, setup_command.first_entry);
    int descriptor = relative ? written_program_check(true) : -1;
    if (relative && descriptor < 0)
        fatal_error(not_written_message, shown(program));
    const char* arguments[argument_limit];
    collect_arguments(arguments);
    char reason[reason_size];
    int status = platform_run_program(path, descriptor, arguments, root, run_state.own_path, reason, sizeof reason);
    if (status == run_not_started)
        fatal_error(cant_run_message, shown(program), reason);
    platform_exit(status);
}
