// Every text that comes from the command line, the archive or the own path
// reaches the terminal masked, on standard output and standard error alike:
// each byte 0x01 to 0xFF (0x00 cannot stand in an argument, a file name or
// a text of the archive) goes through every message that shows such a
// text, and the result is checked against a masking written here from the
// rule: bytes below 0x20, 0x7F and every byte of a C1 control (0x80 to 0x9F
// alone, or encoded as C2 80 to C2 9F) show as '?', well-formed UTF-8 and
// the other high bytes as they are.
#include "control/gnu_options.h"
#include "base/switches.h"
#include "tests/support/golden.h"
#include "tests/test_pack_support.h"

#include <cctype>

using namespace pack_test;

namespace {

// The GNU-style short options, from the module's table.
std::string gnu_short_letters()
{
    std::string letters;
    for (const GnuOption& option : gnu_options)
        if (option.short_name != 0)
            letters += option.short_name;
    return letters;
}


// Every byte but NUL, each standing alone: in rising order no two of them
// make a UTF-8 sequence.
std::string every_byte()
{
    std::string text;
    for (int byte = 1; byte <= 0xFF; byte++)
        text += static_cast<char>(byte);
    return text;
}

// Sequences of more than one byte: a C1 control encoded, well-formed UTF-8
// of two, three and four bytes, an encoded surrogate (not well-formed).
const std::string sequences = "\xC2\x9B" "2J \xC2\x80 \xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80 \xED\xA0\x80";

// The code point of the well-formed UTF-8 sequence at `at`, with its
// length, or 0 when there is none.
unsigned utf8_at(const std::string& text, size_t at, unsigned* code)
{
    unsigned char lead = static_cast<unsigned char>(text[at]);
    unsigned length = lead >= 0xC2 && lead <= 0xDF ? 2 : lead >= 0xE0 && lead <= 0xEF ? 3
                    : lead >= 0xF0 && lead <= 0xF4 ? 4 : 0;
    if (length == 0 || at + length > text.size())
        return 0;
    unsigned value = lead & (0xFF >> (length + 1));
    for (unsigned i = 1; i < length; i++) {
        unsigned char next = static_cast<unsigned char>(text[at + i]);
        if ((next & 0xC0) != 0x80)
            return 0;
        value = value << 6 | (next & 0x3F);
    }
    static const unsigned smallest[] = {0, 0, 0x80, 0x800, 0x10000};
    if (value < smallest[length] || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF))
        return 0;
    *code = value;
    return length;
}

std::string masked(const std::string& text)
{
    std::string out;
    for (size_t at = 0; at < text.size();) {
        unsigned char byte = static_cast<unsigned char>(text[at]);
        unsigned code = 0;
        unsigned length = byte >= 0x80 ? utf8_at(text, at, &code) : 0;
        if (length > 0) {
            out += code <= 0x9F ? std::string(length, '?') : text.substr(at, length);
            at += length;
            continue;
        }
        bool control = byte < 0x20 || byte == 0x7F || (byte >= 0x80 && byte <= 0x9F);
        out += control ? '?' : static_cast<char>(byte);
        at++;
    }
    return out;
}

// A self-extractor in a fresh folder.
struct Installer {
    sfx::TempDir dir;
    std::string exe;
};

// Packs app/readme.txt into dir/setup with `options` for the packer.
void pack(Installer& installer, std::vector<std::string> options)
{
    make_file(installer.dir / "in/app/readme.txt", "read me\n");
    options.insert(options.end(), {"--module", sfx::module_path(), "-C", "in", "setup", "app"});
    sfx::RunResult packed = run_packer(installer.dir.path(), options);
    ASSERT_EQ(packed.exit_code, 0) << packed.err;
    installer.exe = installer.dir / "setup";
}

std::string hint(const std::string& exe)
{
    return "Try '" + masked(exe) + " --help' for more information.\n";
}

// ---------------------------------------------------------------------------
// The GNU-style form's messages
// ---------------------------------------------------------------------------

TEST(ShownTexts, UsageErrorsMaskTheArgumentsTheyShow)
{
    Installer installer;
    pack(installer, {});
    const std::string all = every_byte() + sequences;
    const std::string long_text = all + all + all; // longer than a folder or pattern may be
    std::vector<std::string> too_many = {"--yes"};
    for (int i = 0; i < 64; i++)
        too_many.push_back("p" + std::to_string(i));
    too_many.push_back(all);
    struct Case {
        const char* name;
        std::vector<std::string> arguments;
        std::string message;
    } cases[] = {
        {"unknown option", {"--yes", "--" + all}, "unknown option --" + masked(all)},
        {"a value where none goes", {"--yes=" + all}, "no value goes with --yes=" + masked(all)},
        {"a folder too long", {"--yes", "--target", long_text}, "bad folder name: " + masked(long_text)},
        {"a pattern too long", {"--yes", long_text}, "pattern too long: " + masked(long_text)},
        {"a pattern too many", too_many, "too many patterns: " + masked(all)},
        {"--info with a value", {"--info=" + all}, "no value goes with --info=" + masked(all)},
    };
    for (const Case& c : cases) {
        sfx::RunResult result = run_sfx(installer.exe, installer.dir.path(), c.arguments);
        EXPECT_EQ(result.exit_code, 2) << c.name;
        EXPECT_EQ(result.out, "") << c.name;
        EXPECT_EQ(result.err, "setup: " + c.message + "\n" + hint(installer.exe)) << c.name;
    }

    // A password file that cannot be read is named as given.
    sfx::RunResult unread =
        run_sfx(installer.exe, installer.dir.path(), {"--yes", "--password-file", "nowhere/" + all});
    EXPECT_EQ(unread.exit_code, 1);
    EXPECT_EQ(unread.err, "setup: nowhere/" + masked(all) + ": No such file or directory\n");
}

