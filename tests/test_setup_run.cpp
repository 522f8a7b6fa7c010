// Running the setup command: after a run of command X (or none) that
// extracted every entry without an error, the self-extractor runs the
// stored command in the extraction root, with the environment plus
// VADIDO_ARCHIVE and VADIDO_TARGET, and ends with its status; it never runs
// it for l, t, e, a run naming files, one that left an entry, or after an
// error; a damaged archive extracts nothing at all.
#include "tests/test_pack_support.h"

#include <unistd.h>

using namespace pack_test;

namespace {

// The setup script: writes where it ran, its words and the two variables
// into ran.txt, says so on standard output and exits with its first word.
const char setup_script[] =
    "#!/bin/sh\n"
    "{ echo \"pwd=$(pwd)\"; echo \"args=$*\"; echo \"archive=$VADIDO_ARCHIVE\";"
    " echo \"target=$VADIDO_TARGET\"; } > ran.txt\n"
    "echo setup ran\n"
    "exit \"$1\"\n";

void make_installer_tree(const std::string& root)
{
    make_file(root + "/app/setup.sh", setup_script, 1700000000, 0755);
    make_file(root + "/app/readme.txt", "read me\n", 1700000000, 0644);
}

// Packs app/ with the setup command `run` into dir/out.sfx.
std::string pack_installer(const sfx::TempDir& dir, const std::vector<std::string>& run)
{
    make_installer_tree(dir.path());
    std::vector<std::string> arguments = run;
    arguments.insert(arguments.end(), {"--module", sfx::module_path(), "out.sfx", "app"});
    sfx::RunResult packed = run_packer(dir.path(), arguments);
    EXPECT_EQ(packed.exit_code, 0) << packed.err;
    return dir / "out.sfx";
}

std::string ran_record(const std::string& target, const std::string& args, const std::string& exe)
{
    return "pwd=" + target + "\nargs=" + args + "\narchive=" + exe + "\ntarget=" + target + "\n";
}

struct Ran {
    const char* name;
    std::vector<std::string> run; // the packer's --run options
    const char* args;             // what the script sees as $*
    int status;
};

void PrintTo(const Ran& ran, std::ostream* out)
{
    *out << ran.name;
}

class SetupRuns : public ::testing::TestWithParam<Ran> {};

const Ran ran_cases[] = {
    {"packed program, status 0", {"--run", "./app/setup.sh", "--run-arg", "0", "--run-arg", "--prefix=/x"}, "0 --prefix=/x", 0},
    {"packed program, status 7", {"--run", "./app/setup.sh", "--run-arg", "7"}, "7", 7},
    {"absolute program", {"--run", "/bin/sh", "--run-arg", "./app/setup.sh", "--run-arg", "7"}, "7", 7},
};

TEST_P(SetupRuns, InTheExtractionRootAfterTheTotalsWithItsStatus)
{
    const Ran& c = GetParam();
    sfx::TempDir dir;
    std::string exe = pack_installer(dir, c.run);
    std::filesystem::create_directories(dir / "work");
    sfx::RunResult result = run_sfx(exe, dir / "work", {"-y", dir.path() + "/T/"});
    EXPECT_EQ(result.exit_code, c.status) << result.out;
    ASSERT_TRUE(sfx::exists(dir / "T/ran.txt")) << result.out;
    EXPECT_EQ(sfx::read_file(dir / "T/ran.txt"), ran_record(dir / "T", c.args, exe));
    std::string end = "     3 file(s)\nsetup ran\n";
    ASSERT_GE(result.out.size(), end.size());
    EXPECT_EQ(result.out.substr(result.out.size() - end.size()), end) << result.out;
}

TEST_P(SetupRuns, InTheCurrentFolderWithoutATarget)
{
    const Ran& c = GetParam();
    sfx::TempDir dir;
    std::string exe = pack_installer(dir, c.run);
    std::filesystem::create_directories(dir / "work");
    sfx::RunResult result = run_sfx(exe, dir / "work", {"-y"});
    EXPECT_EQ(result.exit_code, c.status) << result.out;
    EXPECT_EQ(sfx::read_file(dir / "work/ran.txt"), ran_record(dir / "work", c.args, exe));
}

TEST_P(SetupRuns, InTheGnuFormWithTheWordsBehindTheDashes)
{
    const Ran& c = GetParam();
    sfx::TempDir dir;
    std::string exe = pack_installer(dir, c.run);
    std::filesystem::create_directories(dir / "work");
    sfx::RunResult result = run_sfx(exe, dir / "work", {"--target", "../T", "--yes", "--", "--verbose"});
    EXPECT_EQ(result.exit_code, c.status) << result.out << result.err;
    EXPECT_EQ(sfx::read_file(dir / "T/ran.txt"), ran_record(dir / "T", std::string(c.args) + " --verbose", exe));
    EXPECT_EQ(result.err, "");
}

INSTANTIATE_TEST_SUITE_P(Setup, SetupRuns, ::testing::ValuesIn(ran_cases));

struct NotRun {
    const char* name;
    std::vector<std::string> arguments; // T/ stands for the target folder
    int exit_code;
    const char* existing = nullptr;     // a file in T there before, or null
};

void PrintTo(const NotRun& c, std::ostream* out)
{
    *out << c.name;
}

class SetupNotRun : public ::testing::TestWithParam<NotRun> {};

const NotRun not_run_cases[] = {
    {"command t", {"-t"}, 0},
    {"command l", {"-l"}, 0},
    {"command v", {"-v"}, 0},
    {"command e", {"-e", "-y", "T/"}, 0},
    {"a file specification", {"-y", "T/", "app/setup.sh"}, 0},
    {"a wildcard specification", {"-y", "T/", "*.*"}, 0},
    {"the program kept by n", {"-y", "-n", "T/"}, 1, "app/setup.sh"},
    {"an entry left by answering No", {"T/"}, 1, "app/readme.txt"},
};

TEST_P(SetupNotRun, LeavesTheCommandUnrun)
{
    const NotRun& c = GetParam();
    sfx::TempDir dir;
    std::string exe = pack_installer(dir, {"--run", "./app/setup.sh", "--run-arg", "0"});
    if (c.existing != nullptr)
        make_file(dir / (std::string("T/") + c.existing), "kept\n", 1800000000);
    std::vector<std::string> arguments;
    for (const std::string& argument : c.arguments)
        arguments.push_back(argument == "T/" ? dir.path() + "/T/" : argument);
    sfx::RunOptions options;
    options.cwd = dir.path();
    options.environment = base_environment();
    options.input = "y\nn\n"; // continue, but do not replace an existing file
    sfx::RunResult result = sfx::run(exe, arguments, options);
    EXPECT_EQ(result.exit_code, c.exit_code) << result.out;
    EXPECT_EQ(result.out.find("setup ran"), std::string::npos) << result.out;
    EXPECT_FALSE(sfx::exists(dir / "T/ran.txt"));
    EXPECT_FALSE(sfx::exists(dir / "ran.txt"));
}

INSTANTIATE_TEST_SUITE_P(Setup, SetupNotRun, ::testing::ValuesIn(not_run_cases));

// A damaged entry anywhere in the archive ends the run before anything is
// written: no file, no command.
TEST(SetupDamage, ADamagedArchiveExtractsNothing)
{
    sfx::TempDir dir;
    // Without the digest, which would end the run before the test pass.
    std::string exe = pack_installer(dir, {"--run", "./app/setup.sh", "--run-arg", "0", "--no-digest"});
    std::string bytes = sfx::read_file(exe);
    size_t at = bytes.rfind("read me\n"); // the stored readme, last in the archive
    ASSERT_NE(at, std::string::npos);
    bytes[at] ^= 0x20;
    std::string damaged = dir / "damaged.sfx";
    sfx::write_file(damaged, bytes);
    chmod(damaged.c_str(), 0755);
    std::filesystem::create_directories(dir / "T");
    sfx::RunResult result = run_sfx(damaged, dir.path(), {"-y", dir.path() + "/T/"});
    EXPECT_EQ(result.exit_code, 1);
    EXPECT_NE(result.out.find("\napp/readme.txt fails its test (Data error!): nothing was extracted\n"),
              std::string::npos)
        << result.out;
    EXPECT_EQ(result.out.find("Extracting"), std::string::npos) << result.out;
    EXPECT_TRUE(names_in(dir / "T").empty());
}

} // namespace

