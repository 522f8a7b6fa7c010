// The module run again and again in one process, as tests and fuzz targets
// run it: after reset_module_state every run of the same archive with the
// same arguments prints the same bytes, ends with the same code and leaves
// the same files as the same run in a new process, whatever the runs before
// it left behind (a fatal ending in the middle of an entry, an open output
// file, tables of another archive, the rotating slots of masked texts, the
// links' targets, a setup program held open, a password read from a file).
// The new process is this test program started again with
// fresh_run_switch, which makes the one run and ends.
#include "common/crc32.h"
#include "control/entry_point.h"
#include "platform/platform.h"
#include "tests/support/sfx.h"
#include "tests/test_extract_support.h"
#include "tests/test_pack_support.h"

#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using sfx::TempDir;
using namespace extract_test;

// Makes one run of the module in this process and ends the process with
// its exit code: the arguments behind it are the folder, the archive and
// the module's arguments.
const char fresh_run_switch[] = "--fresh-run";

// What one run left behind.
struct Outcome {
    int exit_code = -1;
    std::string printed;        // standard output
    std::string errors;         // standard error
    pack_test::Snapshot files;  // the output folder, links and folders too

    bool operator==(const Outcome&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Outcome& outcome)
{
    out << "exit code " << outcome.exit_code << "\n" << outcome.printed << "--- standard error:\n"
        << outcome.errors << "--- files:\n";
    for (const auto& [path, node] : outcome.files)
        out << path << ": " << node << "\n";
    return out;
}

// The program's arguments, made before the run: a fatal ending leaves the
// body by a jump, past the destructors of anything it made itself.
struct Arguments {
    std::vector<std::string> texts; // argument zero first
    std::vector<char*> pointers;    // into texts, ended by nullptr
};

int run_program(void* context)
{
    Arguments& arguments = *static_cast<Arguments*>(context);
    return program_main(static_cast<int>(arguments.texts.size()), arguments.pointers.data());
}

// Runs the module on `archive` in this process with `arguments`, standard
// input empty, from `folder`, which gets an empty folder "out" first;
// standard output and standard error go to the files "printed" and
// "errors" there.  Without `reset` the module starts as this process left
// it (a process that has not run it before: as at program start).
int run_in(const std::string& folder, const std::string& archive, const std::vector<std::string>& arguments,
           bool reset)
{
    const std::string out = folder + "/out";
    std::filesystem::remove_all(out);
    mkdir(out.c_str(), 0755);

    if (reset)
        reset_module_state();
    build_crc_table();
    platform_skip_sleeps(true);
    platform_set_own_file(archive.c_str());

    char old_dir[4096];
    EXPECT_NE(getcwd(old_dir, sizeof old_dir), nullptr);
    EXPECT_EQ(chdir(folder.c_str()), 0);
    fflush(stdout);
    fflush(stderr);
    int saved_out = dup(STDOUT_FILENO), saved_err = dup(STDERR_FILENO), saved_in = dup(STDIN_FILENO);
    int printed = open((folder + "/printed").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    int errors = open((folder + "/errors").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    int nothing = open("/dev/null", O_RDONLY);
    dup2(printed, STDOUT_FILENO);
    dup2(errors, STDERR_FILENO);
    dup2(nothing, STDIN_FILENO);
    close(printed);
    close(errors);
    close(nothing);

    Arguments program{{"vadido"}, {}};
    program.texts.insert(program.texts.end(), arguments.begin(), arguments.end());
    for (std::string& text : program.texts)
        program.pointers.push_back(text.data());
    program.pointers.push_back(nullptr);
    int code = platform_run_in_process(run_program, &program);

    fflush(stdout);
    fflush(stderr);
    dup2(saved_out, STDOUT_FILENO);
    dup2(saved_err, STDERR_FILENO);
    dup2(saved_in, STDIN_FILENO);
    close(saved_out);
    close(saved_err);
    close(saved_in);
    EXPECT_EQ(chdir(old_dir), 0);
    platform_set_own_file(nullptr);
    platform_skip_sleeps(false);
    return code;
}

Outcome outcome_in(const std::string& folder, int exit_code)
{
    return {exit_code, sfx::read_file(folder + "/printed"), sfx::read_file(folder + "/errors"),
            pack_test::snapshot(folder + "/out")};
}

// The descriptors this process has open.
size_t open_descriptors()
{
    size_t count = 0;
    for ([[maybe_unused]] const auto& item : std::filesystem::directory_iterator("/proc/self/fd"))
        count++;
    return count;
}

// The run in this process, after reset_module_state.
Outcome run_here(const TempDir& dir, const std::string& archive, const std::vector<std::string>& arguments)
{
    return outcome_in(dir.path(), run_in(dir.path(), archive, arguments, true));
}

// The same run in a new process, which runs the module once from its start.
Outcome run_fresh(const TempDir& dir, const std::string& archive, const std::vector<std::string>& arguments)
{
    char self[4096];
    ssize_t length = readlink("/proc/self/exe", self, sizeof self - 1);
    EXPECT_GT(length, 0);
    self[length > 0 ? length : 0] = '\0';
    std::vector<std::string> words = {fresh_run_switch, dir.path(), archive};
    words.insert(words.end(), arguments.begin(), arguments.end());
    sfx::RunResult result = sfx::run(self, words);
    EXPECT_EQ(result.signal, 0) << result.err;
    return outcome_in(dir.path(), result.exit_code);
}

// An archive of a stored text, a compressed and a garbled compressed entry,
// and a stored entry of 60,000 bytes, more than one work buffer.
std::string write_archive(const TempDir& dir, const std::string& name, unsigned seed)
{
    writer::ArchiveWriter archive;
    archive.main_header(sfx::main_header("Run twice\n", archive_date));
    archive.stored_entry(entry("NOTE.TXT"), sfx::bytes_of("a note\n"));
    std::vector<uint8_t> text;
    for (int i = 0; i < 3000; i++) {
        std::string line = "line " + std::to_string(i * seed % 977) + " of the sample\n";
        text.insert(text.end(), line.begin(), line.end());
    }
    add_compressed(archive, entry("TEXT.TXT"), text);
    add_compressed(archive, entry("SECRET.BIN"), random_bytes(40000, seed), "abc");
    archive.stored_entry(entry("BIG.BIN"), random_bytes(60000, seed + 1));
    archive.end();
    std::string path = dir / name;
    sfx::write_file(path, std::string(archive.bytes().begin(), archive.bytes().end()));
    return path;
}

// The same archive cut in the middle of its last entry: the run ends with
// "Can't read file!  Damaged file?" while that file is being written.
std::string write_cut(const TempDir& dir, const std::string& sound)
{
    std::string bytes = sfx::read_file(sound);
    std::string path = dir / "cut";
    sfx::write_file(path, bytes.substr(0, bytes.size() - 20000));
    return path;
}

// An installer (packed by vadido-pack, with its module and digest): a
// setup script, a text and a link to the text, the setup command the
// script.  In-process runs start no setup program: the run gets as far as
// the check of the file it wrote and its reason "not started".
std::string write_installer(const TempDir& dir)
{
    pack_test::make_file(dir / "tree/app/setup.sh", "#!/bin/sh\necho set up\n", 1700000000, 0755);
    pack_test::make_file(dir / "tree/app/readme.txt", "read me\n", 1700000000, 0644);
    std::filesystem::create_symlink("readme.txt", dir / "tree/app/latest.txt");
    sfx::RunResult packed = pack_test::run_packer(
        dir / "tree", {"-q", "--run", "./app/setup.sh", "--module", sfx::module_path(), dir / "installer", "app"});
    EXPECT_EQ(packed.exit_code, 0) << packed.err;
    return dir / "installer";
}

TEST(InProcess, SameArchiveTwiceGivesTheSameOutput)
{
    TempDir dir;
    const std::string sound = write_archive(dir, "sound", 7);
    const std::string other = write_archive(dir, "other", 11);
    const std::string cut = write_cut(dir, sound);
    struct Case {
        const char* what;
        const std::string& archive;
        std::vector<std::string> arguments;
    };
    const Case cases[] = {
        {"verbose listing", sound, {"-v"}},
        {"test with the password", sound, {"-t", "-gabc"}},
        {"extract into out/", sound, {"-x", "-y", "-gabc", "out/"}},
        {"test without the password", other, {"-t"}},
        {"an archive cut short while extracting", cut, {"-x", "-y", "-gabc", "out/"}},
        {"wrong password", sound, {"-x", "-y", "-gxyz", "out/"}},
        {"bad switch", sound, {"-q"}},
    };
    // Each case twice in a row, and the whole table twice, so that every
    // case also follows the state the others leave.
    std::vector<Outcome> first_pass;
    for (int pass = 0; pass < 2; pass++) {
        for (size_t i = 0; i < std::size(cases); i++) {
            const Case& c = cases[i];
            Outcome once = run_here(dir, c.archive, c.arguments);
            Outcome twice = run_here(dir, c.archive, c.arguments);
            EXPECT_EQ(once, twice) << c.what;
            if (pass == 0)
                first_pass.push_back(once);
            else
                EXPECT_EQ(once, first_pass[i]) << c.what;
        }
    }
    // The runs did what they say: a sanity check of the outcomes compared.
    EXPECT_EQ(first_pass[2].exit_code, 0);
    EXPECT_EQ(first_pass[2].files.size(), 4u);
    EXPECT_NE(first_pass[4].printed.find("Can't read file!  Damaged file?"), std::string::npos);
    EXPECT_EQ(first_pass[4].exit_code, 1);
    EXPECT_EQ(first_pass[4].files.size(), 3u); // the partial file is deleted
    EXPECT_EQ(first_pass[6].exit_code, 1);
}

// Runs with links, a setup command and the GNU-style form, each in a new
// process and then in this one after all of them, in both orders: every
// run in this process gives what the new process gave.
TEST(InProcess, RunsAfterOthersGiveWhatANewProcessGives)
{
    TempDir dir;
    const std::string installer = write_installer(dir);
    const std::string sound = write_archive(dir, "sound", 7);
    const std::string cut = write_cut(dir, sound);
    sfx::write_file(dir / "password", "abc\n");
    struct Case {
        const char* what;
        const std::string& archive;
        std::vector<std::string> arguments;
    };
    const Case cases[] = {
        {"installer, classic form", installer, {"-y", "out/"}},
        {"installer, GNU form", installer, {"--yes", "--target", "out", "--", "--prefix=/x"}},
        {"installer, GNU form, a pattern", installer, {"--yes", "-C", "out", "app/latest.txt"}},
        {"installer, GNU listing", installer, {"--list"}},
        {"installer, --info", installer, {"--info"}},
        {"GNU form, a password file (which in-process runs refuse)", sound,
         {"--yes", "--password-file", dir / "password", "-C", "out"}},
        {"GNU form, cut short while extracting", cut, {"--yes", "--target", "out"}},
        {"GNU form, bad option", installer, {"--yes", "--nothing"}},
        {"classic test", sound, {"-t", "-gabc"}},
    };
    std::vector<Outcome> fresh;
    for (const Case& c : cases)
        fresh.push_back(run_fresh(dir, c.archive, c.arguments));
    reset_module_state();
    const size_t open_before = open_descriptors();
    for (bool backwards : {false, true}) {
        for (size_t k = 0; k < std::size(cases); k++) {
            size_t i = backwards ? std::size(cases) - 1 - k : k;
            EXPECT_EQ(run_here(dir, cases[i].archive, cases[i].arguments), fresh[i])
                << cases[i].what << (backwards ? ", backwards" : "");
        }
    }
    // What the last run left open is closed at the reset.
    reset_module_state();
    EXPECT_EQ(open_descriptors(), open_before);
    // The runs did what they say: a sanity check of the outcomes compared.
    for (size_t i : {0, 1}) {
        EXPECT_EQ(fresh[i].files.at("app/latest.txt"), (pack_test::Node{'l', "readme.txt"})) << cases[i].what;
        EXPECT_EQ(fresh[i].files.at("app/readme.txt").content, "read me\n") << cases[i].what;
        EXPECT_NE(fresh[i].errors.find("not started by an in-process run"), std::string::npos)
            << cases[i].what << "\n" << fresh[i];
    }
    EXPECT_EQ(fresh[2].files.size(), 2u) << fresh[2]; // app/ and the link
    EXPECT_NE(fresh[5].errors.find("not read by an in-process run"), std::string::npos) << fresh[5];
    EXPECT_EQ(fresh[6].exit_code, 1) << fresh[6];
    EXPECT_NE(fresh[6].errors.find("Can't read file!  Damaged file?"), std::string::npos) << fresh[6];
    EXPECT_EQ(fresh[6].files.size(), 0u) << fresh[6]; // met by the pass before anything is written
    EXPECT_EQ(fresh[7].exit_code, 2) << fresh[7];
}

} // namespace

// The test program's own start: with fresh_run_switch it makes that one run
// of the module in this new process, else it runs the tests.
int main(int count, char** arguments)
{
    if (count >= 4 && strcmp(arguments[1], fresh_run_switch) == 0)
        return run_in(arguments[2], arguments[3], std::vector<std::string>(arguments + 4, arguments + count), false);
    testing::InitGoogleTest(&count, arguments);
    return RUN_ALL_TESTS();
}
