// The GNU-style command line (see gnu_command_line.h): the parse and
// --help, both from the option table (gnu_options.h), version, passwords
// from the terminal or a file, and patterns as operands.
#include "control/gnu_command_line.h"

#include "base/run_state.h"
#include "base/shown_text.h"
#include "base/switches.h"
#include "common/per_run.h"
#include "control/gnu_options.h"
#include "control/info.h"
#include "control/license.h"
#include "control/setup_command.h"
#include "control/trust.h"
#include "platform/platform.h"

#include <cstdio>
#include <cstring>

static const int usage_exit_code = 2;

// The longest pattern: what the NameList holds.
static const size_t max_pattern_length = 511;

// --help: this head, a line per option of the table, this tail.
static const char help_head[] =
    "Usage: %s [OPTION]... [PATTERN]... [-- WORD...]\n"
    "Extracts the archive with its paths, then runs its setup command.\n";
static const char help_tail[] =
    "  -- WORD...           pass the words to the setup command\n"
    "PATTERNs select entries by their whole paths (*, ?, [...]; a folder with\n"
    "everything in it).  Classic form: -?\n";
// An option's help stands this many columns behind the start of its long
// name, or two blanks behind a longer name and value.
static const int help_column = 17;
static const int help_gap = 2;

// A password typed or read from a file (never from the command line).
static const unsigned password_size = 256;
PER_RUN static char password_text[password_size];
static const char password_prompt[] = "Password: ";
static const unsigned reason_size = 128;
PER_RUN static char reason[reason_size]; // why a password file could not be read

// A failure that concerns a file named on the command line:
// "PROGRAM: PATH: reason" on standard error, exit code 1.
[[noreturn]] static void file_failure(const char* path, const char* reason)
{
    report_failure(path, reason);
    platform_exit(1);
}

// A usage error: the message and the hint, exit code 2.
[[noreturn]] static void usage_error(const char* message, const char* subject)
{
    fflush(stdout);
    fprintf(stderr, "%s: %s", shown(run_state.own_path + run_state.program_name_at), message);
    print_shown(stderr, subject);
    fprintf(stderr, "\nTry '%s --help' for more information.\n", shown(run_state.own_path));
    platform_exit(usage_exit_code);
}

// An option the archive's built-in command line may not use: the message,
// no hint (the user typed nothing wrong), exit code 2, before anything has
// been read for it.
[[noreturn]] static void refuse_in_builtin(const char* name)
{
    fflush(stdout);
    fprintf(stderr, "%s: the archive's built-in command line may not use --%s\n",
            shown(run_state.own_path + run_state.program_name_at), name);
    platform_exit(usage_exit_code);
}

bool is_gnu_command_line(int count, char** arguments)
{
    bool first_prefix_seen = false;
    bool long_option = false;
    for (int i = 0; i < count; i++) {
        const char* argument = arguments[i];
        if (!first_prefix_seen && (argument[0] == '-' || argument[0] == '/')) {
            if (argument[0] != '-')
                return false;
            first_prefix_seen = true;
        }
        if (strcmp(argument, "--") == 0)
            break;
        char third = argument[0] == '-' && argument[1] == '-' ? argument[2] : '\0';
        if ((third >= 'a' && third <= 'z') || (third >= 'A' && third <= 'Z'))
            long_option = true;
    }
    return first_prefix_seen && long_option;
}

// The extraction root, with the '/' the module's paths expect behind it.
static void take_target(const char* directory)
{
    size_t length = strlen(directory);
    if (length == 0)
        usage_error("bad folder name: ", directory);
    bool slash = directory[length - 1] == '/';
    if (length + (slash ? 0 : 1) > target_directory_size - 1)
        usage_error("bad folder name: ", directory);
    memcpy(switches.target_directory, directory, length);
    if (!slash)
        switches.target_directory[length++] = '/';
    switches.target_directory[length] = '\0';
}

// One option's line in --help: "  -x, --name VALUE" and its help.
static void print_option_help(const GnuOption& option)
{
    if (option.short_name != 0)
        printf("  -%c, ", option.short_name);
    else
        printf("      ");
    int width = printf("--%s%s", option.name, gnu_values[option.value].shown);
    printf("%*s%s\n", width + help_gap <= help_column ? help_column - width : help_gap, "", option.help);
}

[[noreturn]] static void show_help()
{
    printf(help_head, shown(run_state.own_path));
    for (const GnuOption& option : gnu_options)
        if (option.help != nullptr)
            print_option_help(option);
    printf("%s", help_tail);
    platform_exit(0);
}

[[noreturn]] static void show_version()
{
    printf("vadido %s\n", VADIDO_VERSION);
    platform_exit(0);
}

// Takes the password a reader gave (its length, or a failure with
// `unreadable` as the reason) for ungarbling.
static void take_password(int length, const char* source, const char* unreadable)
{
    if (length == password_too_long)
        file_failure(source, "the password is longer than 255 bytes");
    if (length == password_unreadable)
        file_failure(source, unreadable);
    switches.flag[switch_index('G')] = true;
    switches.password = password_text;
}