namespace {

// The display program's end call comes after extraction and before the
// setup command: one that swaps app/setup.sh for another file shows that a
// relative program runs only as the very file the run wrote.
struct Swap {
    const char* name;
    const char* at_end_call; // shell commands run in the folder of the run
    int exit_code;
    bool ran;                // the extracted script ran
};

void PrintTo(const Swap& c, std::ostream* out)
{
    *out << c.name;
}

class SetupProgramSwap : public ::testing::TestWithParam<Swap> {};

const Swap swaps[] = {
    {"left alone", ":", 0, true},
    {"replaced by a new file",
     "rm T/app/setup.sh; printf '#!/bin/sh\\necho replaced > replaced.txt\\n' > T/app/setup.sh;"
     " chmod 755 T/app/setup.sh",
     1, false},
    {"replaced by a link",
     "printf '#!/bin/sh\\necho replaced > replaced.txt\\n' > other.sh; chmod 755 other.sh;"
     " rm T/app/setup.sh; ln -s ../../other.sh T/app/setup.sh",
     1, false},
    {"its folder replaced by a link",
     "mkdir -p elsewhere/app; printf '#!/bin/sh\\necho replaced > replaced.txt\\n' > elsewhere/app/setup.sh;"
     " chmod 755 elsewhere/app/setup.sh; rm -r T/app; ln -s ../elsewhere/app T/app",
     1, false},
};

TEST_P(SetupProgramSwap, OnlyTheWrittenFileRuns)
{
    const Swap& c = GetParam();
    sfx::TempDir dir;
    std::string exe = pack_installer(dir, {"--run", "./app/setup.sh", "--run-arg", "0"});
    make_file(dir / "ZEB$DISP.EXE",
              std::string("#!/bin/sh\nif [ \"$6\" = \"-\" ]; then ") + c.at_end_call + "; fi\n", 1700000000,
              0755);
    sfx::RunResult result = run_sfx(exe, dir.path(), {"-y", "-d", "T/"});
    EXPECT_EQ(result.exit_code, c.exit_code) << result.out;
    EXPECT_EQ(sfx::exists(dir / "T/ran.txt"), c.ran) << result.out;
    EXPECT_FALSE(sfx::exists(dir / "T/replaced.txt"));
    if (!c.ran) {
        std::string message = "\nCan't run app/setup.sh: it is not the file this run extracted\n";
        ASSERT_GE(result.out.size(), message.size());
        EXPECT_EQ(result.out.substr(result.out.size() - message.size()), message) << result.out;
    }
}

INSTANTIATE_TEST_SUITE_P(Setup, SetupProgramSwap, ::testing::ValuesIn(swaps));

} // namespace

