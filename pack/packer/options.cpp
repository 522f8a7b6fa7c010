// The packer's command line (see options.h): a table of options, from
// which the loop over the arguments and --help's list of options are made,
// and the checks that need the whole line.
#include "pack/packer/options.h"

#include "pack/compressor/lzma2_coder.h"
#include "pack/packer/architecture.h"
#include "pack/packer/help_lines.h"
#include "pack/packer/error.h"
#include "pack/packer/signature.h"
#include "common/path_pattern.h"

#include <cctype>
#include <optional>
#include <string_view>

namespace packer {

namespace {

using Parsed = ParsedCommandLine;
using Value = const std::string&;
using Apply = void (*)(Parsed& parsed, Value value);

// One option: how it is named and shown in --help, and what it does.
struct OptionRule {
    char short_name;            // 0 when the option has no short form
    std::string_view long_name;
    std::string_view value;     // the name --help gives its value ("N"); empty: it takes none
    std::string_view help;      // its lines in --help, '\n' between them
    Apply apply;

    bool takes_value() const { return !value.empty(); }
};

int parse_method(const std::string& value)
{
    if (value == std::to_string(method_lzma2))
        return method_lzma2;
    if (value.size() != 1 || value[0] < '0' + method_stored || value[0] > '0' + method_fastest)
        throw usage_error("method must be 0, 1, 2, 3 or 14, not '" + value + "'");
    return value[0] - '0';
}

// --dict-size SIZE: bytes, or KiB or MiB with the suffix K, KiB, M or MiB
// (any case), from 4 KiB to 64 MiB.
uint32_t parse_dictionary_size(const std::string& value)
{
    const std::string wrong = "--dict-size must be a size from 4KiB to 64MiB (such as 8MiB), not '" + value + "'";
    size_t digits = 0;
    while (digits < value.size() && value[digits] >= '0' && value[digits] <= '9')
        digits++;
    if (digits == 0 || digits > 9)
        throw usage_error(wrong);
    uint64_t size = std::stoull(value.substr(0, digits));
    std::string suffix = value.substr(digits);
    for (char& c : suffix)
        c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
    if (suffix == "k" || suffix == "kib")
        size <<= 10;
    else if (suffix == "m" || suffix == "mib")
        size <<= 20;
    else if (!suffix.empty())
        throw usage_error(wrong);
    if (size < compressor::lzma2_dictionary_smallest || size > compressor::lzma2_dictionary_largest)
        throw usage_error(wrong);
    return static_cast<uint32_t>(size);
}

// -C DIR: a relative DIR is taken from the folder earlier -C options
// chose, as a run of cd commands would.
void change_folder(Parsed& parsed, const std::string& folder)
{
    // An empty name has to be refused before folder.front() is called below, which needs at least
    // one character.
    if (folder.empty())
        throw usage_error("-C needs a folder name");
    // With "-C a -C b" the folder becomes "a/b"; with "-C a -C /b" it becomes "/b". The first -C
    // has nothing to build on and is kept as given.
    bool relative = !parsed.input_folder.empty() && folder.front() != '/';
    parsed.input_folder = relative ? parsed.input_folder + "/" + folder : folder;
    // The flag stays set until operand() stores an INPUT; if it is still set at the end of the
    // line, finish() reports the -C as having no effect.
    parsed.folder_unused = true;
}

// --exclude PATTERN, kept in the form of the stored paths it is matched
// against: without "./" in front or '/' behind.
void add_exclusion(Parsed& parsed, const std::string& pattern)
{
    std::string kept = pattern;
    while (kept.starts_with("./"))
        kept.erase(0, 2);
    // The last character is kept even when it is '/', so the pattern "/" reaches the check for a
    // leading '/' and gets its message, rather than the one for a pattern that names nothing. As
    // an example of both loops, "././src//" is kept as "src", while "./" becomes empty and is
    // refused.
    while (kept.size() > 1 && kept.back() == '/')
        kept.pop_back();
    if (kept.empty() || kept == ".")
        throw usage_error("--exclude needs a pattern that names files or folders");
    if (kept.front() == '/')
        throw usage_error("--exclude '" + pattern + "': stored paths never begin with '/'; give the "
                          "pattern relative to the INPUT's folder");
    // The limit applies to the pattern as kept, so the "./" and '/' taken off above do not count
    // towards it. The message gives that shortened size as well.
    if (kept.size() > max_path_pattern)
        throw usage_error("--exclude pattern of " + std::to_string(kept.size()) + " bytes; at most " +
                          std::to_string(max_path_pattern));
    parsed.options.exclude_patterns.push_back(kept);
}

// --arch NAME, kept as uname -m names it.
void set_architecture(Parsed& parsed, const std::string& name)
{
    std::optional<std::string> known = architecture_named(name);
    if (!known)
        throw usage_error("unknown architecture '" + name +
                          "'; known: x86_64 (amd64), aarch64 (arm64), armv7l (armhf), i686 (i386), "
                          "ppc64le (ppc64el), s390x");
    parsed.options.architecture = *known;
}

// --solid-size SIZE: bytes, or with K, M or G behind them KiB, MiB or GiB;
// at least 1 byte and under 2 GiB.
void set_solid_size(Parsed& parsed, const std::string& value)
{
    size_t digits = 0;
    while (digits < value.size() && value[digits] >= '0' && value[digits] <= '9')
        digits++;
    std::string unit = value.substr(digits);
    const std::string_view units = "KMG";
    size_t shift = unit.empty() ? 0 : unit.size() == 1 && units.find(unit[0]) != std::string_view::npos
                                          ? 10 * (units.find(unit[0]) + 1)
                                          : 64;
    uint64_t size = 0;
    for (size_t i = 0; i < digits && size <= max_entry_size; i++)
        size = size * 10 + static_cast<uint64_t>(value[i] - '0');
    if (digits == 0 || digits > 10 || shift == 64 || size == 0 || (size << shift) > max_entry_size)
        throw usage_error("--solid-size must be a size from 1 byte to under 2 GiB (such as 4M), not '" + value +
                          "'");
    parsed.options.solid_size = size << shift;
}

void set_verbosity(Parsed& parsed, Verbosity verbosity)
{
    // Repeating the same switch is harmless, as in "-q -q". The other one is refused whichever
    // comes first, because the verbosity has then already left normal.
    if (parsed.options.verbosity != Verbosity::normal && parsed.options.verbosity != verbosity)
        throw usage_error("-q and -v cannot be combined");
    parsed.options.verbosity = verbosity;
}

void set_action(Parsed& parsed, Action action)
{
    if (parsed.action != Action::pack && parsed.action != action)
        throw usage_error("--new-key and --attach-signature cannot be combined");
    parsed.action = action;
}

const OptionRule option_table[] = {
    {'m', "method", "N",
     "0 stored, 1 best (default), 2 normal, 3 fastest,\n"
     "14 LZMA2 (see Methods below); a file that would\n"
     "not get smaller is stored",
     [](Parsed& p, Value v) { p.options.method = parse_method(v); }},
    {0, "dict-size", "SIZE",
     "with -m 14: each file's dictionary is at most SIZE\n"
     "(4KiB to 64MiB, suffix KiB or MiB; default 64MiB)\n"
     "and no larger than the file needs; the largest\n"
     "is what the self-extractor sets aside to extract",
     [](Parsed& p, Value v) { p.options.dictionary_size = parse_dictionary_size(v); }},
    {'C', "directory", "DIR",
     "read the INPUTs that follow from DIR (a relative\n"
     "DIR from the folder of the -C before it); OUTPUT\n"
     "and the option files stay where they were named",
     change_folder},
    {0, "exclude", "PATTERN",
     "leave out what the shell pattern selects, matched\n"
     "against each stored path and each name in it; a\n"
     "folder it selects is left out with everything in\n"
     "it; '*' and '?' match '/' and a leading '.' too,\n"
     "[...] is a set; repeatable",
     add_exclusion},
    {0, "archive-only", "",
     "write the bare archive, without the module",
     [](Parsed& p, Value) { p.options.archive_only = true; }},
    {0, "module", "FILE",
     "put the VADIDO module FILE in front of the archive\n"
     "(default: the module built into vadido-pack)",
     [](Parsed& p, Value v) { p.options.module_file = v; }},
    {0, "arch", "NAME",
     "the built-in module for the architecture NAME, as\n"
     "uname -m names it: x86_64, aarch64, armv7l, i686,\n"
     "ppc64le or s390x (or Debian's amd64, arm64, armhf,\n"
     "i386, ppc64el); default: this machine's; with\n"
     "--module, the architecture FILE must be for",
     set_architecture},
    {0, "list-archs", "",
     "list the architectures of the built-in modules\n"
     "and exit",
     [](Parsed& p, Value) { p.action = Action::list_architectures; }},
    {0, "comment", "TEXT",
     "the archive comment, shown when the archive runs\n"
     "(ended with a line feed if it has none)",
     [](Parsed& p, Value v) { p.options.comment_text = v; }},
    {0, "comment-file", "FILE",
     "the archive comment, read from FILE",
     [](Parsed& p, Value v) { p.options.comment_file = v; }},
    {0, "command-line", "ARGS",
     "arguments the self-extractor takes when it is run\n"
     "without any (at most 80 characters)",
     [](Parsed& p, Value v) { p.options.command_line = v; }},
    {'p', "password", "",
     "garble every file with a password typed at the\n"
     "terminal (asked twice, never shown)",
     [](Parsed& p, Value) { p.options.ask_password = true; }},
    {0, "password-file", "FILE",
     "garble with the first line of FILE as password",
     [](Parsed& p, Value v) { p.options.password_file = v; }},
    {0, "text", "PATTERN",
     "store files whose name matches the shell pattern\n"
     "(such as '*.txt') as text; repeatable; a pattern\n"
     "with '/' is matched against the whole path",
     [](Parsed& p, Value v) { p.options.text_patterns.push_back(v); }},
    {0, "name", "NAME",
     "the archive name kept in the archive\n"
     "(default: OUTPUT's file name)",
     [](Parsed& p, Value v) { p.options.archive_name = v; }},
    {'L', "follow-links", "",
     "store what symbolic links point to, not the links",
     [](Parsed& p, Value) { p.options.follow_links = true; }},
    {0, "no-unix", "",
     "keep no Unix details (the archives of versions\n"
     "before them, byte for byte); follows links",
     [](Parsed& p, Value) { p.options.unix_blocks = false; }},
    {0, "no-solid", "",
     "pack every file of methods 1 to 3 on its own (see\n"
     "Solid packing below; method 14 always groups)",
     [](Parsed& p, Value) { p.options.solid = false; }},
    {0, "solid-size", "SIZE",
     "at most SIZE bytes of files in one group (K, M or\n"
     "G behind the number: KiB, MiB or GiB; default 1M)",
     set_solid_size},
    {0, "run", "PROGRAM",
     "the setup command: run PROGRAM in the extraction\n"
     "folder once every entry has been extracted;\n"
     "PROGRAM is an absolute path, or the path of a\n"
     "packed file with a run bit (./app/setup.sh)",
     [](Parsed& p, Value v) { p.options.run_program = v; }},
    {0, "run-arg", "ARG",
     "a word given to PROGRAM; repeatable",
     [](Parsed& p, Value v) { p.options.run_arguments.push_back(v); }},
    {0, "temp", "",
     "with --run: a run without a target extracts\n"
     "into a new private temporary folder, runs the\n"
     "command there and removes the folder",
     [](Parsed& p, Value) { p.options.temporary = true; }},
    {0, "no-digest", "",
     "end the file without the digest trailer (the\n"
     "archives of before, byte for byte)",
     [](Parsed& p, Value) { p.options.digest = false; }},
    {0, "sign", "KEYFILE",
     "sign the file with the minisign secret key KEYFILE\n"
     "(see Signing below)",
     [](Parsed& p, Value v) { p.options.sign_key = v; }},
    {0, "sign-password-file", "FILE",
     "the password of an encrypted KEYFILE, or of\n"
     "--new-key's key, from the first line of FILE;\n"
     "without it the password is asked at the terminal",
     [](Parsed& p, Value v) { p.options.key_password_file = v; }},
    {0, "trusted-comment", "TEXT",
     "the signature's trusted comment, one line\n"
     "(default, as minisign's: timestamp:SECONDS, a tab,\n"
     "file:OUTPUT's name, a tab, hashed)",
     [](Parsed& p, Value v) { p.options.trusted_comment = v; }},
    {0, "new-key", "PREFIX",
     "make a key pair in minisign's formats: PREFIX.key\n"
     "(mode 0600) and PREFIX.pub; the password is asked\n"
     "twice; an existing file is never replaced",
     [](Parsed& p, Value v) {
         set_action(p, Action::new_key);
         p.options.new_key_prefix = v;
     }},
    {0, "no-password", "",
     "with --new-key: a secret key without a password",
     [](Parsed& p, Value) { p.options.no_key_password = true; }},
    {0, "attach-signature", "SIG.minisig",
     "put a signature that minisign -S made\n"
     "over FILE's signed part (vadido-unpack\n"
     "--export-signed-part writes it) into FILE's\n"
     "trailer; refused unless it is good by -P's key;\n"
     "FILE is replaced whole, never half-written",
     [](Parsed& p, Value v) {
         set_action(p, Action::attach_signature);
         p.options.attach_signature = v;
     }},
    {'P', "public-key", "KEY",
     "a public key string (RW...) or a file holding one",
     [](Parsed& p, Value v) { p.options.public_key = v; }},
    {0, "license", "FILE",
     "a license (UTF-8 text, at most 256 KiB) that the\n"
     "self-extractor shows and asks to be accepted\n"
     "before it extracts (--accept accepts it)",
     [](Parsed& p, Value v) { p.options.license_file = v; }},
    {'q', "quiet", "",
     "print nothing but errors",
     [](Parsed& p, Value) { set_verbosity(p, Verbosity::quiet); }},
    {'v', "verbose", "",
     "name every file as it is added\n"
     "(otherwise one summary line ends a run: OUTPUT,\n"
     "entries, bytes in, OUTPUT's size, their ratio and\n"
     "the time taken)",
     [](Parsed& p, Value) { set_verbosity(p, Verbosity::verbose); }},
    {'h', "help", "",
     "show this help and exit",
     [](Parsed& p, Value) { p.action = Action::show_help; }},
    {'V', "version", "",
     "show the version and exit",
     [](Parsed& p, Value) { p.action = Action::show_version; }},
};

// Names must match in full: "--verb" is not taken as short for "--verbose". The pointer leads into
// option_table, so callers do not own it.
const OptionRule* find_long(std::string_view name)
{
    for (const OptionRule& rule : option_table)
        if (rule.long_name == name)
            return &rule;
    return nullptr;
}

const OptionRule* find_short(char name)
{
    // Rows without a short form hold 0, which the first test skips, so that they can be reached
    // only by their long name.
    for (const OptionRule& rule : option_table)
        if (rule.short_name != 0 && rule.short_name == name)
            return &rule;
    return nullptr;
}

// Walks the arguments, applying options and collecting operands.
class ArgumentWalk {
public:
    // Only a reference to the arguments is kept, so the vector must outlive the walk.
    // parse_command_line() meets this by building the walk and running it in one expression.
    explicit ArgumentWalk(const std::vector<std::string>& arguments) : arguments_(arguments) {}