TEST(ShownTexts, EveryByteAsAnUnknownOptionLetter)
{
    Installer installer;
    pack(installer, {});
    std::string help = run_sfx(installer.exe, installer.dir.path(), {"-?"}).out;
    size_t usage = help.find("Usage:");
    ASSERT_NE(usage, std::string::npos) << help;
    const std::string gnu_letters = gnu_short_letters();
    for (int byte = 1; byte <= 0xFF; byte++) {
        char c = static_cast<char>(byte);
        std::string letter(1, c);
        if (c != '-' && gnu_letters.find(c) == std::string::npos) {
            sfx::RunResult result = run_sfx(installer.exe, installer.dir.path(), {"--yes", "-" + letter});
            EXPECT_EQ(result.exit_code, 2) << byte;
            EXPECT_EQ(result.err, "setup: unknown option -" + masked(letter) + "\n" + hint(installer.exe)) << byte;
        }
        std::string upper(1, static_cast<char>(byte >= 'a' && byte <= 'z' ? byte - 'a' + 'A' : byte));
        if (c != '-' && strchr(switch_letters, upper[0]) == nullptr) {
            // The classic form: banner, the letter upper-cased, the help.
            sfx::RunResult result = run_sfx(installer.exe, installer.dir.path(), {"-" + letter});
            EXPECT_EQ(result.exit_code, 1) << byte;
            EXPECT_EQ(result.out, help.substr(0, usage) + "Bad switch or command: " + masked(upper) + "\n\n" +
                                      help.substr(usage)) << byte;
        }
    }
}

TEST(ShownTexts, TheArchivesBuiltInCommandLineIsMaskedLikeTheUsersOwn)
{
    // The built-in line holds 80 characters, split at blanks and ended by a
    // line feed: the other bytes go through it in pieces.
    std::string rest;
    for (char c : every_byte() + sequences)
        if (c != ' ' && c != '\n')
            rest += c;
    const size_t piece = 80 - std::string("--yes --").size();
    for (size_t at = 0; at < rest.size(); at += piece) {
        std::string text = rest.substr(at, piece);
        Installer installer;
        pack(installer, {"--command-line", "--yes --" + text});
        sfx::RunResult result = run_sfx(installer.exe, installer.dir.path(), {});
        EXPECT_EQ(result.exit_code, 2) << at;
        EXPECT_EQ(result.err, "setup: unknown option --" + masked(text) + "\n" + hint(installer.exe)) << at;
    }
}

// ---------------------------------------------------------------------------
// The own path
// ---------------------------------------------------------------------------

TEST(ShownTexts, TheOwnPathInHelpUsageErrorsAndTheBanner)
{
    // A file name may hold every byte but NUL and '/'.
    std::string name = "p";
    for (char c : every_byte())
        if (c != '/')
            name += c;
    ASSERT_EQ(name.size(), 255u);
    Installer installer;
    writer::ArchiveWriter archive;
    archive.main_header(sfx::main_header("", 0));
    archive.stored_entry(sfx::file_header("a.txt"), sfx::bytes_of("a"));
    archive.end();
    installer.exe = sfx::make_sfx(installer.dir, name, archive);
    const std::string& exe = installer.exe;
    sfx::RunResult help = run_sfx(exe, installer.dir.path(), {"--help"});
    EXPECT_EQ(help.exit_code, 0);
    EXPECT_EQ(help.out.substr(0, help.out.find('\n') + 1),
              "Usage: " + masked(exe) + " [OPTION]... [PATTERN]... [-- WORD...]\n");
    sfx::RunResult usage = run_sfx(exe, installer.dir.path(), {"--bogus"});
    EXPECT_EQ(usage.exit_code, 2);
    EXPECT_EQ(usage.err, masked(name) + ": unknown option --bogus\n" + hint(exe));
    sfx::RunResult listed = run_sfx(exe, installer.dir.path(), {"-l"});
    EXPECT_EQ(listed.exit_code, 0);
    EXPECT_EQ(listed.out.substr(0, listed.out.find("Archive date")),
              masked(name) + ": VADIDO self-extracting archive\n"
                             "Copyright (c) the VADIDO developers. All rights reserved.\n"
                             "Processing archive: " + masked(exe) + "\n");
}

