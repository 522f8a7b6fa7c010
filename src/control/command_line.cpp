// PLACEHOLDER until the command-line parser lands: every argument is taken
// as a file specification.
#include "control/command_line.h"

#include "control/run_state.h"
#include "control/switches.h"
#include "platform/platform.h"

#include <cstring>

void parse_argument(const char* argument)
{
    if (switches.file_arg_count < max_file_args)
        switches.file_args[switches.file_arg_count++] = argument;
}

const char* apply_builtin_command_line(const char* comment)
{
    return comment;
}

void show_help()
{
}

void find_own_path(const char* argument_zero)
{
    platform_find_own_path(own_path, own_path_size, argument_zero);
    const char* slash = strrchr(own_path, '/');
    program_name = slash != nullptr ? slash + 1 : own_path;
}
