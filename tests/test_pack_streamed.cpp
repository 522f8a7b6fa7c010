// Large files are streamed into the archive: the bytes are those an entry
// prepared whole gives (every method, stored when compressing does not
// help, garbled, and when only a later piece would get smaller), and
// packing a large input fits in bounded memory.
#include "tests/support/memory_measured.h"
#include "tests/test_pack_support.h"

#include "pack/packer/archive.h"
#include "pack/packer/entries.h"
#include "pack/packer/streamed.h"
#include "pack/packer/walk.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using namespace pack_test;

using sfx::memory_measured;

constexpr char password[] = "Open-Sesame42";

// The bytes the archive ends with when `name` in `folder` is its last
// entry, prepared whole in memory.
std::string expected_tail(const std::string& folder, const std::string& name, int method, bool garbled)
{
    packer::WalkSettings walk;
    std::vector<packer::Source> sources = packer::walk_inputs({{folder, name}}, walk);
    packer::EntrySettings settings;
    settings.method = method;
    if (garbled)
        settings.password = password;
    packer::PreparedEntry entry = packer::prepare_entry(sources.back(), settings);
    std::vector<uint8_t> bytes = packer::entry_header_bytes(entry);
    bytes.insert(bytes.end(), entry.data.begin(), entry.data.end());
    std::vector<uint8_t> end = packer::end_marker_bytes();
    bytes.insert(bytes.end(), end.begin(), end.end());
    return std::string(bytes.begin(), bytes.end());
}

// What a streamed file holds.
enum class Content {
    compressible,   // repeats and then random bytes
    incompressible, // random bytes
    late_repeats,   // random bytes for more than a piece read at a time, then repeats
};

struct StreamCase {
    const char* name;
    int method;
    bool garbled;
    Content content;
};

const StreamCase stream_cases[] = {
    {"stored", 0, false, Content::compressible},
    {"method1", 1, false, Content::compressible},
    {"method2_garbled", 2, true, Content::compressible},
    {"method3", 3, false, Content::compressible},
    {"incompressible_stored", 1, false, Content::incompressible},
    {"incompressible_garbled", 3, true, Content::incompressible},
    {"late_repeats_compressed_from_the_start", 3, false, Content::late_repeats},
    {"late_repeats_garbled", 2, true, Content::late_repeats},
};

std::string content_of(Content content)
{
    // Larger than the files read whole, and not a whole number of pieces.
    const size_t size = packer::stream_threshold + 3 * 1024 * 1024 + 77;
    switch (content) {
    case Content::compressible:
        return repeated(random_bytes(50000, 5), size - 300000) + random_bytes(300000, 6);
    case Content::incompressible:
        return random_bytes(size, 7);
    case Content::late_repeats:
        break;
    }
    return random_bytes(packer::stream_piece_size + 1000, 8) + repeated(random_bytes(30000, 9), 2000000);
}

class PackStreamed : public ::testing::TestWithParam<StreamCase> {};

TEST_P(PackStreamed, GivesTheBytesOfAWholeEntryAndComesBack)
{
    const StreamCase& c = GetParam();
    sfx::TempDir dir;
    const std::string content = content_of(c.content);
    make_file(dir / "in/big.dat", content);
    sfx::write_file(dir / "password.txt", std::string(password) + "\n");
    std::vector<std::string> arguments = {"--module", sfx::module_path(), "-m", std::to_string(c.method)};
    if (c.garbled)
        arguments.insert(arguments.end(), {"--password-file", "../password.txt"});
    arguments.insert(arguments.end(), {"../out.sfx", "big.dat"});
    sfx::RunResult packed = run_packer(dir / "in", arguments);
    ASSERT_EQ(packed.exit_code, 0) << packed.err;

    std::string archive = sfx::read_file(dir / "out.sfx");
    parse_self_extractor(dir / "out.sfx"); // the digest trailer checked
    archive.resize(archive.size() - trailer_unsigned_size);
    std::string tail = expected_tail(dir / "in", "big.dat", c.method, c.garbled);
    EXPECT_TRUE(archive.ends_with(tail)) << "the streamed entry differs from the entry prepared whole";

    std::filesystem::create_directories(dir / "dest");
    std::vector<std::string> extract = {"-y"};
    if (c.garbled)
        extract.push_back(std::string("-g") + password);
    sfx::RunResult extracted = run_sfx(dir / "out.sfx", dir / "dest", extract);
    EXPECT_EQ(extracted.exit_code, 0) << extracted.out;
    EXPECT_TRUE(sfx::read_file(dir / "dest/big.dat") == content);
}