    ParsedCommandLine run()
    {
        bool options_ended = false;
        // index_ is a member rather than a local because next_value() moves it on when an option
        // takes the following argument as its value. The loop then continues behind that value.
        for (index_ = 0; index_ < arguments_.size(); index_++) {
            const std::string& argument = arguments_[index_];
            // A lone "-" and an empty argument are operands, being too short to hold an option
            // letter. This size test must come before argument[0] and argument[1] are looked at.
            // After "--", arguments such as "-x" are operands too.
            if (options_ended || argument.size() < 2 || argument[0] != '-')
                operand(argument);
            else if (argument == "--")
                options_ended = true;
            else if (argument[1] == '-')
                long_option(argument.substr(2));
            else
                short_options(argument.substr(1));
        }
        return finish();
    }

private:
    // OUTPUT, then the INPUTs, each read from the folder -C chose for it.
    void operand(const std::string& argument)
    {
        // The first operand becomes OUTPUT and returns before folder_unused is cleared, since -C
        // does not apply to it. In "-C src out.exe a.txt" the flag therefore stays set past
        // out.exe and is cleared by a.txt, which is stored with the folder "src".
        if (!output_) {
            output_ = argument;
            return;
        }
        parsed_.options.inputs.push_back({parsed_.input_folder, argument});
        parsed_.folder_unused = false;
    }

