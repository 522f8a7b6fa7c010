// The module run again and again in one process, as tests and fuzz targets
// run it: after reset_module_state every run of the same archive with the
// same arguments prints the same bytes, ends with the same code and leaves
// the same files, whatever the runs before it left behind (a fatal ending
// in the middle of an entry, an open output file, tables of another
// archive, the rotating slots of masked texts).
#include "common/crc32.h"
#include "control/entry_point.h"
#include "platform/platform.h"
#include "tests/support/sfx.h"
#include "tests/test_extract_support.h"

#include <cstdio>
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <map>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using sfx::TempDir;
using namespace extract_test;

// What one in-process run left behind.
struct Outcome {
    int exit_code = -1;
    std::string printed;                      // standard output
    std::map<std::string, std::string> files; // the output folder: name -> content

    bool operator==(const Outcome&) const = default;
};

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

// The files of a flat folder.
std::map<std::string, std::string> files_in(const std::string& folder)
{
    std::map<std::string, std::string> files;
    DIR* directory = opendir(folder.c_str());
    if (directory == nullptr)
        return files;
    while (dirent* item = readdir(directory)) {
        std::string name = item->d_name;
        if (name != "." && name != "..")
            files[name] = sfx::read_file(folder + "/" + name);
    }
    closedir(directory);
    return files;
}

// Runs the module on `archive` in this process with `arguments`, standard
// input empty and standard output caught, from `dir` (which gets an empty
// folder "out" first).
Outcome run_here(const TempDir& dir, const std::string& archive, const std::vector<std::string>& arguments)
{
    const std::string out = dir / "out";
    for (const auto& [name, content] : files_in(out))
        unlink((out + "/" + name).c_str());
    rmdir(out.c_str());
    mkdir(out.c_str(), 0755);

    reset_module_state();
    build_crc_table();
    platform_skip_sleeps(true);
    platform_set_own_file(archive.c_str());

    char old_dir[4096];
    EXPECT_NE(getcwd(old_dir, sizeof old_dir), nullptr);
    EXPECT_EQ(chdir(dir.path().c_str()), 0);
    fflush(stdout);
    int saved_out = dup(STDOUT_FILENO), saved_in = dup(STDIN_FILENO);
    const std::string printed_path = dir / "printed";
    int printed = open(printed_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    int nothing = open("/dev/null", O_RDONLY);
    dup2(printed, STDOUT_FILENO);
    dup2(nothing, STDIN_FILENO);
    close(printed);
    close(nothing);

    Arguments program{{"vadido"}, {}};
    program.texts.insert(program.texts.end(), arguments.begin(), arguments.end());
    for (std::string& text : program.texts)
        program.pointers.push_back(text.data());
    program.pointers.push_back(nullptr);
    Outcome outcome;
    outcome.exit_code = platform_run_in_process(run_program, &program);

    fflush(stdout);
    dup2(saved_out, STDOUT_FILENO);
    dup2(saved_in, STDIN_FILENO);
    close(saved_out);
    close(saved_in);
    EXPECT_EQ(chdir(old_dir), 0);
    platform_set_own_file(nullptr);
    platform_skip_sleeps(false);
    outcome.printed = sfx::read_file(printed_path);
    outcome.files = files_in(out);
    return outcome;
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
            EXPECT_EQ(once, twice) << c.what << "\n" << once.printed << "\n---\n" << twice.printed;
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

} // namespace
