// The GNU-style command line beside the classic one: taken only when the
// first argument with a prefix begins with '-' and a "--name" comes before
// any lone "--"; the options of an installer run, usage errors with exit
// code 2 and a hint on standard error, and the classic lines that look
// alike keeping their meaning.
#include "tests/test_pack_support.h"

using namespace pack_test;

namespace {

const char setup_script[] =
    "#!/bin/sh\n"
    "echo \"args=$*\" > ran.txt\n"
    "echo setup ran\n"
    "exit \"$1\"\n";

// dir/out.sfx: app/ and a file named --notes, with the setup command
// "app/setup.sh 0".
std::string pack_installer(const sfx::TempDir& dir)
{
    make_file(dir / "in/app/setup.sh", setup_script, 1700000000, 0755);
    make_file(dir / "in/app/bin/tool", "tool\n", 1700000000, 0755);
    make_file(dir / "in/--notes", "notes\n");
    sfx::RunResult packed = run_packer(dir.path(), {"--run", "./app/setup.sh", "--run-arg", "0", "--module",
                                                    sfx::module_path(), "-C", "in", "out.sfx", "app", "--", "--notes"});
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

const Line lines[] = {
    {"--target without '/' and --yes", {"--target", "T", "--yes"}, 0, "*", "", "args=0\n", true},
    {"short options mixed in", {"-y", "--target", "T"}, 0, "*", "", "args=0\n", true},
    {"-C DIR and -y", {"-y", "-C", "T", "--no-run"}, 0, "*", "", nullptr, true},
    {"-CDIR", {"-yCT", "--no-run"}, 0, "*", "", nullptr, true},
    {"--target=DIR", {"--target=T", "--yes", "--no-run"}, 0, "*", "", nullptr, true},
    {"words behind --", {"--target", "T", "--yes", "--", "--verbose", "x y"}, 0, "*", "", "args=0 --verbose x y\n", true},
    {"--quiet with --yes", {"--quiet", "--yes", "--target", "T"}, 0, "setup ran\n", "", "args=0\n", true},
    {"--test", {"--test", "--yes"}, 0, "*", "", nullptr, false},
    {"--quiet without --yes", {"--quiet", "--target", "T"}, 2, "", "out.sfx: --quiet needs --yes\n", nullptr, false},
    {"unknown option", {"--bogus"}, 2, "", "out.sfx: unknown option --bogus\n", nullptr, false},
    {"unknown short option", {"-y", "--target", "T", "-z"}, 2, "", "out.sfx: unknown option -z\n", nullptr, false},
    {"a value where none goes", {"--yes=1", "--target", "T"}, 2, "", "out.sfx: no value goes with --yes=1\n", nullptr, false},
    {"--target at the end", {"--yes", "--target"}, 2, "", "out.sfx: a folder must follow --target\n", nullptr, false},
    {"classic letters refused", {"--yes", "-o"}, 2, "", "out.sfx: unknown option -o\n", nullptr, false},
    {"--list", {"--list"}, 2, "", "out.sfx: listing and patterns are vadido-unpack's: --list\n", nullptr, false},
    {"--info", {"--info"}, 2, "", "out.sfx: listing and patterns are vadido-unpack's: --info\n", nullptr, false},
    {"a pattern", {"--yes", "app/bin/*"}, 2, "", "out.sfx: listing and patterns are vadido-unpack's: app/bin/*\n", nullptr, false},
    {"a folder as pattern", {"--yes", "app/bin"}, 2, "", "out.sfx: listing and patterns are vadido-unpack's: app/bin\n", nullptr, false},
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

TEST(GnuHelp, HelpAndVersionOnStandardOutput)
{
    sfx::TempDir dir;
    std::string exe = pack_installer(dir);
    // "-h" alone is the classic line's help; behind a long option it is this form's.
    for (std::vector<std::string> arguments : {std::vector<std::string>{"--help"}, {"--yes", "-h"}}) {
        sfx::RunResult help = run_sfx(exe, dir.path(), arguments);
        EXPECT_EQ(help.exit_code, 0);
        EXPECT_EQ(help.out, "Usage: " + exe + " [-x|-t] [-C DIR] [-y [-q]] [--no-run] [-- WORD...]\n"
                            "Lists: vadido-unpack --info; classic form: -?\n");
        EXPECT_EQ(help.err, "");
    }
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
    EXPECT_EQ(extracted.err, "");
}

} // namespace