namespace {

// How the command's end becomes the run's: its status, 128 + N for a signal,
// SIGTERM and SIGHUP passed on to it, SIGINT left to it, and a program that
// cannot be started.
const char signal_script[] =
    "#!/bin/sh\n"
    "if [ \"$1\" = self ]; then echo ending; kill -TERM $$; fi\n"
    "trap 'echo term > term.txt; exit 5' TERM\n"
    "trap 'echo hup > hup.txt; exit 6' HUP\n"
    "echo setup started\n"
    "i=0; while [ $i -lt 20 ]; do sleep 0.1; i=$((i+1)); done; echo waited > waited.txt\n";

struct Ending {
    const char* name;
    std::vector<std::string> run; // the packer's --run options
    int signal_to_module;         // sent once the command has started, or 0
    int exit_code;
    const char* file;             // a file the command leaves in T, or null
    const char* message;          // the end of standard output, or null
    bool shared_vfork = false;    // needs the child of vfork to share the module's memory
};

void PrintTo(const Ending& c, std::ostream* out)
{
    *out << c.name;
}

class SetupEnding : public ::testing::TestWithParam<Ending> {};

const Ending endings[] = {
    {"SIGTERM to the module reaches the command", {"--run", "./app/s.sh", "--run-arg", "wait"}, SIGTERM, 5,
     "term.txt", nullptr},
    {"SIGHUP to the module reaches the command", {"--run", "./app/s.sh", "--run-arg", "wait"}, SIGHUP, 6,
     "hup.txt", nullptr},
    {"SIGINT to the module alone is left to the command", {"--run", "./app/s.sh", "--run-arg", "wait"}, SIGINT, 0,
     "waited.txt", nullptr},
    {"a command ended by a signal", {"--run", "./app/s.sh", "--run-arg", "self"}, 0, 128 + SIGTERM, nullptr,
     "\nending\n"},
    {"a program that cannot be started", {"--run", "/nonexistent/program"}, 0, 1, nullptr,
     "\nCan't run /nonexistent/program: No such file or directory\n", true},
};

TEST_P(SetupEnding, EndsTheRunAsTheCommandEnded)
{
    const Ending& c = GetParam();
    if (c.shared_vfork && !sfx::emulator().empty())
        GTEST_SKIP() << "qemu-user runs vfork as fork: the error of a failed start never reaches the module";
    sfx::TempDir dir;
    make_file(dir / "app/s.sh", signal_script, 1700000000, 0755);
    std::vector<std::string> arguments = c.run;
    arguments.insert(arguments.end(), {"--module", sfx::module_path(), "out.sfx", "app"});
    sfx::RunResult packed = run_packer(dir.path(), arguments);
    ASSERT_EQ(packed.exit_code, 0) << packed.err;
    sfx::RunOptions options;
    options.cwd = dir.path();
    options.environment = base_environment();
    if (c.signal_to_module != 0) {
        options.interrupt_after = "setup started\n";
        options.interrupt_signal = c.signal_to_module;
    }
    sfx::RunResult result = sfx::run(dir / "out.sfx", {"-y", dir.path() + "/T/"}, options);
    EXPECT_EQ(result.exit_code, c.exit_code) << result.out << result.err;
    if (c.file != nullptr) {
        EXPECT_TRUE(sfx::exists(dir / (std::string("T/") + c.file))) << result.out;
    }
    if (c.message != nullptr) {
        std::string message = c.message;
        ASSERT_GE(result.out.size(), message.size()) << result.out;
        EXPECT_EQ(result.out.substr(result.out.size() - message.size()), message);
    }
}

INSTANTIATE_TEST_SUITE_P(Setup, SetupEnding, ::testing::ValuesIn(endings));

} // namespace
