// The command line of vadido-unpack, GNU style: long options never
// abbreviated, short ones bundled, values as "-C DIR", "-CDIR",
// "--target DIR" or "--target=DIR", "--" before operands that start with
// '-'.  Options may stand before, between and after the operands.
#pragma once

#include <string>
#include <vector>

namespace unpack {

enum class Command { list, test, extract, info, license, verify, export_parts };

struct Options {
    Command command = Command::list;
    bool command_given = false;      // one of -l, -t, -x, --info, --license, --verify, --export-* was given
    std::string target;              // -C/--target; empty: the current folder
    bool yes = false;                // -y/--yes
    bool keep_existing = false;      // --keep-existing
    bool update = false;             // --update
    bool freshen = false;            // --freshen
    bool keep_damaged = false;       // --keep-damaged
    bool quiet = false;              // -q/--quiet
    bool ask_password = false;       // --password
    std::string password_file;       // --password-file FILE
    bool json = false;               // --json
    bool archive_only = false;       // --archive-only
    std::vector<std::string> public_keys; // -P/--public-key: key strings or key files
    std::string export_signature;    // --export-signature FILE.minisig
    std::string export_signed_part;  // --export-signed-part FILE
    bool help = false;               // -h/--help
    bool version = false;            // --version
    std::string file;                // the first operand
    std::vector<std::string> patterns; // the operands behind it
};

// Fills `options` from the arguments; false with a one-line reason in
// `error` for a usage error.
bool parse_options(int argc, char** argv, Options* options, std::string* error);

// The --help text, made from the option table.
extern const char* const help_text;

} // namespace unpack