    void long_option(const std::string& text)
    {
        size_t equals = text.find('=');
        std::string name = text.substr(0, equals);
        const OptionRule* rule = find_long(name);
        if (rule == nullptr)
            throw usage_error("unknown option '--" + name + "'");
        if (name == "password" && equals != std::string::npos)
            throw usage_error("--password takes no value: a password on the command line can be seen "
                              "by other users; type it when asked, or use --password-file FILE");
        if (!rule->takes_value() && equals != std::string::npos)
            throw usage_error("option '--" + name + "' takes no value");
        if (!rule->takes_value())
            rule->apply(parsed_, {});
        else if (equals != std::string::npos)
            rule->apply(parsed_, text.substr(equals + 1));
        else
            rule->apply(parsed_, next_value("--" + name));
    }

    // One or more short options in one argument, as in -qv or -m3.
    void short_options(const std::string& letters)
    {
        for (size_t i = 0; i < letters.size(); i++) {
            const OptionRule* rule = find_short(letters[i]);
            if (rule == nullptr)
                throw usage_error(std::string("unknown option '-") + letters[i] + "'");
            if (!rule->takes_value()) {
                rule->apply(parsed_, {});
                continue;
            }
            std::string rest = letters.substr(i + 1);
            rule->apply(parsed_, rest.empty() ? next_value(std::string("-") + letters[i]) : rest);
            return;
        }
    }

