// The GNU-style command line (see gnu_command_line.h): the option tables,
// the parse, help and version, passwords from the terminal or a file, and
// patterns as operands.
#include "control/gnu_command_line.h"

#include "base/run_state.h"
#include "base/shown_text.h"
#include "base/switches.h"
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

static const char help_text[] =
    "Usage: %s [OPTION]... [PATTERN]... [-- WORD...]\n"
    "Extracts the archive with its paths, then runs its setup command.\n"
    "  -x, --extract        extract with paths (the default)\n"
    "  -l, --list           list the entries\n"
    "  -t, --test           test every entry\n"
    "  -C, --target DIR     extract into DIR (made when missing)\n"
    "  -y, --yes            ask nothing; replace existing files\n"
    "      --keep-existing  leave existing files; --update, --freshen: newer only\n"
    "  -q, --quiet          print nothing (with --yes)\n"
    "      --no-run         do not run the setup command\n"
    "      --keep           keep the temporary folder\n"
    "      --no-space-check  write without first checking the free space\n"
    "      --password       ask for the password; --password-file FILE: read it\n"
    "      --accept         accept the archive's license without being asked\n"
    "      --info           tell what the archive holds and runs; write nothing\n"
    "      --verify         check the digest, the signature and every entry\n"
    "      --verify-key KEY  trust KEY: a public key or a file of keys\n"
    "  -- WORD...           pass the words to the setup command\n"
    "PATTERNs select entries by their whole paths (*, ?, [...]; a folder with\n"
    "everything in it).  Classic form: -?\n";

// A password typed or read from a file (never from the command line).
static const unsigned password_size = 256;
static char password_text[password_size];
static const char password_prompt[] = "Password: ";
static const unsigned reason_size = 128;
static char reason[reason_size]; // why a password file could not be read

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

[[noreturn]] static void show_help()
{
    printf(help_text, shown(run_state.own_path));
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

// What an option does: a classic switch letter, or one of these.
static const char action_help = 'h';
static const char action_version = 'v';
static const char action_no_run = 'n';
static const char action_keep = 'k';
static const char action_target = 'C';
static const char action_list = 'l';
static const char action_info = 'i';
static const char action_accept = 'a';
static const char action_password = 'g';
static const char action_password_file = 'f';
static const char action_no_space_check = 's';
static const char action_verify = 'r';
static const char action_verify_key = 'p';

// Whether the archive's built-in command line may use an option.  The
// archive is not the user: it may not name a file to read, ask for a
// secret, decide trust or consent on the user's behalf, or lift the check
// that keeps a run from filling the user's disk.
static const bool builtin_ok = true;
static const bool user_only = false;

struct LongOption {
    const char* name;
    char action;
    bool in_builtin; // builtin_ok, or user_only: a built-in line naming it ends the run
};

static const LongOption long_options[] = {
    {"extract", 'X', builtin_ok}, {"test", 'T', builtin_ok}, {"yes", 'Y', builtin_ok},
    {"quiet", '*', builtin_ok}, {"target", action_target, builtin_ok},
    {"no-run", action_no_run, builtin_ok}, {"keep", action_keep, builtin_ok},
    {"help", action_help, builtin_ok}, {"version", action_version, builtin_ok},
    {"list", action_list, builtin_ok}, {"info", action_info, builtin_ok},
    {"keep-existing", 'N', builtin_ok}, {"update", 'U', builtin_ok}, {"freshen", 'F', builtin_ok},
    {"password", action_password, user_only}, {"password-file", action_password_file, user_only},
    {"no-space-check", action_no_space_check, user_only}, {"accept", action_accept, user_only},
    {"verify", action_verify, builtin_ok}, {"verify-key", action_verify_key, user_only},
};

// The short options and their actions, letter for letter.
static const char short_letters[] = "xtyqChl";
static const char short_actions[] = "XTY*Chl";
static_assert(sizeof short_letters == sizeof short_actions);

// Carries out one action; `value` is the option's value where it has one
// (nullptr: take the next argument).
static void act(char action, const char* option, const char* value, int& i, int count,
                char** arguments, bool builtin)
{
    if (action == action_target || action == action_password_file || action == action_verify_key) {
        if (value == nullptr && i + 1 >= count)
            usage_error(action == action_target       ? "a folder must follow "
                        : action == action_verify_key ? "a key must follow "
                                                      : "a file must follow ",
                        option);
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
        usage_error("no value goes with ", option);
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
    for (const LongOption& option : long_options) {
        if (strlen(option.name) == length && strncmp(name, option.name, length) == 0) {
            if (builtin && !option.in_builtin)
                refuse_in_builtin(option.name);
            act(option.action, argument, equals != nullptr ? equals + 1 : nullptr, i, count, arguments, builtin);
            return;
        }
    }
    usage_error("unknown option ", argument);
}

static void short_options(const char* argument, int& i, int count, char** arguments, bool builtin)
{
    for (const char* at = argument + 1; *at != '\0'; at++) {
        const char* found = strchr(short_letters, *at);
        char option[3] = {'-', *at, '\0'};
        if (found == nullptr)
            usage_error("unknown option ", option);
        char action = short_actions[found - short_letters];
        if (action == action_target) {
            act(action, option, at[1] != '\0' ? at + 1 : nullptr, i, count, arguments, builtin);
            return;
        }
        act(action, option, nullptr, i, count, arguments, builtin);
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
