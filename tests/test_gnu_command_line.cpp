// The GNU-style command line beside the classic one: taken only when the
// first argument with a prefix begins with '-' and a "--name" comes before
// any lone "--"; the options of an installer run, usage errors with exit
// code 2 and a hint on standard error, and the classic lines that look
// alike keeping their meaning.
#include "control/gnu_options.h"
#include "tests/support/terminal.h"
#include "tests/test_pack_support.h"

using namespace pack_test;

namespace {

const char setup_script[] =
    "#!/bin/sh\n"
    "echo \"args=$*\" > ran.txt\n"
    "echo setup ran\n"
    "exit \"$1\"\n";

// dir/out.sfx: app/ and a file named --notes, with the setup command
// "app/setup.sh 0"; `options` go to the packer first.
std::string pack_installer(const sfx::TempDir& dir, std::vector<std::string> options = {})
{
    make_file(dir / "in/app/setup.sh", setup_script, 1700000000, 0755);
    make_file(dir / "in/app/bin/tool", "tool\n", 1700000000, 0755);
    make_file(dir / "in/--notes", "notes\n");
    options.insert(options.end(), {"--run", "./app/setup.sh", "--run-arg", "0", "--module", sfx::module_path(),
                                   "-C", "in", "out.sfx", "app", "--", "--notes"});
    sfx::RunResult packed = run_packer(dir.path(), options);
    EXPECT_EQ(packed.exit_code, 0) << packed.err;
    return dir / "out.sfx";
}

struct Line {
    const char* name;
    std::vector<std::string> arguments;
    int exit_code;
    const char* out;        // exact standard output when not null; "*" for the extraction's
    const char* err;        // exact standard error; %s stands for the exe's path
    const char* ran;        // ran.txt in T, or null when the command must not run
    bool extracted;         // T/app/setup.sh is there
};

void PrintTo(const Line& line, std::ostream* out)
{
    *out << line.name;
}

class GnuLine : public ::testing::TestWithParam<Line> {};

const char hint[] = "Try '%s --help' for more information.\n";
const char not_run_by_choice[] = "out.sfx: Setup command not run: --no-run\n";
const char not_run_for_patterns[] = "out.sfx: Setup command not run: patterns given\n";

const Line lines[] = {
    {"--target without '/' and --yes", {"--target", "T", "--yes"}, 0, "*", "", "args=0\n", true},
    {"short options mixed in", {"-y", "--target", "T"}, 0, "*", "", "args=0\n", true},
    {"-C DIR and -y", {"-y", "-C", "T", "--no-run"}, 0, "*", not_run_by_choice, nullptr, true},
    {"-CDIR", {"-yCT", "--no-run"}, 0, "*", not_run_by_choice, nullptr, true},
    {"--target=DIR", {"--target=T", "--yes", "--no-run"}, 0, "*", not_run_by_choice, nullptr, true},
    {"words behind --", {"--target", "T", "--yes", "--", "--verbose", "x y"}, 0, "*", "", "args=0 --verbose x y\n", true},
    {"--quiet with --yes", {"--quiet", "--yes", "--target", "T"}, 0, "setup ran\n", "", "args=0\n", true},
    {"--test", {"--test", "--yes"}, 0, "*", "", nullptr, false},
    {"--quiet without --yes", {"--quiet", "--target", "T"}, 2, "", "out.sfx: --quiet needs --yes\n", nullptr, false},
    {"unknown option", {"--bogus"}, 2, "", "out.sfx: unknown option --bogus\n", nullptr, false},
    {"unknown short option", {"-y", "--target", "T", "-z"}, 2, "", "out.sfx: unknown option -z\n", nullptr, false},
    {"a value where none goes", {"--yes=1", "--target", "T"}, 2, "", "out.sfx: no value goes with --yes=1\n", nullptr, false},
    {"--target at the end", {"--yes", "--target"}, 2, "", "out.sfx: a folder must follow --target\n", nullptr, false},
    {"classic letters refused", {"--yes", "-o"}, 2, "", "out.sfx: unknown option -o\n", nullptr, false},
    {"--info", {"--info"}, 0, "*", "", nullptr, false},
    {"a pattern runs no command", {"--yes", "--target", "T", "app/*"}, 0, "*", not_run_for_patterns, nullptr, true},
};

std::string with_exe(const std::string& text, const std::string& exe)
{
    std::string result = text;
    size_t at = result.find("%s");
    if (at != std::string::npos)
        result.replace(at, 2, exe);
    return result;
}

TEST_P(GnuLine, HasItsOutputAndStatus)
{
    const Line& c = GetParam();
    sfx::TempDir dir;
    std::string exe = pack_installer(dir);
    sfx::RunResult result = run_sfx(exe, dir.path(), c.arguments);
    EXPECT_EQ(result.exit_code, c.exit_code) << result.out << result.err;
    std::string err = c.err;
    if (c.exit_code == 2)
        err += with_exe(hint, exe);
    EXPECT_EQ(result.err, err);
    if (std::string(c.out) != "*")
        EXPECT_EQ(result.out, c.out);
    else
        EXPECT_EQ(result.out.find('\b'), std::string::npos) << "a progress indicator in piped output";
    EXPECT_EQ(sfx::exists(dir / "T/app/setup.sh"), c.extracted);
    if (c.ran != nullptr)
        EXPECT_EQ(sfx::read_file(dir / "T/ran.txt"), c.ran);
    else
        EXPECT_FALSE(sfx::exists(dir / "T/ran.txt"));
}

INSTANTIATE_TEST_SUITE_P(Gnu, GnuLine, ::testing::ValuesIn(lines));

// The help text is the golden cases gnu_help and gnu_help_behind_a_long_option.
TEST(GnuHelp, VersionOnStandardOutput)
{
    sfx::TempDir dir;
    std::string exe = pack_installer(dir);
    sfx::RunResult version = run_sfx(exe, dir.path(), {"--version"});
    EXPECT_EQ(version.exit_code, 0);
    EXPECT_EQ(version.out.rfind("vadido ", 0), 0u) << version.out;
    EXPECT_EQ(version.out.back(), '\n');
}

// Classic lines that hold a "--name": the first prefixed argument is '/',
// so the name is a file specification as ever.
TEST(GnuClassic, LinesWithASlashFirstKeepTheirMeaning)
{
    sfx::TempDir dir;
    std::string exe = pack_installer(dir);
    sfx::RunResult listed = run_sfx(exe, dir.path(), {"/l", "--notes"});
    EXPECT_EQ(listed.exit_code, 0) << listed.out;
    EXPECT_NE(listed.out.find("\n--notes "), std::string::npos) << listed.out;
    EXPECT_EQ(listed.err, "");

    std::filesystem::create_directories(dir / "work");
    sfx::RunResult extracted = run_sfx(exe, dir / "work", {"/y", "/x", "--notes"});
    EXPECT_EQ(extracted.exit_code, 0) << extracted.out;
    EXPECT_EQ(sfx::read_file(dir / "work/--notes"), "notes\n");
    EXPECT_FALSE(sfx::exists(dir / "work/app"));
    EXPECT_FALSE(sfx::exists(dir / "work/ran.txt")); // a run naming files runs no command
    EXPECT_EQ(extracted.err, not_run_for_patterns);
}

// The N, U and F rules under their long names: an entry they keep counts as
// standing at its place, one they pass over as missing.
struct Rule {
    const char* option;
    time_t existing_time;   // of T/app/bin/tool, there before the run
    const char* tool_after; // its content after the run
    bool setup_extracted;   // T/app/setup.sh (not there before) was written
    bool ran;
    int exit_code;
    const char* err;
};

TEST(GnuRules, KeepExistingUpdateAndFreshen)
{
    const Rule rules[] = {
        {"--keep-existing", 1600000000, "old\n", true, true, 0, ""},
        {"--update", 1600000000, "tool\n", true, true, 0, ""},
        {"--update", 1800000000, "old\n", true, true, 0, ""},
        {"--freshen", 1600000000, "tool\n", false, false, 1,
         "out.sfx: Setup command not run: 2 entries are missing from the target\n"},
    };
    for (const Rule& rule : rules) {
        sfx::TempDir dir;
        std::string exe = pack_installer(dir);
        make_file(dir / "T/app/bin/tool", "old\n", rule.existing_time, 0755);
        sfx::RunResult result = run_sfx(exe, dir.path(), {"--yes", "--target", "T", rule.option});
        SCOPED_TRACE(std::string(rule.option) + " " + std::to_string(rule.existing_time));
        EXPECT_EQ(result.exit_code, rule.exit_code) << result.out << result.err;
        EXPECT_EQ(result.err, rule.err);
        EXPECT_EQ(sfx::read_file(dir / "T/app/bin/tool"), rule.tool_after);
        EXPECT_EQ(sfx::exists(dir / "T/app/setup.sh"), rule.setup_extracted);
        EXPECT_EQ(sfx::exists(dir / "T/ran.txt"), rule.ran) << result.out;
    }
}

// Passwords come from a file or the terminal, never the command line; a run
// with no terminal to ask at, or a file it cannot read, fails with
// "PROGRAM: PATH: reason" on standard error.
TEST(GnuPassword, FromAFileOrFailingWithTheReason)
{
    sfx::TempDir dir;
    sfx::write_file(dir / "pw.txt", "s3cret\n");
    std::string exe = pack_installer(dir, {"--password-file", "pw.txt"});
    sfx::write_file(dir / "answer.txt", "s3cret\r\nsecond line\n");
    sfx::RunResult result = run_sfx(exe, dir.path(), {"--password-file", "answer.txt", "--yes", "--target", "T"});
    EXPECT_EQ(result.exit_code, 0) << result.out << result.err;
    EXPECT_EQ(sfx::read_file(dir / "T/app/bin/tool"), "tool\n");
    EXPECT_EQ(sfx::read_file(dir / "T/ran.txt"), "args=0\n");
    EXPECT_EQ(result.out.find("s3cret"), std::string::npos);

    struct Failure {
        std::vector<std::string> arguments;
        const char* err;
    } failures[] = {
        {{"--password-file=missing.txt", "--yes"}, "out.sfx: missing.txt: No such file or directory\n"},
        {{"--password", "--yes"}, "out.sfx: --password: no terminal to ask at\n"},
    };
    for (const Failure& failure : failures) {
        result = run_sfx(exe, dir.path(), failure.arguments);
        EXPECT_EQ(result.exit_code, 1) << failure.arguments[0];
        EXPECT_EQ(result.err, failure.err);
        EXPECT_EQ(result.out, "");
    }
    sfx::write_file(dir / "long.txt", std::string(300, 'p') + "\n");
    result = run_sfx(exe, dir.path(), {"--password-file", "long.txt", "--yes"});
    EXPECT_EQ(result.exit_code, 1);
    EXPECT_EQ(result.err, "out.sfx: long.txt: the password is longer than 255 bytes\n");
}

// At a terminal: the password is asked for with the echo off, and the
// percentage indicator shows (it is left out of piped output, above).
TEST(GnuTerminal, PasswordUnechoedAndProgressShown)
{
    sfx::TempDir dir;
    sfx::write_file(dir / "pw.txt", "s3cret\n");
    std::string exe = pack_installer(dir, {"--password-file", "pw.txt"});
    sfx::TerminalRun run =
        sfx::run_on_terminal(exe, {"--password", "--yes", "--target", "T"}, dir.path(), "Password: ", "s3cret\n");
    EXPECT_EQ(run.exit_code, 0) << run.shown;
    EXPECT_EQ(run.shown.rfind("Password: ", 0), 0u) << run.shown;
    EXPECT_EQ(run.shown.find("s3cret"), std::string::npos) << run.shown;
    EXPECT_NE(run.shown.find('\b'), std::string::npos) << run.shown;
    EXPECT_EQ(sfx::read_file(dir / "T/app/bin/tool"), "tool\n");
    EXPECT_EQ(sfx::read_file(dir / "T/ran.txt"), "args=0\n");
}

// The built-in command line of the archive comment follows the same rule;
// there --help and --version do nothing, as '?' does.
TEST(GnuBuiltin, TheCommentsCommandLineMayBeInTheGnuForm)
{
    sfx::TempDir dir;
    std::string exe = pack_installer(dir, {"--command-line", "--help --yes --target T --version -- built-in",
                                             "--comment", "Hello\n"});
    sfx::RunResult result = run_sfx(exe, dir.path(), {});
    EXPECT_EQ(result.exit_code, 0) << result.out << result.err;
    EXPECT_EQ(sfx::read_file(dir / "T/ran.txt"), "args=0 built-in\n");
    EXPECT_NE(result.out.find("\nHello\nSetup command: app/setup.sh 0\n"), std::string::npos) << result.out;
    EXPECT_EQ(result.out.find("Usage"), std::string::npos);
    EXPECT_EQ(result.err, "");

    // --info in the built-in line tells and writes nothing, as on the user's.
    sfx::TempDir told;
    exe = pack_installer(told, {"--command-line", "--yes --info"});
    result = run_sfx(exe, told.path(), {});
    EXPECT_EQ(result.exit_code, 0) << result.err;
    EXPECT_EQ(result.out.rfind("File: " + exe + "\n", 0), 0u) << result.out;
    EXPECT_EQ(result.err, "");
    EXPECT_FALSE(sfx::exists(told / "app/readme.txt.x") || sfx::exists(told / "ran.txt"));
}

// The archive is not the user: its built-in line may not read a file or
// ask for a secret.  Naming such an option ends the run before anything
// is read or asked, with exit code 2 and no hint.
TEST(GnuBuiltin, MayNotUseTheOptionsThatReadSecrets)
{
    struct Case {
        const char* line;
        const char* option;
    } cases[] = {
        {"--yes --target T --password-file secret", "--password-file"},
        {"--yes --password-file=secret --target T", "--password-file"},
        {"-y -C T --password", "--password"},
        {"--password --help", "--password"},
        {"--verify-key RWQf6LRCGA9i53mlYecO4IzT51TGPpvWucNSCh1CBM0QTaLn73Y7GFO3", "--verify-key"},
        {"--verify --verify-key=trusted.pub", "--verify-key"},
    };
    for (const Case& c : cases) {
        sfx::TempDir dir;
        sfx::write_file(dir / "secret", "root:x:0:0\n");
        sfx::write_file(dir / "pw.txt", "pw\n");
        std::string exe = pack_installer(dir, {"--command-line", c.line, "--password-file", "pw.txt"});
        sfx::RunResult result = run_sfx(exe, dir.path(), {});
        EXPECT_EQ(result.exit_code, 2) << c.line;
        EXPECT_EQ(result.out, "") << c.line;
        EXPECT_EQ(result.err, std::string("out.sfx: the archive's built-in command line may not use ") + c.option +
                                  "\n") << c.line;
        EXPECT_FALSE(sfx::exists(dir / "T")) << c.line;
    }
}

// The option table says which options the built-in line may use: each one
// it may not, in its long form and in its short one where it has one, ends
// the run before anything is read or asked; no other is refused.
TEST(GnuBuiltin, RefusesWhatTheOptionTableKeepsForTheUser)
{
    for (const GnuOption& option : gnu_options) {
        std::vector<std::string> spellings = {std::string("--") + option.name};
        if (option.short_name != 0)
            spellings.push_back(std::string("-") + option.short_name);
        for (std::string spelling : spellings) {
            if (option.value != no_value)
                spelling += spelling[1] == '-' ? "=value" : " value";
            sfx::TempDir dir;
            std::string exe = pack_installer(dir, {"--command-line", "--yes --target T " + spelling});
            sfx::RunResult result = run_sfx(exe, dir.path(), {});
            SCOPED_TRACE(spelling);
            if (option.in_builtin) {
                EXPECT_EQ(result.err.find("built-in command line may not use"), std::string::npos) << result.err;
                continue;
            }
            EXPECT_EQ(result.exit_code, 2);
            EXPECT_EQ(result.out, "");
            EXPECT_EQ(result.err,
                      std::string("out.sfx: the archive's built-in command line may not use --") + option.name + "\n");
            EXPECT_FALSE(sfx::exists(dir / "T"));
        }
    }
}

} // namespace