    const std::string& next_value(const std::string& option)
    {
        // The following argument is taken whatever it looks like, so "--comment -q" makes "-q" the
        // comment and "--comment --" does not end the options. Only the end of the line is an
        // error.
        if (index_ + 1 >= arguments_.size())
            throw usage_error("option '" + option + "' needs a value");
        // The index is moved before it is used, which leaves it on the value; the step of the loop
        // in run() then goes past it.
        return arguments_[++index_];
    }

    ParsedCommandLine finish()
    {
        check_key_options();
        if (parsed_.action == Action::new_key)
            return finish_new_key();
        if (parsed_.action == Action::attach_signature)
            return finish_attach();
        if (parsed_.action != Action::pack)
            return parsed_;
        Options& options = parsed_.options;
        if (!output_)
            throw usage_error("no OUTPUT given");
        if (options.inputs.empty())
            throw usage_error("no INPUT given");
        if (parsed_.folder_unused)
            throw usage_error("-C " + parsed_.input_folder + " is followed by no INPUT");
        options.output = *output_;
        if (options.comment_text && options.comment_file)
            throw usage_error("--comment and --comment-file cannot be combined");
        if (options.ask_password && options.password_file)
            throw usage_error("--password and --password-file cannot be combined");
        if (!options.run_program && (!options.run_arguments.empty() || options.temporary))
            throw usage_error("--run-arg and --temp need --run");
        if (options.archive_only && options.module_file)
            throw usage_error("--archive-only and --module cannot be combined");
        if (options.archive_only && options.architecture)
            throw usage_error("--archive-only and --arch cannot be combined");
        if (options.sign_key && !options.digest)
            throw usage_error("--sign signs the digest, which --no-digest leaves out");
        if (options.trusted_comment && !options.sign_key)
            throw usage_error("--trusted-comment goes with --sign");
        if (options.key_password_file && !options.sign_key)
            throw usage_error("--sign-password-file goes with --sign or --new-key");
        if (options.dictionary_size && options.method != method_lzma2)
            throw usage_error("--dict-size needs -m 14");
        return parsed_;
    }

