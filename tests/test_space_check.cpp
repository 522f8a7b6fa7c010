// Room before writing: an installer's extraction (in either form) and every
// extraction in the GNU-style form first compare the space and the inodes
// the selected entries need with what the target's file system has free,
// and write nothing when they do not fit; --no-space-check lifts the check
// (the built-in command line may not), temporary mode passes over a place
// without the room, and the classic form of a plain archive is as before.
// Quiet output needs no null device.  The small file systems are tmpfs
// mounts in a mount namespace of the test process's own.
#include "tests/support/small_mount.h"
#include "tests/test_pack_support.h"

using namespace pack_test;
using sfx::SmallMount;
using sfx::skip_reason;

namespace {

const char setup_script[] =
    "#!/bin/sh\n"
    "echo ran > \"$VADIDO_TARGET/ran.txt\"\n";

// dir/out.sfx: app/big.bin (`size` bytes that pack small) and app/setup.sh,
// the setup command; `options` go to the packer first.
std::string pack_installer(const sfx::TempDir& dir, size_t size, std::vector<std::string> options = {})
{
    make_file(dir / "in/app/big.bin", repeated("room to fill ", size));
    make_file(dir / "in/app/setup.sh", setup_script, 1700000000, 0755);
    options.insert(options.end(), {"--run", "./app/setup.sh", "--module", sfx::module_path(), "-C", "in", "out.sfx",
                                   "app"});
    sfx::RunResult packed = run_packer(dir.path(), options);
    EXPECT_EQ(packed.exit_code, 0) << packed.err;
    return dir / "out.sfx";
}

// What a run prints before its first entry: the banner, the archive date
// (as the run printed it) and the setup command.
std::string start_of(const std::string& exe, const std::string& out)
{
    size_t date = out.find("Archive date      : ");
    std::string date_line = date == std::string::npos ? "" : out.substr(date, out.find('\n', date) + 1 - date);
    return sfx::banner(exe) + date_line + "Setup command: app/setup.sh\n";
}

const char too_large[] = "Not enough space in small/: 3 MB needed, 1 MB free";

// 3,000,000 bytes (3,002,368 in 4 KiB blocks) and the script's block do not
// fit 1 MiB: each form ends with the message where its fatal messages go
// (an installer's also on standard error), before anything is written.
TEST(SpaceCheck, AnInstallerTooLargeWritesNothing)
{
    sfx::TempDir dir;
    std::string exe = pack_installer(dir, 3000000);
    SmallMount small(dir / "small", "size=1m,mode=755");
    if (!small.mounted())
        GTEST_SKIP() << skip_reason;
    struct Case {
        std::vector<std::string> arguments;
        bool banner;     // standard output has the start of the run
        std::string out; // the rest of standard output
        std::string err;
    } cases[] = {
        {{"-y", "--", "small/"}, true, std::string("\n") + too_large + "\n", std::string("out.sfx: ") + too_large + "\n"},
        {{"--yes", "--target", "small"}, true, "", std::string("out.sfx: ") + too_large + "\n"},
        {{"--quiet", "--yes", "-C", "small"}, false, "", std::string("out.sfx: ") + too_large + "\n"},
        {{"-yd*", "--", "small/"}, false, "", std::string("out.sfx: ") + too_large + "\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments[0]);
        sfx::RunResult result = run_sfx(exe, dir.path(), c.arguments);
        EXPECT_EQ(result.exit_code, 1);
        EXPECT_EQ(result.out, (c.banner ? start_of(exe, result.out) : "") + c.out);
        EXPECT_EQ(result.err, c.err);
        EXPECT_TRUE(names_in(dir / "small").empty());
    }
}

// Without the check the run extracts until the file system is full, as
// ever: the partial file goes, the folder made before it stays.
TEST(SpaceCheck, NoSpaceCheckExtractsUntilTheDiskIsFull)
{
    sfx::TempDir dir;
    std::string exe = pack_installer(dir, 3000000);
    SmallMount small(dir / "small", "size=1m,mode=755");
    if (!small.mounted())
        GTEST_SKIP() << skip_reason;
    sfx::RunResult result = run_sfx(exe, dir.path(), {"--yes", "--no-space-check", "--target", "small"});
    EXPECT_EQ(result.exit_code, 1);
    EXPECT_EQ(result.err, "out.sfx: app/big.bin: cannot be written: No space left on device\n"
                          "out.sfx: Can't write file!  Disk full?\n");
    EXPECT_EQ(names_in(dir / "small"), std::vector<std::string>{"app"});
    EXPECT_TRUE(names_in(dir / "small/app").empty());
}

// A fitting install runs as before.  Run again over it, the file that
// replaces big.bin is needed once more, as it stands beside the old one
// until it takes its place.
TEST(SpaceCheck, AFittingInstallWorksAndAReplacedFileCountsTwice)
{
    sfx::TempDir dir;
    std::string exe = pack_installer(dir, 1500000);
    SmallMount small(dir / "small", "size=4m,mode=755");
    if (!small.mounted())
        GTEST_SKIP() << skip_reason;
    sfx::RunResult result = run_sfx(exe, dir.path(), {"--yes", "--target", "small"});
    EXPECT_EQ(result.exit_code, 0) << result.out << result.err;
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(sfx::read_file(dir / "small/ran.txt"), "ran\n");
    EXPECT_EQ(sfx::read_file(dir / "small/app/big.bin").size(), 1500000u);

    // 1,503,232 + 4,096 + 1,503,232 bytes needed; 4 MiB less what the first
    // run wrote is free.
    result = run_sfx(exe, dir.path(), {"--yes", "--target", "small"});
    EXPECT_EQ(result.exit_code, 1);
    EXPECT_EQ(result.err, "out.sfx: Not enough space in small/: 3 MB needed, 2 MB free\n");
}

// An archive of many small entries on a file system with few inodes: the
// GNU-style form refuses it whole; the classic form of a plain archive is
// not changed and extracts what fits.
TEST(SpaceCheck, TooManyEntriesForTheInodesLeft)
{
    sfx::TempDir dir;
    for (int i = 0; i < 40; i++)
        make_file(dir / ("in/many/f" + std::to_string(i)), "small\n");
    ASSERT_EQ(run_packer(dir.path(), {"--module", sfx::module_path(), "-C", "in", "out.sfx", "many"}).exit_code, 0);
    std::string exe = dir / "out.sfx";
    SmallMount small(dir / "small", "size=1m,nr_inodes=20,mode=755");
    if (!small.mounted())
        GTEST_SKIP() << skip_reason;
    sfx::RunResult result = run_sfx(exe, dir.path(), {"--yes", "--target", "small"});
    EXPECT_EQ(result.exit_code, 1);
    EXPECT_EQ(result.err, "out.sfx: Not enough inodes in small/: 41 needed, 19 free\n"); // the root takes one
    EXPECT_TRUE(names_in(dir / "small").empty());

    result = run_sfx(exe, dir.path(), {"-y", "--", "small/"});
    EXPECT_EQ(result.exit_code, 1);
    EXPECT_EQ(result.out.find("Not enough"), std::string::npos) << result.out;
    EXPECT_NE(result.out.find("Extracting many/f0 "), std::string::npos) << result.out;
    EXPECT_EQ(names_in(dir / "small"), std::vector<std::string>{"many"});
}

// The archive is not the user: its built-in command line may not lift the
// check, and a line that names it ends the run before anything is read.
TEST(SpaceCheck, TheBuiltInLineMayNotLiftIt)
{
    sfx::TempDir dir;
    std::string exe = pack_installer(dir, 1000, {"--command-line", "--yes --no-space-check --target T"});
    sfx::RunResult result = run_sfx(exe, dir.path(), {});
    EXPECT_EQ(result.exit_code, 2);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, "out.sfx: the archive's built-in command line may not use --no-space-check\n");
    EXPECT_FALSE(sfx::exists(dir / "T"));
}

// Temporary mode passes over a $TMPDIR without the room, as over a noexec
// one, and names it with the numbers when no place serves.
TEST(SpaceCheck, TemporaryModePassesOverAFullPlace)
{
    sfx::TempDir dir;
    std::string exe = pack_installer(dir, 3000000, {"--temp"});
    SmallMount small(dir / "small", "size=1m,mode=755");
    if (!small.mounted())
        GTEST_SKIP() << skip_reason;
    std::filesystem::create_directories(dir / "runtime");
    std::vector<std::string> environment = base_environment();
    environment.push_back("TMPDIR=" + (dir / "small"));
    environment.push_back("XDG_RUNTIME_DIR=" + (dir / "runtime"));
    sfx::RunResult result = run_sfx(exe, dir.path(), {"--yes", "--keep"}, environment);
    EXPECT_EQ(result.exit_code, 0) << result.out << result.err;
    std::vector<std::string> made = names_in(dir / "runtime");
    ASSERT_EQ(made.size(), 1u);
    EXPECT_EQ(sfx::read_file(dir / "runtime/" + made[0] + "/ran.txt"), "ran\n");
    EXPECT_TRUE(names_in(dir / "small").empty());

    environment.back() = "XDG_RUNTIME_DIR=";
    environment.push_back("HOME=");
    result = run_sfx(exe, dir.path(), {"--yes"}, environment);
    EXPECT_EQ(result.exit_code, 1);
    EXPECT_EQ(result.err, "out.sfx: Can't make a temporary folder: tried " + (dir / "small") +
                              " (not enough space: 3 MB needed, 1 MB free)\n");
    EXPECT_TRUE(names_in(dir / "small").empty());
}

// Where there is no null device (a /dev without it), quiet runs of both
// forms print nothing all the same, and extract.
TEST(QuietMode, NeedsNoNullDevice)
{
    sfx::TempDir dir;
    std::string exe = pack_installer(dir, 1000);
    SmallMount bare_dev("/dev", "size=64k");
    if (!bare_dev.mounted())
        GTEST_SKIP() << skip_reason;
    ASSERT_FALSE(sfx::exists("/dev/null"));
    for (std::vector<std::string> arguments :
         {std::vector<std::string>{"--quiet", "--yes", "--no-run", "--target", "T1"}, {"-yd*", "--", "T2/"}}) {
        SCOPED_TRACE(arguments[0]);
        sfx::RunResult result = run_sfx(exe, dir.path(), arguments);
        EXPECT_EQ(result.exit_code, 0) << result.err;
        EXPECT_EQ(result.out, "");
        EXPECT_EQ(result.err, "");
    }
    EXPECT_EQ(sfx::read_file(dir / "T1/app/big.bin").size(), 1000u);
    EXPECT_EQ(sfx::read_file(dir / "T2/app/big.bin").size(), 1000u);
}

} // namespace