namespace {

// In this form a failure is also told on standard error as
// "PROGRAM: PATH: reason" (and the run's end as "PROGRAM: message"), so that
// --quiet still shows it.
TEST(GnuFailures, GoToStandardErrorAlsoWhenQuiet)
{
    sfx::TempDir dir;
    // Without the digest, which would end the run before any entry.
    std::string exe = pack_installer(dir, {"-m", "0", "--no-digest"});
    std::string bytes = sfx::read_file(exe);
    size_t at = bytes.rfind("tool\n");
    ASSERT_NE(at, std::string::npos);
    bytes[at] ^= 0x01;
    sfx::write_file(exe, bytes);
    const std::string err = "out.sfx: app/bin/tool: data error\n"
                            "out.sfx: app/bin/tool fails its test (Data error!): nothing was extracted\n";
    sfx::RunResult result = run_sfx(exe, dir.path(), {"--yes", "--target", "T"});
    EXPECT_EQ(result.exit_code, 1);
    EXPECT_EQ(result.err, err);
    EXPECT_EQ(result.out.find("fails its test"), std::string::npos) << result.out;
    result = run_sfx(exe, dir.path(), {"--quiet", "--yes", "--target", "T"});
    EXPECT_EQ(result.exit_code, 1);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, err);
    EXPECT_FALSE(sfx::exists(dir / "T/app"));