    // The options of signing that only some actions take.
    void check_key_options()
    {
        const Options& options = parsed_.options;
        if (options.no_key_password && parsed_.action != Action::new_key)
            throw usage_error("--no-password goes with --new-key");
        if (options.public_key && parsed_.action != Action::attach_signature)
            throw usage_error("-P goes with --attach-signature");
        if (options.trusted_comment)
            check_trusted_comment(*options.trusted_comment);
    }

    ParsedCommandLine finish_new_key()
    {
        const Options& options = parsed_.options;
        if (output_ || !options.inputs.empty())
            throw usage_error("--new-key PREFIX takes no OUTPUT or INPUT");
        if (options.new_key_prefix->empty())
            throw usage_error("--new-key needs a PREFIX for PREFIX.key and PREFIX.pub");
        if (options.no_key_password && options.key_password_file)
            throw usage_error("--no-password and --sign-password-file cannot be combined");
        if (options.sign_key || options.trusted_comment)
            throw usage_error("--new-key cannot be combined with --sign or --trusted-comment");
        return parsed_;
    }

    ParsedCommandLine finish_attach()
    {
        Options& options = parsed_.options;
        if (!output_ || !options.inputs.empty())
            throw usage_error("--attach-signature SIG.minisig -P KEY FILE takes one FILE");
        if (!options.public_key)
            throw usage_error("--attach-signature needs the public key: -P KEY (a key string or a key file)");
        if (options.sign_key || options.key_password_file || options.trusted_comment || !options.digest)
            throw usage_error("--attach-signature takes only -P and FILE");
        options.output = *output_;
        return parsed_;
    }

