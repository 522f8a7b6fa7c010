// The command line: switch groups behind a prefix, the target directory and
// the file specifications; the built-in command line at the start of the
// archive comment; the help text; the own executable's path.
#include "control/command_line.h"

#include "base/run_state.h"
#include "base/shown_text.h"
#include "base/switches.h"
#include "control/gnu_command_line.h"
#include "common/format/archive_format.h"
#include "common/format/texts.h"
#include "platform/platform.h"

#include <cstdio>
#include <cstring>

// The longest file specification (the NameList's texts hold at most this).
static const size_t max_specification_length = 511;

// The built-in command line's words: one in every two characters at most.
static const unsigned builtin_word_limit = (builtin_line_size + 1) / 2;

static const char directory_too_long_message[] = "Target directory too long";
static const char specification_too_long_message[] = "File specification too long";

// Upper case of one ASCII letter; every other byte stays.
static char upper_letter(char c)
{
    return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

static bool is_switch_prefix(char c)
{
    return c == '-' || c == '/';
}

// Both separators and the drive mark end a directory.
static bool ends_directory(char c)
{
    return c == '/' || c == '\\' || c == ':';
}

// A bad letter in a switch group: banner, message, help, exit code 1.
[[noreturn]] static void bad_switch(char letter)
{
    print_banner();
    char text[2] = {letter, '\0'};
    printf("Bad switch or command: %s\n\n", shown(text));
    show_help();
    platform_exit(1);
}

// Applies one switch group, its leading prefix character included.
static void parse_switches(const char* group)
{
    if (strlen(group) == 2 && group[0] == group[1]) {
        switches.end_of_switches = true;
        return;
    }
    for (const char* at = group + 1; *at != '\0'; at++) {
        char letter = upper_letter(*at);
        int index = switch_index(letter);
        if (index < 0)
            bad_switch(letter);
        switches.flag[index] = true;
        if (letter == 'G' && at[1] != '\0') {
            switches.password = at + 1; // as typed, case kept
            break;
        }
    }
    // Quiet mode counts only with D in this group or an earlier one.
    if (switch_on('*') && !switch_on('D'))
        switches.flag[switch_index('*')] = false;
}

// Copies an argument into the target directory, '\' turned into '/'.
static void take_target_directory(const char* argument, size_t length)
{
    if (length > target_directory_size - 1)
        fatal_error("%s", directory_too_long_message);
    for (size_t i = 0; i < length; i++)
        switches.target_directory[i] = argument[i] == '\\' ? '/' : argument[i];
    switches.target_directory[length] = '\0';
}

void parse_argument(const char* argument)
{
    if (!switches.end_of_switches) {
        if (switches.switch_prefix == '\0' && is_switch_prefix(argument[0]))
            switches.switch_prefix = argument[0];
        if (switches.switch_prefix != '\0' && argument[0] == switches.switch_prefix) {
            parse_switches(argument);
            return;
        }
    }
    size_t length = strlen(argument);
    if (switches.file_arg_count == 0 && switches.target_directory[0] == '\0' &&
        length > 0 && ends_directory(argument[length - 1])) {
        take_target_directory(argument, length);
        return;
    }
    if (switches.file_arg_count == max_file_args)
        fatal_error("%s", too_many_message);
    if (length > max_specification_length)
        fatal_error("%s", specification_too_long_message);
    switches.file_args[switches.file_arg_count++] = argument;
}

const char* apply_builtin_command_line(const char* comment)
{
    if (strncmp(comment, builtin_command_marker, builtin_command_marker_length) != 0)
        return comment;
    const char* source = comment + builtin_command_marker_length;
    unsigned length = 0;
    while (length < builtin_line_size - 1 && source[length] != '\0' && source[length] != '\n') {
        // A blank separates words; tabs and carriage returns are ordinary.
        switches.builtin_line[length] = source[length] == ' ' ? '\0' : source[length];
        length++;
    }
    switches.builtin_line[length] = '\0';
    char* words[builtin_word_limit];
    int count = 0;
    for (unsigned at = 0; at < length; at++) {
        if (switches.builtin_line[at] != '\0' && (at == 0 || switches.builtin_line[at - 1] == '\0'))
            words[count++] = switches.builtin_line + at;
    }
    if (is_gnu_command_line(count, words)) {
        parse_gnu_command_line(count, words, true);
    } else {
        for (int i = 0; i < count; i++)
            parse_argument(words[i]);
    }
    const char* rest = source + length;
    return *rest == '\n' ? rest + 1 : rest;
}

void show_help()
{
    static const char* const help_lines[] = {
        "Usage: VADIDO [-command] [-switch(s)] [directory/] [file(s)]",
        "",
        "Commands:",
        "e: Extract files                   v: Verbosely list contents",
        "l: List contents                   x: eXtract files with pathname (default)",
        "t: Test contents",
        "",
        "Switches:",
        "a: show ANSI comments              m: Make directories",
        "b: prompt for directory            n: only New files",
        "c: skip time stamp Check           o: Overwrite files",
        "d: display program option          p: match with Pathname",
        "f: Freshen existing files          s: skip Security check",
        "g: unGarble with password          u: Update files",
        "i: no progress Indicator           w: skip extract prompt",
        "k: long extract messages           y: assume Yes on queries",
        "",
        "This self-extracting module is part of VADIDO.",
        "Questions about the files in it go to the maker of this archive;",
        "questions about the module itself go to the VADIDO developers.",
    };
    for (const char* line : help_lines)
        printf("%s\n", line);
}

void find_own_path(const char* argument_zero)
{
    platform_find_own_path(run_state.own_path, own_path_size, argument_zero);
    const char* slash = strrchr(run_state.own_path, '/');
    run_state.program_name_at = slash != nullptr ? static_cast<unsigned>(slash + 1 - run_state.own_path) : 0;
}