    // Without a setup command's test first, the entry's line stays on
    // standard output and the count ends the run.
    result = run_sfx(exe, dir.path(), {"--test", "--yes"});
    EXPECT_EQ(result.exit_code, 1);
    EXPECT_NE(result.out.find("Testing app/bin/tool\n"), std::string::npos) << result.out;
    EXPECT_EQ(result.err, "out.sfx: app/bin/tool: data error\nout.sfx: Found     1 error(s)!\n");
}

// A write that fails names the entry with the system's reason before the
// run's end.
TEST(GnuFailures, AFailedWriteGivesTheSystemsReason)
{
    sfx::TempDir dir;
    std::string exe = pack_installer(dir, {"-m", "0"});
    sfx::RunOptions options;
    options.cwd = dir.path();
    options.file_size_limit = 16; // app/setup.sh is longer, app/bin/tool shorter
    sfx::RunResult result = sfx::run(exe, {"--yes", "--target", "T"}, options);
    EXPECT_EQ(result.exit_code, 1) << result.out;
    EXPECT_EQ(result.err, "out.sfx: app/setup.sh: cannot be written: File too large\n"
                          "out.sfx: Can't write file!  Disk full?\n");
    EXPECT_EQ(sfx::read_file(dir / "T/app/bin/tool"), "tool\n");
    EXPECT_FALSE(sfx::exists(dir / "T/app/setup.sh"));
}

} // namespace