    // The state of the walk: the arguments and the place in them, the OUTPUT once seen, and the
    // result that the apply functions fill in. output_ is optional so that an empty first operand
    // still counts as given, and the one behind it is an INPUT.
    const std::vector<std::string>& arguments_;
    size_t index_ = 0;
    std::optional<std::string> output_; // the first operand
    ParsedCommandLine parsed_;
};

} // namespace

ParsedCommandLine parse_command_line(const std::vector<std::string>& arguments)
{
    return ArgumentWalk(arguments).run();
}

namespace {

// --help: this head, the table's options, this tail.
const char help_head[] =
    "Usage: vadido-pack [OPTIONS] OUTPUT INPUT...\n"
    "       vadido-pack --new-key PREFIX [--no-password]\n"
    "       vadido-pack --attach-signature SIG.minisig -P KEY FILE\n"
    "Makes OUTPUT, a self-extracting archive: the VADIDO module followed by an\n"
    "archive of the INPUT files and folders (folders with everything in them).\n"
    "Paths are stored as given, relative to the current folder (or to the\n"
    "folder of -C). Every file and folder keeps its permission bits (run bits\n"
    "too) and its modification time to the nanosecond; symbolic links are\n"
    "stored as links, and must lead to a place inside the packed tree. Owners,\n"
    "hard links and extended attributes are not kept. Readers that know\n"
    "nothing of these Unix details still get each file's local time (in\n"
    "2-second steps, 1980 to 2107) and read-only bit.\n"
    "Every INPUT that cannot be stored is named, and then nothing is written.\n"
    "\n"
    "Options:\n";
const char help_tail[] =
    "\n"
    "Methods, as measured on text and programs (one core's speed; a large\n"
    "file is cut into parts that all cores compress at once):\n"
    "  1 best     the smallest archives, about 6% smaller than method 3,\n"
    "             at about 4 MB/s\n"
    "  2 normal   about 3.5% smaller than method 3, at about 16 MB/s\n"
    "  3 fastest  about 60 MB/s\n"
    "  0 stored   the files as they are\n"
    "  14 LZMA2   about the size of xz -9e, at xz -9e's speed (liblzma codes\n"
    "             it; files are coded side by side while their coders' memory\n"
    "             beyond their dictionaries fits in 256 MiB, one always; a\n"
    "             coder takes about 10.5 times its dictionary: 674 MiB at\n"
    "             64 MiB); extracting needs a VADIDO module that knows it:\n"
    "             other readers of the format fail its test\n"
    "Data that is already compressed takes every method about as long as\n"
    "method 3 and is stored when it does not get smaller.\n"
    "\n"
    "Solid packing: when a folder is packed with method 1, 2 or 3, its files\n"
    "go in groups of up to 1 MiB (--solid-size), each compressed as one\n"
    "stream, so that a file may refer back to the files before it in its\n"
    "group (a folder of small headers packs about a fifth smaller).\n"
    "The self-extractor still extracts any file alone (it decodes the files\n"
    "before it in its group without writing them). Links, files over 8 MiB\n"
    "and archives of single files are packed as before. Readers of the\n"
    "archive format that know nothing of groups extract the whole archive\n"
    "right, but fail the test of files they extract alone.\n"
    "\n"
    "Every file ends with a BLAKE2b-512 digest of all its bytes, which the\n"
    "self-extractor and vadido-unpack check before they write or run anything:\n"
    "it guards against damage and a changed payload, not against whoever can\n"
    "change the file and write a new digest; it does not tell who made the file.\n"
    "\n"
    "Signing: with --sign the trailer also holds minisign's signature of the\n"
    "digest (Ed25519, minisign's prehashed form), with its trusted comment.\n"
    "vadido-unpack --verify -P KEY and minisign -V (on the part vadido-unpack\n"
    "--export-signed-part writes) check it without running the file. Keys are\n"
    "minisign's: those that minisign -G makes work, and --new-key's work with\n"
    "minisign. Decrypting an encrypted secret key takes minisign's scrypt\n"
    "settings: about 1 GiB of memory and a few seconds, outside the memory the\n"
    "packer otherwise keeps to. The password is never taken from the command\n"
    "line and never shown.\n"
    "\n"
    "Garbling is obfuscation, not encryption: it keeps a casual reader from the\n"
    "contents, not anyone who tries. Do not rely on it to protect secrets.\n"
    "A password is never taken from the command line, where other users can\n"
    "see it. It may not be empty nor hold a blank, so that it can be typed\n"
    "behind the self-extractor's -g switch.\n"
    "\n"
    "Limits of the archive format:\n"
    "  - each file must be under 2 GiB (2,147,483,648 bytes);\n"
    "  - a stored path has at most 511 bytes;\n"
    "  - a link's target has at most 1,023 bytes;\n"
    "  - the classic date field runs from 1980-01-01 to 2107-12-31 in steps of\n"
    "    two seconds (dates outside are set to the nearest end); the Unix block\n"
    "    keeps the exact time, the permission bits and links, and with\n"
    "    --no-unix only that date and the read-only bit are kept;\n"
    "  - owners, hard links and extended attributes are never kept.\n"
    "\n"
    "Environment:\n"
    "  SOURCE_DATE_EPOCH  seconds since 1970-01-01 00:00:00 UTC: the archive\n"
    "                     date (as a UTC time); with it the same inputs always\n"
    "                     give the same bytes, signed ones too (it is the\n"
    "                     default trusted comment's timestamp)\n"
    "\n"
    "Exit status: 0 done, 1 failed (nothing is left behind), 2 bad usage.\n";

// An option's help starts in this column, or two blanks behind a longer
// "  -x, --name VALUE".
const size_t help_column = 26;

// The option lines of --help, made from the table.
std::string options_help()
{
    std::string text;
    for (const OptionRule& rule : option_table) {
        text += option_help_lines(rule.short_name, rule.long_name, rule.value, rule.help, help_column);
    }
    return text;
}

} // namespace

const char* help_text()
{
    static const std::string text = help_head + options_help() + help_tail;
    return text.c_str();
}

const char* version_text()
{
    // The pieces are joined at compile time, so VADIDO_VERSION must be defined as a string
    // literal.
    return "vadido-pack " VADIDO_VERSION "\n";
}

} // namespace packer
