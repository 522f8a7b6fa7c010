// One installer run through the classic and the GNU-style command line with
// the same inputs: both make the folders inside the target without asking,
// never ask about an existing folder, show no percentage indicator in a
// log, tell every failure on standard error, end a run that selects nothing
// with exit code 1 (saying how a target is given when a run without one
// has a file specification that looks like one), and run the setup command exactly when every entry
// stands at its place, written by the run or kept by the user's own rule,
// with one line on standard error that says why when it does not; on a
// terminal the indicator is shown.
#include "tests/support/small_mount.h"
#include "tests/support/terminal.h"
#include "tests/test_pack_support.h"

#include <memory>

using namespace pack_test;

namespace {

const char setup_script[] =
    "#!/bin/sh\n"
    "echo \"ran $*\" > ran.txt\n"
    "echo setup ran\n";

const time_t packed_time = 1700000000; // every packed file's
const time_t older = 1600000000;
const time_t newer = 1800000000;

// dir/out.sfx: a small app tree with folders, one of them empty, and the
// setup command app/setup.sh.
std::string pack_installer(const sfx::TempDir& dir)
{
    make_file(dir / "in/app/setup.sh", setup_script, packed_time, 0755);
    make_file(dir / "in/app/bin/tool", "tool\n", packed_time, 0755);
    make_file(dir / "in/app/share/doc/readme.txt", "read me\n", packed_time);
    std::filesystem::create_directories(dir / "in/app/lib");
    sfx::RunResult packed = run_packer(
        dir.path(), {"--run", "./app/setup.sh", "--module", sfx::module_path(), "-C", "in", "out.sfx", "app"});
    EXPECT_EQ(packed.exit_code, 0) << packed.err;
    return dir / "out.sfx";
}

// The entries in their stored order; the files among them.
const char* const entries[] = {"app",          "app/bin",   "app/bin/tool",  "app/lib",
                               "app/setup.sh", "app/share", "app/share/doc", "app/share/doc/readme.txt"};

std::string padded(const std::string& text)
{
    return text.size() >= 12 ? text : text + std::string(12 - text.size(), ' ');
}

// The line of an entry extracted into T/.
std::string extracted(const std::string& path)
{
    return "Extracting " + padded(path) + " to T/" + path + ", OK   \n";
}

// Every entry's line, but those in `instead`, which give their own.
std::string lines(const std::map<std::string, std::string>& instead = {})
{
    std::string text;
    for (const char* path : entries)
        text += instead.count(path) != 0 ? instead.at(path) : extracted(path);
    return text;
}

// The lines of an entry passed over by a rule: "%-12s WHY, Skipped PATH".
std::string skipped(const std::string& path, const std::string& why)
{
    return padded("T/" + path) + " " + why + ", Skipped " + path + "\n";
}

std::string totals(int count)
{
    std::string number = std::to_string(count);
    return std::string(6 - number.size(), ' ') + number + " file(s)\n";
}

// What a run prints before its first entry, with the archive date it printed.
std::string start_of(const std::string& exe, const std::string& out)
{
    size_t date = out.find("Archive date      : ");
    std::string date_line = date == std::string::npos ? "" : out.substr(date, out.find('\n', date) + 1 - date);
    return sfx::banner(exe) + date_line + "Setup command: app/setup.sh\n";
}

// The tree below `root`: "path/" per folder and "path=content" per file, or
// "-" when there is no root.
std::string tree_of(const std::string& root)
{
    if (!sfx::exists(root))
        return "-";
    std::string text;
    for (const auto& [path, node] : snapshot(root))
        text += node.kind == 'd' ? path + "/\n" : path + "=" + node.content;
    return text;
}

// A tree as tree_of shows it: folders map to nullptr, files to their content.
using Tree = std::map<std::string, const char*>;

std::string shown_tree(const Tree& tree)
{
    std::string text;
    for (const auto& [path, content] : tree)
        text += content == nullptr ? path + "/\n" : path + "=" + content;
    return text;
}

const char mine[] = "mine\n";
const char gone[] = ""; // in a change: the path is not there

// The installed tree, with what the setup command left, changed by
// `changes` (a path mapped to `gone` is left out).
std::string installed(const Tree& changes = {})
{
    Tree tree = {{"app", nullptr},          {"app/bin", nullptr},
                 {"app/bin/tool", "tool\n"}, {"app/lib", nullptr},
                 {"app/setup.sh", setup_script}, {"app/share", nullptr},
                 {"app/share/doc", nullptr}, {"app/share/doc/readme.txt", "read me\n"},
                 {"ran.txt", "ran \n"}};
    for (const auto& [path, content] : changes) {
        if (content == gone)
            tree.erase(path);
        else
            tree[path] = content;
    }
    return shown_tree(tree);
}

const time_t folder = 0;
const time_t read_only_folder = -1; // a read-only file system for root, else mode 0555

struct Existing {
    std::string path;  // in T
    time_t mtime;      // a file "mine\n" of this date, or one of the two above
};

struct Row {
    const char* name;
    std::vector<std::string> classic; // the classic line; empty: it has no such option
    std::vector<std::string> gnu;
    const char* input;
    bool installed_before;            // the tree was installed by a run of the same form first
    std::vector<Existing> existing;   // what else is in T before the run
    std::string out;                  // standard output behind the start lines, both forms
    std::string classic_end;          // what the classic form prints behind it (its fatal line)
    std::string err;                  // standard error, both forms; %r stands for the system's
                                      // reason a read-only folder gives
    std::string classic_err;          // the classic form's, where it differs; empty: err
    int exit_code;
    std::string tree;                 // T afterwards
};

void PrintTo(const Row& row, std::ostream* out)
{
    *out << row.name;
}

const Row rows[] = {
    {"a plain run answered y", {"T/"}, {"--target", "T"}, "y\n", false, {},
     "Continue extraction? " + lines() + totals(8) + "setup ran\n", "", "", "", 0, installed()},
    {"-y, --yes", {"-y", "T/"}, {"--yes", "--target", "T"}, "", false, {},
     lines() + totals(8) + "setup ran\n", "", "", "", 0, installed()},
    {"a plain run into the installed tree", {"T/"}, {"--target", "T"}, "y\ny\ny\ny\n", true, {},
     "Continue extraction? " +
         lines({{"app/bin/tool", "T/app/bin/tool is same or newer, Overwrite? " + extracted("app/bin/tool")},
                {"app/setup.sh", "T/app/setup.sh is same or newer, Overwrite? " + extracted("app/setup.sh")},
                {"app/share/doc/readme.txt", "T/app/share/doc/readme.txt is same or newer, Overwrite? " +
                                                 extracted("app/share/doc/readme.txt")}}) +
         totals(8) + "setup ran\n",
     "", "", "", 0, installed()},
    {"nothing selected", {"-y", "T/", "nosuchfile"}, {"--yes", "--target", "T", "nosuchfile"}, "", false, {},
     totals(0), "\nFound     1 error(s)!\n",
     "out.sfx: nosuchfile: no entry matches\nout.sfx: Setup command not run: patterns given\n"
     "out.sfx: Found     1 error(s)!\n",
     "", 1, "-"},
    {"a folder given as a file specification", {"-x", "-y", "-C", "T"}, {"--yes", "T"}, "", false, {{"", folder}},
     totals(0), "\nFound     1 error(s)!\n",
     "out.sfx: T: no entry matches (a target folder is given as --target T)\n"
     "out.sfx: Setup command not run: patterns given\nout.sfx: Found     1 error(s)!\n",
     "out.sfx: T: no entry matches (a target folder is given as T/)\n"
     "out.sfx: Setup command not run: patterns given\nout.sfx: Found     1 error(s)!\n",
     1, ""},
    {"a path that could be a folder", {"-y", "--", "T/new"}, {"--yes", "T/new"}, "", false, {{"", folder}},
     totals(0), "\nFound     1 error(s)!\n",
     "out.sfx: T/new: no entry matches (a target folder is given as --target T/new)\n"
     "out.sfx: Setup command not run: patterns given\nout.sfx: Found     1 error(s)!\n",
     "out.sfx: T/new: no entry matches (a target folder is given as T/new/)\n"
     "out.sfx: Setup command not run: patterns given\nout.sfx: Found     1 error(s)!\n",
     1, ""},
    {"a new folder given as a file specification", {"-x", "-y", "-C", "new"}, {"--yes", "new"}, "", false, {},
     totals(0), "\nFound     1 error(s)!\n",
     "out.sfx: new: no entry matches (a target folder is given as --target new)\n"
     "out.sfx: Setup command not run: patterns given\nout.sfx: Found     1 error(s)!\n",
     "out.sfx: new: no entry matches (a target folder is given as new/)\n"
     "out.sfx: Setup command not run: patterns given\nout.sfx: Found     1 error(s)!\n",
     1, "-"},
    {"a test that selects nothing", {"-t", "new"}, {"--test", "new"}, "", false, {},
     totals(0), "\nFound     1 error(s)!\n",
     "out.sfx: new: no entry matches\nout.sfx: Found     1 error(s)!\n", "", 1, "-"},
    {"--update keeps a newer file and runs", {"-y", "-u", "T/"}, {"--yes", "--update", "--target", "T"}, "", false,
     {{"app/bin/tool", newer}},
     lines({{"app/bin/tool", skipped("app/bin/tool", "is same or newer")}}) + totals(7) + "setup ran\n", "", "", "",
     0, installed({{"app/bin/tool", mine}})},
    {"--keep-existing keeps a file and runs", {"-y", "-n", "T/"}, {"--yes", "--keep-existing", "--target", "T"}, "",
     false, {{"app/share/doc/readme.txt", older}},
     lines({{"app/share/doc/readme.txt", skipped("app/share/doc/readme.txt", "exists")}}) + totals(7) +
         "setup ran\n",
     "", "", "", 0, installed({{"app/share/doc/readme.txt", mine}})},
    {"the setup program kept", {"-y", "-n", "T/"}, {"--yes", "--keep-existing", "--target", "T"}, "", false,
     {{"app/setup.sh", older}}, lines({{"app/setup.sh", skipped("app/setup.sh", "exists")}}) + totals(7),
     "\nSetup command not run: app/setup.sh was kept, not extracted\n",
     "out.sfx: Setup command not run: app/setup.sh was kept, not extracted\n", "", 1,
     installed({{"app/setup.sh", mine}, {"ran.txt", gone}})},
    {"--freshen leaves what is missing", {"-y", "-f", "T/"}, {"--yes", "--freshen", "--target", "T"}, "", false,
     {{"app/bin/tool", older}},
     lines({{"app/lib", skipped("app/lib", "does not exist")},
            {"app/setup.sh", skipped("app/setup.sh", "does not exist")},
            {"app/share", skipped("app/share", "does not exist")},
            {"app/share/doc", skipped("app/share/doc", "does not exist")},
            {"app/share/doc/readme.txt", skipped("app/share/doc/readme.txt", "does not exist")}}) +
         totals(3),
     "\nSetup command not run: 5 entries are missing from the target\n",
     "out.sfx: Setup command not run: 5 entries are missing from the target\n", "", 1,
     shown_tree({{"app", nullptr}, {"app/bin", nullptr}, {"app/bin/tool", "tool\n"}})},
    {"--no-run", {}, {"--yes", "--no-run", "--target", "T"}, "", false, {}, lines() + totals(8), "",
     "out.sfx: Setup command not run: --no-run\n", "", 0, installed({{"ran.txt", gone}})},
    {"a failing entry", {"-y", "T/"}, {"--yes", "--target", "T"}, "", false, {{"app/bin", older}},
     lines({{"app/bin/tool", "Can't make directory T/app/bin/tool\nCan't open T/app/bin/tool\nSkipped app/bin/tool\n"}}) +
         totals(7),
     "\nFound     2 error(s)!\n",
     "out.sfx: app/bin: folder not made\nout.sfx: app/bin/tool: cannot be written: Not a directory\n"
     "out.sfx: Setup command not run: 2 entries failed\nout.sfx: Found     2 error(s)!\n",
     "", 1,
     installed({{"app/bin", mine}, {"app/bin/tool", gone}, {"ran.txt", gone}})},
    {"a read-only folder in the target", {"-y", "T/"}, {"--yes", "--target", "T"}, "", false,
     {{"app/share", read_only_folder}},
     lines({{"app/share/doc", "Can't make directory T/app/share/doc\n" + extracted("app/share/doc")},
            {"app/share/doc/readme.txt", "Can't make directory T/app/share/doc\nCan't open "
                                         "T/app/share/doc/readme.txt\nSkipped app/share/doc/readme.txt\n"}}) +
         totals(7),
     "\nFound     2 error(s)!\n",
     "out.sfx: app/share/doc: folder not made: %r\nout.sfx: app/share/doc/readme.txt: cannot be written: %r\n"
     "out.sfx: Setup command not run: 2 entries failed\nout.sfx: Found     2 error(s)!\n",
     "", 1, installed({{"app/share/doc", gone}, {"app/share/doc/readme.txt", gone}, {"ran.txt", gone}})},
};

class InstallerRules : public ::testing::TestWithParam<Row> {};

// What is in T before the run; a read-only folder's mount, held for the
// run, and the system's reason for writing into it are left in `mounted`
// and `reason`.
void prepare(const sfx::TempDir& dir, const Row& row, const std::string& exe, const std::vector<std::string>& line,
             std::unique_ptr<sfx::SmallMount>& mounted, std::string& reason)
{
    if (row.installed_before) {
        std::vector<std::string> install = line;
        install.insert(install.begin(), line[0] == "T/" ? "-y" : "--yes");
        sfx::RunResult first = run_sfx(exe, dir.path(), install);
        ASSERT_EQ(first.exit_code, 0) << first.out << first.err;
    }
    for (const Existing& existing : row.existing) {
        std::string path = dir / ("T/" + existing.path);
        if (existing.mtime == folder) {
            std::filesystem::create_directories(path);
        } else if (existing.mtime == read_only_folder && geteuid() == 0) {
            mounted = std::make_unique<sfx::SmallMount>(path, "size=64k,ro"); // root writes past mode bits
            reason = "Read-only file system";
        } else if (existing.mtime == read_only_folder) {
            std::filesystem::create_directories(path);
            chmod(path.c_str(), 0555);
            reason = "Permission denied";
        } else
            make_file(path, mine, existing.mtime);
    }
}

TEST_P(InstallerRules, BothFormsFollowThem)
{
    const Row& row = GetParam();
    for (bool classic : {true, false}) {
        const std::vector<std::string>& line = classic ? row.classic : row.gnu;
        if (line.empty())
            continue;
        SCOPED_TRACE(classic ? "classic form" : "GNU-style form");
        sfx::TempDir dir;
        std::string exe = pack_installer(dir);
        std::unique_ptr<sfx::SmallMount> mounted;
        std::string reason;
        prepare(dir, row, exe, line, mounted, reason);
        if (mounted != nullptr && !mounted->mounted())
            GTEST_SKIP() << sfx::skip_reason;
        sfx::RunOptions options = sfx::answering(row.input);
        options.cwd = dir.path();
        options.environment = base_environment();
        sfx::RunResult result = sfx::run(exe, line, options);
        EXPECT_EQ(result.exit_code, row.exit_code) << result.out << result.err;
        EXPECT_EQ(result.out, start_of(exe, result.out) + row.out + (classic ? row.classic_end : ""));
        std::string err = classic && !row.classic_err.empty() ? row.classic_err : row.err;
        for (size_t at = err.find("%r"); at != std::string::npos; at = err.find("%r"))
            err.replace(at, 2, reason);
        EXPECT_EQ(result.err, err);
        EXPECT_EQ(tree_of(dir / "T"), row.tree);
    }
}

INSTANTIATE_TEST_SUITE_P(Installer, InstallerRules, ::testing::ValuesIn(rows));

} // namespace

namespace {

// On a terminal the percentage indicator is shown, in both forms, as the
// only difference from a log.
TEST(InstallerIndicator, ShownOnATerminalInBothForms)
{
    for (const std::vector<std::string>& line :
         {std::vector<std::string>{"-y", "T/"}, std::vector<std::string>{"--yes", "--target", "T"}}) {
        SCOPED_TRACE(line[0]);
        sfx::TempDir dir;
        std::string exe = pack_installer(dir);
        sfx::TerminalRun run = sfx::run_on_terminal(exe, line, dir.path());
        EXPECT_EQ(run.exit_code, 0) << run.shown;
        EXPECT_NE(run.shown.find("Extracting app/bin/tool to T/app/bin/tool,    0%\b\b\b\b\b 100%\b\b\b\b\b 100%\b\b\b\b\bOK   \r\n"), std::string::npos)
            << run.shown;
        EXPECT_EQ(sfx::read_file(dir / "T/ran.txt"), "ran \n");
    }
}

} // namespace
