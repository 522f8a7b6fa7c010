// The command-line outputs kept as golden files: each folder of
// tests/golden/cli/ is one case, run as a user runs it, whose standard
// output, standard error and exit status are compared byte for byte with
// the files kept beside it.  A case's folder holds
//
//   command  the program (sfx, vadido-pack or vadido-unpack), then its
//            arguments, one a line
//   pack     (optional) the packer's options for the case's self-extractor,
//            one a line
//   stdin    (optional) what the program reads on standard input
//   stdout, stderr, status   what it must print, and its exit status
//
// Every case runs in a fresh folder that holds app/readme.txt and the
// self-extractor setup.run, packed from it with the module under test; in
// the outputs that folder's path stands as @DIR@.  With
// VADIDO_UPDATE_GOLDEN=1 in the environment the outputs are written into
// the case's files instead of compared (`make golden`); a new case is a new
// folder with its command (CMake lists the folders, so the build after it
// knows the case).
#include "tests/support/golden.h"
#include "tests/test_pack_support.h"

#include <cstdlib>
#include <filesystem>
#include <set>

using namespace pack_test;

namespace {

namespace fs = std::filesystem;

const char dir_mark[] = "@DIR@";
const std::set<std::string> case_files = {"command", "pack", "stdin", "stdout", "stderr", "status"};

// The case names CMake found (VADIDO_GOLDEN_CLI_CASES, comma-separated).
std::vector<std::string> case_names()
{
    std::vector<std::string> names;
    std::string listed = VADIDO_GOLDEN_CLI_CASES;
    for (size_t start = 0; start < listed.size();) {
        size_t comma = listed.find(',', start);
        size_t end = comma == std::string::npos ? listed.size() : comma;
        names.push_back(listed.substr(start, end - start));
        start = end + 1;
    }
    return names;
}

// The lines of a file, each ended by '\n' (a last one may go without).
std::vector<std::string> lines_of(const std::string& text)
{
    std::vector<std::string> lines;
    for (size_t start = 0; start < text.size();) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

std::string replaced_all(std::string text, const std::string& from, const std::string& to)
{
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

bool updating()
{
    const char* update = getenv("VADIDO_UPDATE_GOLDEN");
    return update != nullptr && std::string(update) == "1";
}

// Writes `content` into `path` unless it holds it already; through a new
// file renamed into place, so that runs side by side never see half a file.
void update_file(const fs::path& path, const std::string& content)
{
    if (fs::exists(path) && sfx::read_file(path) == content)
        return;
    fs::path fresh = path.string() + ".new." + std::to_string(getpid());
    sfx::write_file(fresh, content);
    fs::rename(fresh, path);
}

// The case's self-extractor, dir/setup.run, from dir/app.
void pack_fixture(const sfx::TempDir& dir, const fs::path& folder)
{
    make_file(dir / "app/readme.txt", "read me\n");
    std::vector<std::string> arguments = {"-q", "--module", sfx::module_path()};
    if (fs::exists(folder / "pack"))
        for (const std::string& option : lines_of(sfx::read_file(folder / "pack")))
            arguments.push_back(option);
    arguments.insert(arguments.end(), {"setup.run", "app"});
    sfx::RunResult packed = run_packer(dir.path(), arguments, {"TZ=UTC0", "SOURCE_DATE_EPOCH=1700000000"});
    ASSERT_EQ(packed.exit_code, 0) << packed.err;
}

// The program a case names, as a path.
std::string program_named(const std::string& name, const sfx::TempDir& dir)
{
    if (name == "sfx")
        return dir / "setup.run";
    if (name == "vadido-pack")
        return packer_path();
    if (name == "vadido-unpack")
        return VADIDO_UNPACK_PATH;
    return "";
}

class GoldenCli : public ::testing::TestWithParam<std::string> {};

TEST_P(GoldenCli, Outputs)
{
    const fs::path folder = golden::case_folder(GetParam());
    ASSERT_TRUE(fs::exists(folder / "command")) << folder << ": no command";
    for (const auto& item : fs::directory_iterator(folder))
        EXPECT_TRUE(case_files.contains(item.path().filename().string())) << item.path() << ": not a case's file";
    std::vector<std::string> command = lines_of(sfx::read_file(folder / "command"));
    ASSERT_FALSE(command.empty()) << folder << "/command names no program";

    sfx::TempDir dir;
    pack_fixture(dir, folder);
    std::string program = program_named(command[0], dir);
    ASSERT_NE(program, "") << folder << "/command: the program is sfx, vadido-pack or vadido-unpack";
    sfx::RunOptions options;
    options.cwd = dir.path();
    options.environment = base_environment();
    if (fs::exists(folder / "stdin"))
        options.input = sfx::read_file(folder / "stdin");
    sfx::RunResult result = sfx::run(program, {command.begin() + 1, command.end()}, options);
    ASSERT_EQ(result.signal, 0) << "ended by signal " << result.signal;
    const std::string out = replaced_all(result.out, dir.path(), dir_mark);
    const std::string err = replaced_all(result.err, dir.path(), dir_mark);
    const std::string status = std::to_string(result.exit_code) + "\n";

    if (updating()) {
        update_file(folder / "stdout", out);
        update_file(folder / "stderr", err);
        update_file(folder / "status", status);
        return;
    }
    const std::string rewrite = " (VADIDO_UPDATE_GOLDEN=1, as `make golden` runs it, rewrites it)";
    for (const char* expected : {"stdout", "stderr", "status"})
        ASSERT_TRUE(fs::exists(folder / expected)) << folder / expected << " is missing" << rewrite;
    EXPECT_EQ(out, sfx::read_file(folder / "stdout")) << folder / "stdout" << rewrite;
    EXPECT_EQ(err, sfx::read_file(folder / "stderr")) << folder / "stderr" << rewrite;
    EXPECT_EQ(status, sfx::read_file(folder / "status")) << folder / "status" << rewrite;
}

INSTANTIATE_TEST_SUITE_P(Case, GoldenCli, ::testing::ValuesIn(case_names()),
                         [](const ::testing::TestParamInfo<std::string>& info) { return info.param; });

// Every folder under tests/golden/cli/ is a case this build knows: one
// added since the last CMake run would otherwise be passed over unseen.
TEST(GoldenCliCases, EveryFolderIsACase)
{
    std::set<std::string> known;
    for (const std::string& name : case_names())
        known.insert(name);
    for (const auto& item : fs::directory_iterator(fs::path(golden::case_folder(""))))
        EXPECT_TRUE(known.contains(item.path().filename().string()))
            << item.path() << " is no case of this build: run CMake again (make all)";
}

} // namespace
