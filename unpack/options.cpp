// Parsing the command line of vadido-unpack (see options.h).
#include "unpack/options.h"

#include <cstring>

namespace unpack {

const char help_text[] =
    "Usage: vadido-unpack [OPTIONS] FILE [PATTERN...]\n"
    "Shows, tests or extracts the archive of a VADIDO self-extractor (or a bare\n"
    "archive) without running anything in it.\n"
    "\n"
    "Commands:\n"
    "  -l, --list            list the entries (the default)\n"
    "  -t, --test            decode every entry and check its CRC-32\n"
    "  -x, --extract         extract the entries\n"
    "      --info            show the file's SHA-256, its digest trailer (good,\n"
    "                        damaged or none), its signature (key id, trusted\n"
    "                        comment, whether a trusted key made it), where the\n"
    "                        archive starts, the module marker, the built-in\n"
    "                        command line and the setup command (none is\n"
    "                        applied or run), and whether there is a license\n"
    "      --license         print the archive's license (never asks to accept it)\n"
    "      --verify          check the digest and the signature (with -P's keys\n"
    "                        and the trusted-keys files'): exit 0 only when both\n"
    "                        are good and, when any key is given or trusted, the\n"
    "                        file is signed by one of them\n"
    "      --export-signature FILE.minisig  write the file's signature as\n"
    "                        minisign's signature file\n"
    "      --export-signed-part FILE  write the bytes the signature covers\n"
    "                        (all but the trailer), so that\n"
    "                        minisign -V -m FILE -x FILE.minisig -P KEY checks it\n"
    "A file that ends with a digest is checked before -t and -x: one that does\n"
    "not match is neither tested nor extracted.  The digest guards against\n"
    "damage and a changed payload, not against whoever can write a new one.\n"
    "\n"
    "Options:\n"
    "  -P, --public-key KEY  a trusted public key: minisign's key string (RW...)\n"
    "                        or a file holding one; repeatable\n"
    "  -C, --target DIR      extract into DIR (made with its parents)\n"
    "  -y, --yes             answer Yes to every question (overwrite)\n"
    "      --keep-existing   never overwrite an existing file\n"
    "      --update          extract only files newer than existing ones\n"
    "      --freshen         extract only files that exist already, if newer\n"
    "      --keep-damaged    keep an extracted file whose data fails its test\n"
    "                        (else it is removed and a file it was to replace\n"
    "                        stays as it was)\n"
    "  -q, --quiet           print nothing but errors (with --yes only)\n"
    "      --password        ask for the password at the terminal\n"
    "      --password-file FILE  read the password from the first line of FILE\n"
    "      --json            one JSON document (with --list or --info)\n"
    "      --archive-only    FILE is a bare archive, starting at offset 0\n"
    "  -h, --help            show this help\n"
    "      --version         show the version\n"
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

namespace {

// A long option: its name, whether it takes a value, what it sets.
struct LongOption {
    const char* name;
    bool takes_value;
    char short_name; // the short option it stands for, or 0
};

const LongOption long_options[] = {
    {"list", false, 'l'},          {"test", false, 't'},         {"extract", false, 'x'},
    {"info", false, 0},            {"target", true, 'C'},        {"yes", false, 'y'},
    {"keep-existing", false, 0},   {"update", false, 0},         {"freshen", false, 0},
    {"quiet", false, 'q'},         {"password", false, 0},       {"password-file", true, 0},
    {"json", false, 0},            {"archive-only", false, 0},   {"help", false, 'h'},
    {"version", false, 0},         {"keep-damaged", false, 0},   {"verify", false, 0},
    {"public-key", true, 'P'},     {"export-signature", true, 0}, {"export-signed-part", true, 0},
    {"license", false, 0},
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

// Applies one option by its long name; `value` is its value when it takes one.
bool apply(Options* options, const std::string& name, const std::string& value, std::string* error)
{
    if (name == "list") return set_command(options, Command::list, error);
    if (name == "test") return set_command(options, Command::test, error);
    if (name == "extract") return set_command(options, Command::extract, error);
    if (name == "info") return set_command(options, Command::info, error);
    if (name == "verify") return set_command(options, Command::verify, error);
    if (name == "export-signature" || name == "export-signed-part") {
        if (value.empty()) {
            *error = "--" + name + " needs a file name";
            return false;
        }
        (name == "export-signature" ? options->export_signature : options->export_signed_part) = value;
        return set_command(options, Command::export_parts, error);
    }
    if (name == "public-key") options->public_keys.push_back(value);
    if (name == "license") return set_command(options, Command::license, error);
    if (name == "target") {
        if (value.empty()) {
            *error = "--target needs a folder";
            return false;
        }
        options->target = value;
    }
    if (name == "yes") options->yes = true;
    if (name == "keep-existing") options->keep_existing = true;
    if (name == "update") options->update = true;
    if (name == "freshen") options->freshen = true;
    if (name == "keep-damaged") options->keep_damaged = true;
    if (name == "quiet") options->quiet = true;
    if (name == "password") options->ask_password = true;
    if (name == "password-file") options->password_file = value;
    if (name == "json") options->json = true;
    if (name == "archive-only") options->archive_only = true;
    if (name == "help") options->help = true;
    if (name == "version") options->version = true;
    return true;
}

const LongOption* find_long(const std::string& name)
{
    for (const LongOption& option : long_options)
        if (name == option.name)
            return &option;
    return nullptr;
}

const LongOption* find_short(char letter)
{
    for (const LongOption& option : long_options)
        if (option.short_name == letter)
            return &option;
    return nullptr;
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
            const LongOption* option = find_long(name);
            if (option == nullptr) {
                *error = "unknown option '--" + name + "'";
                return false;
            }
            if (has_value && !option->takes_value) {
                *error = "option '--" + name + "' takes no value";
                return false;
            }
            if (option->takes_value && !has_value) {
                if (i + 1 >= argc) {
                    *error = "option '--" + name + "' needs a value";
                    return false;
                }
                value = argv[++i];
            }
            if (!apply(options, name, value, error))
                return false;
            continue;
        }
        for (size_t at = 1; at < argument.size(); at++) {
            const LongOption* option = find_short(argument[at]);
            if (option == nullptr) {
                *error = std::string("unknown option '-") + argument[at] + "'";
                return false;
            }
            std::string value;
            if (option->takes_value) {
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
            if (!apply(options, option->name, value, error))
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
