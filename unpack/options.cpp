// Parsing the command line of vadido-unpack (see options.h): one table of
// options, from which the parse and --help's lists are made.
#include "unpack/options.h"

#include "pack/packer/help_lines.h"

#include <string_view>

namespace unpack {

namespace {

using Value = const std::string&;
using Error = std::string*;
// Applies an option with its value (empty when it takes none); false with
// the reason in the error for a usage error.
using Apply = bool (*)(Options* options, Value value, Error error);

// Where --help lists an option.
enum class Section { commands, options };

// One option: how it is named and shown in --help, and what it does.
struct OptionRule {
    char short_name;            // 0 when the option has no short form
    std::string_view long_name;
    std::string_view value;     // the name --help gives its value ("DIR"); empty: it takes none
    Section section;
    std::string_view help;      // its lines in --help, '\n' between them
    bool Options::*flag;        // the flag it sets, or nullptr
    Apply apply;                // what it does when it sets no flag

    bool takes_value() const { return !value.empty(); }
};

bool set_command(Options* options, Command command, std::string* error)
{
    if (options->command_given && options->command != command) {
        bool classic = command != Command::verify && command != Command::export_parts &&
                       options->command != Command::verify && options->command != Command::export_parts;
        *error = classic ? "only one of --list, --test, --extract, --info and --license may be given"
                         : "--verify, --export-signature and --export-signed-part go with no other command";
        return false;
    }
    options->command = command;
    options->command_given = true;
    return true;
}

// --export-signature FILE.minisig, --export-signed-part FILE.
bool set_export(Options* options, std::string Options::*file, const char* option, Value value, Error error)
{
    if (value.empty()) {
        *error = std::string(option) + " needs a file name";
        return false;
    }
    options->*file = value;
    return set_command(options, Command::export_parts, error);
}

bool set_target(Options* options, Value value, Error error)
{
    if (value.empty()) {
        *error = "--target needs a folder";
        return false;
    }
    options->target = value;
    return true;
}

// In the order of --help.
const OptionRule option_table[] = {
    {'l', "list", "", Section::commands,
     "list the entries (the default)",
     nullptr, [](Options* o, Value, Error e) { return set_command(o, Command::list, e); }},
    {'t', "test", "", Section::commands,
     "decode every entry and check its CRC-32",
     nullptr, [](Options* o, Value, Error e) { return set_command(o, Command::test, e); }},
    {'x', "extract", "", Section::commands,
     "extract the entries",
     nullptr, [](Options* o, Value, Error e) { return set_command(o, Command::extract, e); }},
    {0, "info", "", Section::commands,
     "show the file's SHA-256, its digest trailer (good,\n"
     "damaged or none), its signature (key id, trusted\n"
     "comment, whether a trusted key made it), where the\n"
     "archive starts, the module marker, the built-in\n"
     "command line and the setup command (none is\n"
     "applied or run), and whether there is a license",
     nullptr, [](Options* o, Value, Error e) { return set_command(o, Command::info, e); }},
    {0, "license", "", Section::commands,
     "print the archive's license (never asks to accept it)",
     nullptr, [](Options* o, Value, Error e) { return set_command(o, Command::license, e); }},
    {0, "verify", "", Section::commands,
     "check the digest and the signature (with -P's keys\n"
     "and the trusted-keys files'): exit 0 only when both\n"
     "are good and, when any key is given or trusted, the\n"
     "file is signed by one of them",
     nullptr, [](Options* o, Value, Error e) { return set_command(o, Command::verify, e); }},
    {0, "export-signature", "FILE.minisig", Section::commands,
     "write the file's signature as\n"
     "minisign's signature file",
     nullptr,
     [](Options* o, Value v, Error e) {
         return set_export(o, &Options::export_signature, "--export-signature", v, e);
     }},
    {0, "export-signed-part", "FILE", Section::commands,
     "write the bytes the signature covers\n"
     "(all but the trailer), so that\n"
     "minisign -V -m FILE -x FILE.minisig -P KEY checks it",
     nullptr,
     [](Options* o, Value v, Error e) {
         return set_export(o, &Options::export_signed_part, "--export-signed-part", v, e);
     }},
    {'P', "public-key", "KEY", Section::options,
     "a trusted public key: minisign's key string (RW...)\n"
     "or a file holding one; repeatable",
     nullptr, [](Options* o, Value v, Error) { o->public_keys.push_back(v); return true; }},
    {'C', "target", "DIR", Section::options,
     "extract into DIR (made with its parents)",
     nullptr, set_target},
    {'y', "yes", "", Section::options,
     "answer Yes to every question (overwrite)",
     &Options::yes, nullptr},
    {0, "keep-existing", "", Section::options,
     "never overwrite an existing file",
     &Options::keep_existing, nullptr},
    {0, "update", "", Section::options,
     "extract only files newer than existing ones",
     &Options::update, nullptr},
    {0, "freshen", "", Section::options,
     "extract only files that exist already, if newer",
     &Options::freshen, nullptr},
    {0, "keep-damaged", "", Section::options,
     "keep an extracted file whose data fails its test\n"
     "(else it is removed and a file it was to replace\n"
     "stays as it was)",
     &Options::keep_damaged, nullptr},
    {'q', "quiet", "", Section::options,
     "print nothing but errors (with --yes only)",
     &Options::quiet, nullptr},
    {0, "password", "", Section::options,
     "ask for the password at the terminal",
     &Options::ask_password, nullptr},
    {0, "password-file", "FILE", Section::options,
     "read the password from the first line of FILE",
     nullptr, [](Options* o, Value v, Error) { o->password_file = v; return true; }},
    {0, "json", "", Section::options,
     "one JSON document (with --list or --info)",
     &Options::json, nullptr},
    {0, "archive-only", "", Section::options,
     "FILE is a bare archive, starting at offset 0",
     &Options::archive_only, nullptr},
    {'h', "help", "", Section::options,
     "show this help",
     &Options::help, nullptr},
    {0, "version", "", Section::options,
     "show the version",
     &Options::version, nullptr},
};

bool apply(const OptionRule& rule, Options* options, Value value, Error error)
{
    if (rule.flag == nullptr)
        return rule.apply(options, value, error);
    options->*rule.flag = true;
    return true;
}

const OptionRule* find_long(const std::string& name)
{
    for (const OptionRule& option : option_table)
        if (name == option.long_name)
            return &option;
    return nullptr;
}

const OptionRule* find_short(char letter)
{
    for (const OptionRule& option : option_table)
        if (option.short_name != 0 && option.short_name == letter)
            return &option;
    return nullptr;
}

// --help: the head, the commands, the middle, the other options, the tail.
const char help_head[] =
    "Usage: vadido-unpack [OPTIONS] FILE [PATTERN...]\n"
    "Shows, tests or extracts the archive of a VADIDO self-extractor (or a bare\n"
    "archive) without running anything in it.\n"
    "\n"
    "Commands:\n";
const char help_middle[] =
    "A file that ends with a digest is checked before -t and -x: one that does\n"
    "not match is neither tested nor extracted.  The digest guards against\n"
    "damage and a changed payload, not against whoever can write a new one.\n"
    "\n"
    "Options:\n";
const char help_tail[] =
    "\n"
    "PATTERNs are shell patterns matched against whole stored paths: * and ?\n"
    "match any bytes, '/' included; [...] a set; a pattern that names a folder\n"
    "selects everything under it.  A pattern that matches nothing is an error.\n"
    "\n"
    "Trusted keys are also read from /etc/vadido/trusted-keys and\n"
    "$XDG_CONFIG_HOME/vadido/trusted-keys (~/.config/vadido/trusted-keys): one\n"
    "key a line, '#' comments; a file owned by another user than root or you,\n"
    "or writable by group or others, is refused.  A self-extractor checks\n"
    "itself against damage and a changed payload; to know who made a file\n"
    "before running it, check it here (or with minisign), in a folder only you\n"
    "can write, and run that same copy.\n"
    "\n"
    "The archive's built-in command line is never applied, its setup command\n"
    "and display program never run.\n"
    "\n"
    "Each entry that fails is named on standard error with the reason, the\n"
    "system's where there is one.\n"
    "\n"
    "Exit status: 0 success; 1 errors in entries, no archive found, a pattern\n"
    "that matched nothing, or a check that failed; 2 usage error.\n";

// An option's help starts in this column, or two blanks behind a longer
// "  -x, --name VALUE".
const size_t help_column = 24;

// The --help lines of the table's options of one section.
std::string options_help(Section section)
{
    std::string text;
    for (const OptionRule& rule : option_table) {
        if (rule.section != section)
            continue;
        text += option_help_lines(rule.short_name, rule.long_name, rule.value, rule.help, help_column);
    }
    return text;
}

const char* make_help_text()
{
    static const std::string text =
        help_head + options_help(Section::commands) + help_middle + options_help(Section::options) + help_tail;
    return text.c_str();
}

// The checks that look at the options together.
bool check_combination(const Options& options, std::string* error)
{
    if (options.help || options.version)
        return true;
    if (options.file.empty()) {
        *error = "no FILE given";
        return false;
    }
    if (options.json && options.command != Command::list && options.command != Command::info) {
        *error = "--json goes with --list or --info";
        return false;
    }
    if (!options.public_keys.empty() && options.command != Command::verify && options.command != Command::info) {
        *error = "-P goes with --verify or --info";
        return false;
    }
    if (!options.patterns.empty() &&
        (options.command == Command::verify || options.command == Command::export_parts)) {
        *error = "--verify and the exports take no PATTERN";
        return false;
    }
    if (options.quiet && !options.yes) {
        *error = "--quiet goes with --yes only";
        return false;
    }
    if (options.ask_password && !options.password_file.empty()) {
        *error = "--password and --password-file exclude each other";
        return false;
    }
    if (!options.target.empty() && options.command != Command::extract) {
        *error = "--target goes with --extract";
        return false;
    }
    int rules = options.keep_existing + options.update + options.freshen;
    if (rules > 1) {
        *error = "--keep-existing, --update and --freshen exclude each other";
        return false;
    }
    if (rules > 0 && options.command != Command::extract) {
        *error = "--keep-existing, --update and --freshen go with --extract";
        return false;
    }
    if (options.keep_damaged && options.command != Command::extract) {
        *error = "--keep-damaged goes with --extract";
        return false;
    }
    return true;
}

} // namespace

const char* const help_text = make_help_text();

bool parse_options(int argc, char** argv, Options* options, std::string* error)
{
    std::vector<std::string> operands;
    bool options_end = false;
    for (int i = 1; i < argc; i++) {
        std::string argument = argv[i];
        if (options_end || argument.size() < 2 || argument[0] != '-') {
            operands.push_back(argument);
            continue;
        }
        if (argument == "--") {
            options_end = true;
            continue;
        }
        if (argument[1] == '-') {
            std::string name = argument.substr(2);
            std::string value;
            size_t equals = name.find('=');
            bool has_value = equals != std::string::npos;
            if (has_value) {
                value = name.substr(equals + 1);
                name.resize(equals);
            }
            const OptionRule* option = find_long(name);
            if (option == nullptr) {
                *error = "unknown option '--" + name + "'";
                return false;
            }
            if (has_value && !option->takes_value()) {
                *error = "option '--" + name + "' takes no value";
                return false;
            }
            if (option->takes_value() && !has_value) {
                if (i + 1 >= argc) {
                    *error = "option '--" + name + "' needs a value";
                    return false;
                }
                value = argv[++i];
            }
            if (!apply(*option, options, value, error))
                return false;
            continue;
        }
        for (size_t at = 1; at < argument.size(); at++) {
            const OptionRule* option = find_short(argument[at]);
            if (option == nullptr) {
                *error = std::string("unknown option '-") + argument[at] + "'";
                return false;
            }
            std::string value;
            if (option->takes_value()) {
                if (at + 1 < argument.size()) {
                    value = argument.substr(at + 1);
                } else if (i + 1 < argc) {
                    value = argv[++i];
                } else {
                    *error = std::string("option '-") + argument[at] + "' needs a value";
                    return false;
                }
                at = argument.size();
            }
            if (!apply(*option, options, value, error))
                return false;
        }
    }
    if (!operands.empty()) {
        options->file = operands[0];
        options->patterns.assign(operands.begin() + 1, operands.end());
    }
    return check_combination(*options, error);
}

} // namespace unpack
