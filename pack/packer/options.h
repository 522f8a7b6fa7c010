// The packer's command line: what vadido-pack was asked to do, parsed from
// its arguments, and the help and version texts.
//
//   vadido-pack [OPTIONS] OUTPUT INPUT...
//
// Options may stand anywhere before "--"; values follow their option as the
// next argument, or behind '=' (long options) or directly (short options).
// -C DIR is the one option whose place counts: it applies to the INPUTs
// behind it.
#pragma once

#include "pack/packer/compression.h"
#include "pack/packer/walk.h"

#include <optional>
#include <string>
#include <vector>

namespace packer {

enum class Verbosity { quiet, normal, verbose };

struct Options {
    std::string output;
    std::vector<Input> inputs;                 // each with the folder of the -C options before it
    std::vector<std::string> exclude_patterns; // --exclude, without "./" in front and '/' behind
    int method = method_best;
    std::optional<uint32_t> dictionary_size;   // --dict-size: method 14's largest dictionary
    bool archive_only = false;
    std::optional<std::string> module_file;
    std::optional<std::string> architecture;   // --arch, as uname -m names it
    std::optional<std::string> comment_text;
    std::optional<std::string> comment_file;
    std::optional<std::string> command_line;
    std::optional<std::string> password_file;
    bool ask_password = false;
    std::vector<std::string> text_patterns;
    std::optional<std::string> archive_name;
    bool unix_blocks = true;   // false: --no-unix, today's archives
    bool digest = true;        // false: --no-digest, no trailer (the archives of before)
    bool solid = true;         // false: --no-solid, every entry on its own (the archives of before)
    uint64_t solid_size = 0;   // --solid-size: file bytes of a group at most; 0: the default
    bool follow_links = false; // -L: store what links point to
    std::optional<std::string> run_program;  // --run: the setup command's program
    std::vector<std::string> run_arguments;  // --run-arg, in order
    bool temporary = false;                  // --temp: extract into a private temporary folder
    std::optional<std::string> license_file; // --license: the text the user must accept
    Verbosity verbosity = Verbosity::normal;
    std::optional<std::string> sign_key;          // --sign: the minisign secret key file
    std::optional<std::string> key_password_file; // --sign-password-file
    std::optional<std::string> trusted_comment;   // --trusted-comment; default: minisign's
    std::optional<std::string> new_key_prefix;    // --new-key PREFIX
    bool no_key_password = false;                 // --no-password: a new key without one
    std::optional<std::string> attach_signature;  // --attach-signature SIG.minisig
    std::optional<std::string> public_key;        // -P: a key string or a key file
};

enum class Action { pack, show_help, show_version, list_architectures, new_key, attach_signature };

struct ParsedCommandLine {
    Action action = Action::pack;
    Options options;
    std::string input_folder;   // while parsing: the folder the -C options so far lead to
    bool folder_unused = false; // while parsing: a -C that no INPUT has followed yet
};

// Parses the arguments behind argument zero.  Throws a usage error
// (PackError with exit_usage) for anything it cannot understand.
ParsedCommandLine parse_command_line(const std::vector<std::string>& arguments);

const char* help_text();
const char* version_text();

} // namespace packer