// ---------------------------------------------------------------------------
// The setup command line
// ---------------------------------------------------------------------------

TEST(ShownTexts, TheSetupCommandLineAsVadidoUnpackShowsIt)
{
    const std::string all = every_byte();
    Installer installer;
    pack(installer, {"--run", "/bin/echo", "--run-arg", all, "--run-arg", sequences, "--run-arg",
                     "\xC3\xA9t\xC3\xA9", "--run-arg", std::string(600, 'w') + "\xC2\x9B"});
    const std::string words = "/bin/echo '" + masked(all) + "' '" + masked(sequences) + "' \xC3\xA9t\xC3\xA9 '" +
                              std::string(600, 'w') + "??" "'";
    for (const char* command : {"-l", "-t", "-v"}) {
        sfx::RunResult result = run_sfx(installer.exe, installer.dir.path(), {command});
        EXPECT_EQ(result.exit_code, 0) << command;
        EXPECT_NE(result.out.find("\nSetup command: " + words + "\n"), std::string::npos) << command << result.out;
    }
    // Before the question, too.
    sfx::RunOptions options = sfx::answering("n\n");
    options.cwd = installer.dir.path();
    sfx::RunResult asked = sfx::run(installer.exe, {}, options);
    EXPECT_NE(asked.out.find("\nSetup command: " + words + "\nContinue extraction? "), std::string::npos) << asked.out;
    sfx::RunResult info = sfx::run(VADIDO_UNPACK_PATH, {"--info", installer.exe});
    EXPECT_EQ(info.exit_code, 0) << info.err;
    EXPECT_NE(info.out.find("\nSetup command (not run): " + words + "\n"), std::string::npos) << info.out;
}

// ---------------------------------------------------------------------------
// vadido-unpack's own messages
// ---------------------------------------------------------------------------

TEST(ShownTexts, VadidoUnpacksMessagesMaskTheirArguments)
{
    const std::string all = every_byte() + sequences;
    std::string no_equals = all; // an option's name ends at '='
    no_equals.erase(no_equals.find('='), 1);
    sfx::TempDir dir;
    Installer installer;
    pack(installer, {});
    const std::string unpack = VADIDO_UNPACK_PATH;
    const std::string usage_hint = "Try 'vadido-unpack --help' for more information.\n";
    struct Case {
        const char* name;
        std::vector<std::string> arguments;
        int exit_code;
        std::string err;
    } cases[] = {
        {"unknown option", {"--" + no_equals}, 2,
         "vadido-unpack: unknown option '--" + masked(no_equals) + "'\n" + usage_hint},
        {"a file that is not there", {dir / all.substr(0x30)}, 1,
         "vadido-unpack: " + masked(dir / all.substr(0x30)) + ": No such file or directory\n"},
        {"a pattern that matches nothing", {installer.exe, all}, 1,
         "vadido-unpack: " + masked(all) + ": no entry matches\n"},
    };
    for (const Case& c : cases) {
        sfx::RunResult result = sfx::run(unpack, c.arguments);
        EXPECT_EQ(result.exit_code, c.exit_code) << c.name;
        EXPECT_EQ(result.err, c.err) << c.name;
    }
    // JSON escapes every control character, C1 ones included.
    writer::ArchiveWriter archive;
    archive.main_header(sfx::main_header(all + "\n", 0));
    archive.stored_entry(sfx::file_header("p\xC2\x9B" "2J\x1B[2J\x9B"), sfx::bytes_of("x"));
    archive.end();
    std::string exe = sfx::make_sfx(dir, "json.run", archive);
    sfx::RunResult json = sfx::run(unpack, {"--json", exe});
    EXPECT_EQ(json.exit_code, 0) << json.err;
    EXPECT_NE(json.out.find("\"p\\u009b2J\\u001b[2J\\ufffd\""), std::string::npos) << json.out;
    for (size_t at = 0; at < json.out.size(); at++) {
        unsigned char byte = static_cast<unsigned char>(json.out[at]);
        bool c1 = byte == 0xC2 && at + 1 < json.out.size() && static_cast<unsigned char>(json.out[at + 1]) <= 0x9F;
        EXPECT_TRUE((byte >= 0x20 && byte != 0x7F && !c1) || byte == '\n') << "byte " << int(byte) << " at " << at;
    }
    // Its short options, as its --help shows them.
    const std::string unpack_short_letters = golden::short_letters_in_help(golden::expected("unpack_help", "stdout"));
    ASSERT_NE(unpack_short_letters, "");
    for (int byte = 1; byte <= 0xFF; byte++) {
        std::string letter(1, static_cast<char>(byte));
        if (byte == '-' || unpack_short_letters.find(static_cast<char>(byte)) != std::string::npos)
            continue;
        sfx::RunResult result = sfx::run(unpack, {"-" + letter, installer.exe});
        EXPECT_EQ(result.exit_code, 2) << byte;
        EXPECT_EQ(result.err, "vadido-unpack: unknown option '-" + masked(letter) + "'\n" + usage_hint) << byte;
    }
}

} // namespace