// The digest trailer, taken while the archive is written, covers the
// entries before a streamed file, the streamed entry with its header as it
// is rewritten once its data is done, and the entries behind it.
TEST_P(PackStreamed, DigestCoversTheEntriesAroundIt)
{
    const StreamCase& c = GetParam();
    sfx::TempDir dir;
    make_file(dir / "in/a.txt", repeated("the first small file\n", 300));
    make_file(dir / "in/big.dat", content_of(c.content));
    make_file(dir / "in/z.txt", random_bytes(70000, 11));
    sfx::write_file(dir / "password.txt", std::string(password) + "\n");
    std::vector<std::string> arguments = {"--module", sfx::module_path(), "-m", std::to_string(c.method)};
    if (c.garbled)
        arguments.insert(arguments.end(), {"--password-file", "../password.txt"});
    arguments.insert(arguments.end(), {"../out.sfx", "a.txt", "big.dat", "z.txt"});
    sfx::RunResult packed = run_packer(dir / "in", arguments);
    ASSERT_EQ(packed.exit_code, 0) << packed.err;
    ParsedArchive archive = parse_self_extractor(dir / "out.sfx"); // the digest checked with libsodium
    EXPECT_FALSE(archive.trailer.empty());
    std::vector<std::string> test = {"-t"};
    if (c.garbled)
        test.push_back(std::string("-g") + password);
    sfx::RunResult tested = run_sfx(dir / "out.sfx", dir.path(), test);
    EXPECT_EQ(tested.exit_code, 0) << tested.out;
}

// A write that fails while the file streams (here past the file size
// limit, as on a full disk) ends the run with the reason, whichever way
// the data went out, and leaves the old output as it was and no
// temporary file.
TEST_P(PackStreamed, FailedWriteEndsTheRunAndLeavesTheOldOutput)
{
    const StreamCase& c = GetParam();
    sfx::TempDir dir;
    make_file(dir / "in/big.dat", content_of(c.content));
    sfx::write_file(dir / "password.txt", std::string(password) + "\n");
    sfx::write_file(dir / "in/out.sfx", "old");
    std::vector<std::string> arguments = {"--module", sfx::module_path(), "-m", std::to_string(c.method)};
    if (c.garbled)
        arguments.insert(arguments.end(), {"--password-file", "../password.txt"});
    arguments.insert(arguments.end(), {"out.sfx", "big.dat"});
    sfx::RunOptions options;
    options.cwd = dir / "in";
    options.environment = base_environment();
    // Inside the file's data, however small it compresses.
    options.file_size_limit = static_cast<long long>(std::filesystem::file_size(sfx::module_path())) + 100000;
    sfx::RunResult run = sfx::run(packer_path(), arguments, options);
    EXPECT_EQ(run.exit_code, 1);
    EXPECT_NE(run.err.find("vadido-pack: out.sfx: cannot be written: File too large"), std::string::npos) << run.err;
    EXPECT_EQ(sfx::read_file(dir / "in/out.sfx"), "old");
    EXPECT_EQ(names_in(dir / "in"), (std::vector<std::string>{"big.dat", "out.sfx"}));
}

INSTANTIATE_TEST_SUITE_P(Cases, PackStreamed, ::testing::ValuesIn(stream_cases),
                         [](const auto& info) { return std::string(info.param.name); });

// Runs the packer in `cwd` with its address space limited to `limit`
// bytes; its exit status.
int pack_in_limited_memory(const std::string& cwd, const std::vector<std::string>& arguments, rlim_t limit)
{
    std::vector<std::string> argv_strings = {packer_path()};
    argv_strings.insert(argv_strings.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (std::string& a : argv_strings)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t child = fork();
    if (child == 0) {
        struct rlimit memory = {limit, limit};
        int null = open("/dev/null", O_WRONLY);
        if (chdir(cwd.c_str()) != 0 || setrlimit(RLIMIT_AS, &memory) != 0 || null < 0)
            _exit(126);
        dup2(null, STDOUT_FILENO);
        execv(argv[0], argv.data());
        _exit(127);
    }
    int status = 0;
    waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// Packing inputs near the format's size limit takes a fixed amount of
// memory: a 1.5 GiB sparse file and 200 MB of random bytes pack in an
// address space of 512 MiB, and the archives test whole.
TEST(PackMemory, LargeInputsPackWithin512MiB)
{
    if (!memory_measured)
        GTEST_SKIP() << "under the sanitizers the memory is the sanitizer's";
    constexpr rlim_t limit = rlim_t{512} << 20;
    struct Input {
        const char* name;
        const char* method;
    };
    sfx::TempDir dir;
    {
        // Mostly a hole, with a few bytes of data in it.
        int file = open((dir / "sparse.img").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ASSERT_GE(file, 0);
        ASSERT_EQ(ftruncate(file, off_t{1536} << 20), 0);
        ASSERT_EQ(pwrite(file, "sparse file marker", 18, off_t{700} << 20), 18);
        close(file);
    }
    make_file(dir / "random.bin", random_bytes(200u << 20, 9));
    for (Input input : {Input{"sparse.img", "3"}, Input{"random.bin", "1"}}) {
        std::string out = std::string(input.name) + ".sfx";
        ASSERT_EQ(pack_in_limited_memory(dir.path(), {"-q", "--module", sfx::module_path(), "-m", input.method,
                                                      out, input.name},
                                         limit),
                  0)
            << input.name;
        sfx::RunResult tested = run_sfx(dir / out, dir.path(), {"-t"});
        EXPECT_EQ(tested.exit_code, 0) << input.name << tested.out;
        std::filesystem::remove(dir / out);
    }
}

} // namespace