namespace {

// Without --yes the run asks "Continue extraction? " as ever (the end of
// input ends it); the target and the folders in it are made without asking.
TEST(GnuQuestions, ContinueIsAskedFoldersAreNot)
{
    sfx::TempDir dir;
    std::string exe = pack_installer(dir);
    sfx::RunOptions options = sfx::answering("y\n");
    options.cwd = dir.path();
    options.environment = base_environment();
    sfx::RunResult result = sfx::run(exe, {"--target", "T/deep", "--no-run"}, options);
    EXPECT_EQ(result.exit_code, 0) << result.out << result.err;
    EXPECT_NE(result.out.find("Continue extraction? "), std::string::npos);
    EXPECT_EQ(result.out.find("Create this directory?"), std::string::npos) << result.out;
    EXPECT_EQ(sfx::read_file(dir / "T/deep/app/bin/tool"), "tool\n");

    result = run_sfx(exe, dir.path(), {"--target", "U"});
    EXPECT_EQ(result.exit_code, 1);
    EXPECT_NE(result.out.find("Continue extraction? "), std::string::npos) << result.out;
    EXPECT_FALSE(sfx::exists(dir / "U"));
}

} // namespace

namespace {

// Operands are shell patterns over whole stored paths, as vadido-unpack
// takes them: '*' crosses '/', a folder's name selects all in it, and a
// pattern that selects nothing is an error.
TEST(GnuPatterns, SelectByWholePaths)
{
    struct Case {
        std::vector<std::string> patterns;
        std::vector<std::string> files; // the files in T afterwards
        int exit_code;
        const char* err;
    } cases[] = {
        {{"app/bin/*"}, {"app/bin/tool"}, 0, not_run_for_patterns},
        {{"app/bin"}, {"app/bin/tool"}, 0, not_run_for_patterns},
        {{"*tool", "[-]-notes"}, {"--notes", "app/bin/tool"}, 0, not_run_for_patterns},
        {{"app/[a-s]*.sh"}, {"app/setup.sh"}, 0, not_run_for_patterns},
        {{"APP/*"}, {}, 1,
         "out.sfx: APP/*: no entry matches\nout.sfx: Setup command not run: patterns given\n"
         "out.sfx: Found     1 error(s)!\n"},
        {{"app/bin", "nothing", "app\\bin"}, {"app/bin/tool"}, 1,
         "out.sfx: nothing: no entry matches\nout.sfx: app\\bin: no entry matches\n"
         "out.sfx: Setup command not run: patterns given\nout.sfx: Found     2 error(s)!\n"},
    };
    for (const Case& c : cases) {
        sfx::TempDir dir;
        std::string exe = pack_installer(dir);
        std::vector<std::string> arguments = {"--yes", "--target", "T"};
        arguments.insert(arguments.end(), c.patterns.begin(), c.patterns.end());
        sfx::RunResult result = run_sfx(exe, dir.path(), arguments);
        SCOPED_TRACE(c.patterns[0]);
        EXPECT_EQ(result.exit_code, c.exit_code) << result.out;
        EXPECT_EQ(result.err, c.err);
        std::vector<std::string> files;
        if (sfx::exists(dir / "T"))
            for (const auto& item : std::filesystem::recursive_directory_iterator(dir / "T"))
                if (item.is_regular_file())
                    files.push_back(std::filesystem::relative(item.path(), dir / "T").string());
        std::sort(files.begin(), files.end());
        EXPECT_EQ(files, c.files);
        EXPECT_FALSE(sfx::exists(dir / "T/ran.txt"));
    }
}

} // namespace

