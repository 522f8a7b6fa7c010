// The program's start-up, from the arguments to the driver and the exit
// code, and the exit routine that runs at every exit.
#include "control/entry_point.h"

#include "common/crc32.h"
#include "base/run_state.h"
#include "base/switches.h"
#include "control/command_line.h"
#include "control/dictionary.h"
#include "control/driver.h"
#include "control/gnu_command_line.h"
#include "control/setup_command.h"
#include "entries/made_folders.h"
#include "entries/output_sink.h"
#include "platform/platform.h"

#include <cstdio>

static const char errors_found_message[] = "Found %5d error(s)!";

void exit_cleanup()
{
    if (entries_state.output_file != nullptr)
        platform_discard_file(entries_state.output_file);
    entries_state.output_file = nullptr;
    entries_state.output_name[0] = '\0';
    // Also a run that ends early leaves no folder it made with the owner's
    // working bits (or everybody's write bit): each gets its final mode.
    close_made_folders();
    leave_temporary_folder();
    forget_password();
    release_archive_dictionary();
    if (quiet_mode())
        platform_stdout_to_console();
}

int program_main(int argument_count, char** arguments)
{
    build_crc_table();
    entries_state.output_name[0] = '\0';
    switches.target_directory[0] = '\0';
    // run_driver reads password[0] when G is on, so the pointer must never be null.
    switches.password = "";
    // Comes before parsing because usage errors and the help text print own_path.
    find_own_path(argument_count > 0 ? arguments[0] : nullptr);
    platform_save_console();
    // Registered before parsing, which can itself end the run, for example on a bad switch.
    platform_set_exit_routine(exit_cleanup);
    platform_install_break();
    // The whole line picks one parser: "-x --list" goes to the GNU-style one, "-x" alone to the
    // classic one.
    if (argument_count > 1 && is_gnu_command_line(argument_count - 1, arguments + 1))
        parse_gnu_command_line(argument_count - 1, arguments + 1, false);
    else
        for (int i = 1; i < argument_count; i++)
            parse_argument(arguments[i]);
    // Even a lone "-y" makes run_driver ignore the archive's built-in command line.
    if (argument_count > 1)
        switches.has_arguments = true;
    // Answered before the archive is opened, so a '?' in the built-in command line comes too late
    // to show help.
    if (switch_on('?')) {
        print_banner();
        show_help();
        return 0;
    }
    run_driver();
    if (run_state.error_count != 0)
        fatal_error(errors_found_message, run_state.error_count);
    return 0;
}