void forget_password()
{
    volatile char* text = password_text;
    for (unsigned i = 0; i < password_size; i++)
        text[i] = '\0';
}

// Carries out one option; `typed` is the argument that named it, for the
// messages, and `value` the value given in that argument (nullptr: none,
// or the next argument where the option takes one).
static void act(const GnuOption& option, const char* typed, const char* value, int& i, int count,
                char** arguments, bool builtin)
{
    if (builtin && !option.in_builtin)
        refuse_in_builtin(option.name);
    char action = option.action;
    if (option.value != no_value) {
        if (value == nullptr && i + 1 >= count)
            usage_error(gnu_values[option.value].missing, typed);
        value = value != nullptr ? value : arguments[++i];
        if (action == action_target)
            take_target(value);
        else if (action == action_verify_key && !add_verify_key(value, reason, sizeof reason))
            file_failure(value, reason);
        else if (action == action_password_file)
            take_password(platform_read_first_line(value, password_text, password_size, reason, sizeof reason),
                          value, reason);
        return;
    }
    if (value != nullptr)
        usage_error("no value goes with ", typed);
    if ((action == action_help || action == action_version) && builtin)
        return; // as '?' in the built-in command line
    if (action == action_help)
        show_help();
    if (action == action_version)
        show_version();
    if (action == action_password) {
        fflush(stdout);
        take_password(platform_read_password(password_prompt, password_text, password_size), "--password",
                      "no terminal to ask at");
        return;
    }
    if (action == action_list || action == action_info) {
        info_report.requested = info_report.requested || action == action_info;
        switches.line_listing = true;
        switches.flag[switch_index('L')] = true;
    } else if (action == action_no_run)
        setup_command.no_run = true;
    else if (action == action_keep)
        setup_command.keep = true;
    else if (action == action_no_space_check)
        switches.no_space_check = true;
    else if (action == action_accept)
        license_state.accept_given = true;
    else if (action == action_verify) {
        trust.verify_run = true;
        switches.flag[switch_index('T')] = true;
    }
    else
        switches.flag[switch_index(action)] = true;
}

static void long_option(const char* argument, int& i, int count, char** arguments, bool builtin)
{
    const char* name = argument + 2;
    const char* equals = strchr(name, '=');
    size_t length = equals != nullptr ? static_cast<size_t>(equals - name) : strlen(name);
    for (const GnuOption& option : gnu_options) {
        if (strlen(option.name) == length && strncmp(name, option.name, length) == 0) {
            act(option, argument, equals != nullptr ? equals + 1 : nullptr, i, count, arguments, builtin);
            return;
        }
    }
    usage_error("unknown option ", argument);
}

// The option whose short name is `letter`, or nullptr.
static const GnuOption* short_option(char letter)
{
    for (const GnuOption& option : gnu_options)
        if (option.short_name != 0 && option.short_name == letter)
            return &option;
    return nullptr;
}

// Letters behind one '-'; one that takes a value takes the rest of the
// argument ("-CDIR"), or the next argument.
static void short_options(const char* argument, int& i, int count, char** arguments, bool builtin)
{
    for (const char* at = argument + 1; *at != '\0'; at++) {
        const GnuOption* option = short_option(*at);
        char typed[3] = {'-', *at, '\0'};
        if (option == nullptr)
            usage_error("unknown option ", typed);
        if (option->value != no_value) {
            act(*option, typed, at[1] != '\0' ? at + 1 : nullptr, i, count, arguments, builtin);
            return;
        }
        act(*option, typed, nullptr, i, count, arguments, builtin);
    }
}

// An operand: a shell pattern matched against whole stored paths.
static void take_pattern(const char* pattern)
{
    if (switches.file_arg_count == max_file_args)
        usage_error("too many patterns: ", pattern);
    if (strlen(pattern) > max_pattern_length)
        usage_error("pattern too long: ", pattern);
    switches.path_patterns = true;
    switches.file_args[switches.file_arg_count++] = pattern;
}

void parse_gnu_command_line(int count, char** arguments, bool builtin)
{
    run_state.failures_to_stderr = true;
    fatal_reporter = report_on_stderr;
    int i = 0;
    for (; i < count; i++) {
        const char* argument = arguments[i];
        if (strcmp(argument, "--") == 0) {
            i++;
            break;
        }
        if (argument[0] == '-' && argument[1] == '-')
            long_option(argument, i, count, arguments, builtin);
        else if (argument[0] == '-' && argument[1] != '\0')
            short_options(argument, i, count, arguments, builtin);
        else
            take_pattern(argument);
    }
    for (; i < count; i++) {
        if (setup_command.extra_count == extra_word_limit)
            usage_error("too many words behind ", "--");
        setup_command.extra[setup_command.extra_count++] = arguments[i];
    }
    if (quiet_mode() && !switch_on('Y'))
        usage_error("--quiet needs ", "--yes");
    if (!platform_stdout_is_terminal())
        switches.flag[switch_index('I')] = true; // no percentage indicator in a log
    switches.flag[switch_index('M')] = true;     // folders are made without asking
}