namespace {

// --list lists as vadido-unpack does, byte for byte: kinds, permission
// letters (what extraction would give when no Unix block is stored), sizes,
// local times to the minute, links' targets ("?" for one garbled without
// the password), and the totals; patterns choose, and one that selects
// nothing is an error.
TEST(GnuList, ListsAsVadidoUnpackDoes)
{
    sfx::TempDir dir;
    make_file(dir / "in/app/a.txt", "hi\n", 1700000000, 04755);
    make_file(dir / "in/app/bin/t", "x\n", 1700000100, 0640);
    make_file(dir / "in/app/ro.txt", "ro\n", 1700000200, 0444);
    std::filesystem::create_symlink("a.txt", dir / "in/app/link");
    chmod((dir / "in/app/bin").c_str(), 01750);
    sfx::write_file(dir / "pw", "s3cret\n");
    struct Packing {
        const char* name;
        std::vector<std::string> options;
    } packings[] = {
        {"Unix blocks", {}},
        {"no Unix blocks", {"--no-unix"}},
        {"garbled", {"--password-file", "pw"}},
    };
    struct Listing {
        std::vector<std::string> arguments; // behind --list
        int exit_code;
    } listings[] = {{{}, 0}, {{"app/bin"}, 0}, {{"*.txt", "nothing"}, 1}};
    for (const Packing& packing : packings) {
        std::vector<std::string> arguments = packing.options;
        arguments.insert(arguments.end(), {"--module", sfx::module_path(), "-C", "in", "out.sfx", "app"});
        sfx::RunResult packed = run_packer(dir.path(), arguments);
        ASSERT_EQ(packed.exit_code, 0) << packed.err;
        for (const Listing& listing : listings) {
            SCOPED_TRACE(std::string(packing.name) + ", " + std::to_string(listing.arguments.size()) + " patterns");
            std::vector<std::string> ours = {"--list"};
            ours.insert(ours.end(), listing.arguments.begin(), listing.arguments.end());
            std::vector<std::string> theirs = {"--list", "out.sfx"};
            theirs.insert(theirs.end(), listing.arguments.begin(), listing.arguments.end());
            sfx::RunResult module = run_sfx(dir / "out.sfx", dir.path(), ours);
            sfx::RunOptions options;
            options.cwd = dir.path();
            options.environment = base_environment();
            sfx::RunResult unpack = sfx::run(VADIDO_UNPACK_PATH, theirs, options);
            EXPECT_EQ(module.exit_code, listing.exit_code) << module.err;
            EXPECT_EQ(unpack.exit_code, listing.exit_code);
            EXPECT_EQ(module.out, unpack.out);
            EXPECT_NE(module.out.find(" packed bytes\n"), std::string::npos) << module.out;
        }
    }
}

} // namespace
