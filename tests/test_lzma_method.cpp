// Method 14, LZMA2, as a user meets it: trees packed with vadido-pack -m 14
// (liblzma's streams) come back byte for byte from the real self-extractor
// and from vadido-unpack, both decoding with the module's own decoder; the
// main header names the dictionary the streams need and the word "lzma";
// damaged data ends as the classic method's does ("Bad file data",
// "Data error!", a cut file), never as wrong bytes without a word; a
// module that does not know the method refuses before it writes anything;
// a dictionary the system cannot give is refused before anything is
// written; packing is reproducible whatever the number of threads.
#include "tests/test_pack_support.h"

#include "common/module_marker.h"
#include "common/format/dictionary_block.h"
#include "common/format/group_block.h"
#include "common/format/needs_block.h"
#include "pack/compressor/lzma2_coder.h"
#include "pack/writer/archive_writer.h"
#include "tests/support/memory_measured.h"

#include <algorithm>
#include <filesystem>
#include <cctype>
#include <functional>
#include <map>
#include <sched.h>

using namespace pack_test;

namespace {

constexpr time_t tree_date = 1700000000;
constexpr uint32_t archive_date = pack_date_time(2024, 5, 1, 12, 0, 0);
const char lzma_refusal[] = "This archive needs a newer VADIDO module (lzma)";

std::string text_lines(size_t count, unsigned seed)
{
    std::string text;
    uint32_t state = seed * 2654435761u + 1;
    for (size_t i = 0; i < count; i++) {
        state = state * 1103515245u + 12345u;
        text += "line " + std::to_string(i) + ": value " + std::to_string(state >> 20) + " of the table\n";
    }
    return text;
}

// Packs `inputs` in `dir` with -m 14 and the module under test.
sfx::RunResult pack_lzma(const std::string& dir, const std::vector<std::string>& extra,
                         const std::string& output, const std::vector<std::string>& inputs)
{
    std::vector<std::string> arguments = {"-q", "-m", "14"};
    if (std::find(extra.begin(), extra.end(), "--archive-only") == extra.end())
        arguments.insert(arguments.end(), {"--module", sfx::module_path()});
    arguments.insert(arguments.end(), extra.begin(), extra.end());
    arguments.push_back(output);
    arguments.insert(arguments.end(), inputs.begin(), inputs.end());
    return run_packer(dir, arguments);
}

// The main header's extended block with `tag`, or "" when it has none.
std::string main_block(const ParsedArchive& archive, const char* tag)
{
    for (const std::string& block : archive.main.extended)
        if (block.compare(0, 2, tag) == 0)
            return block;
    return {};
}

// The needs block's words, blank-separated.
std::string needs_words(const ParsedArchive& archive)
{
    std::string block = main_block(archive, "UN");
    std::string words;
    for (size_t at = needs_words_offset; at < block.size(); at = block.find('\0', at) + 1)
        words += (words.empty() ? "" : " ") + std::string(block.c_str() + at);
    return words;
}

// The dictionary the main header names; 0 without a valid block.
uint32_t named_dictionary(const ParsedArchive& archive)
{
    std::string block = main_block(archive, "UL");
    const auto* data = reinterpret_cast<const uint8_t*>(block.data());
    return dictionary_block_valid(data, static_cast<unsigned>(block.size())) ? dictionary_size_of(data) : 0;
}

// ---------------------------------------------------------------------------
// Every input back, byte for byte, from both readers
// ---------------------------------------------------------------------------

struct Input {
    const char* name;
    std::function<void(const std::string& root)> make; // fills the tree
    std::vector<std::string> pack_arguments;
    std::vector<std::string> sfx_arguments;
    uint32_t dictionary;                               // the one the header names
    bool group;                                        // its files share one stream
};

void PrintTo(const Input& input, std::ostream* out)
{
    *out << input.name;
}

const std::string random_unit = random_bytes(100000, 11);

const Input inputs[] = {
    {"one_text_file", [](const std::string& root) { make_file(root + "/notes.txt", text_lines(800, 1)); }, {}, {},
     32768, false},
    {"a_folder_with_empty_files_links_and_folders",
     [](const std::string& root) {
         make_file(root + "/a.txt", text_lines(300, 2));
         make_file(root + "/empty", "");
         make_file(root + "/one", "1");
         make_file(root + "/sub/deeper/b.txt", text_lines(900, 3), tree_date + 60, 0444);
         make_file(root + "/sub/random.bin", random_bytes(5000, 4));
         make_file(root + "/sub/run.sh", "#!/bin/sh\necho run\n", tree_date, 0755);
         std::filesystem::create_directories(root + "/empty-folder");
         std::filesystem::create_symlink("sub/deeper/b.txt", root + "/link");
     },
     {}, {}, 49152, true},
    // Chunks of every kind: plain ones for the random bytes, coded ones for
    // the rest, and runs of zeros of more than one chunk's 2 MiB.
    {"random_text_and_zeros_past_one_chunk",
     [](const std::string& root) {
         make_file(root + "/mixed.bin", random_bytes(300000, 5) + text_lines(4000, 6) + std::string(5 << 20, '\0') +
                                           "end");
     },
     {}, {}, 6u << 20, false},
    // Repeats 100,000 bytes apart: out of reach of a 64 KiB dictionary,
    // whose ring wraps many times.
    {"a_file_larger_than_its_dictionary",
     [](const std::string& root) { make_file(root + "/far.bin", repeated(random_unit, 700000) + text_lines(5000, 7)); },
     {"--dict-size", "64KiB"}, {}, 65536, false},
    {"the_smallest_dictionary",
     [](const std::string& root) { make_file(root + "/small.txt", text_lines(2000, 8)); },
     {"--dict-size", "4KiB"}, {}, 4096, false},
    {"garbled_with_a_password",
     [](const std::string& root) {
         make_file(root + "/secret.txt", text_lines(1500, 9));
         make_file(root + "/second.txt", text_lines(700, 10));
     },
     {"--password-file", "../password.txt"}, {"-gOpen-Sesame42"}, 98304, true},
};

class Lzma2RoundTrip : public ::testing::TestWithParam<Input> {
protected:
    void SetUp() override
    {
        GetParam().make(work + "/tree");
        sfx::write_file(dir / "password.txt", "Open-Sesame42\n");
        std::filesystem::create_directories(dest);
        std::filesystem::create_directories(unpacked);
    }

    sfx::TempDir dir;
    std::string work = dir / "work";
    std::string dest = dir / "dest";
    std::string unpacked = dir / "unpacked";
};

TEST_P(Lzma2RoundTrip, BothReadersGiveBackEveryByte)
{
    const Input& input = GetParam();
    sfx::RunResult packed = pack_lzma(work, input.pack_arguments, "../out.sfx", {"tree"});
    ASSERT_EQ(packed.exit_code, 0) << packed.err;
    std::string program = dir / "out.sfx";

    ParsedArchive archive = parse_self_extractor(program);
    EXPECT_EQ(needs_words(archive), input.group ? "digest solid lzma" : "digest lzma");
    EXPECT_EQ(named_dictionary(archive), input.dictionary);
    // Every file with data is coded but those no coder makes smaller (a
    // byte, random bytes, a two-line script), which are stored; the group
    // block stands on the first coded file and counts the entries to the
    // last.
    size_t first_coded = archive.entries.size(), last_coded = 0, group_blocks = 0, counted = 0;
    for (size_t i = 0; i < archive.entries.size(); i++) {
        const ParsedHeader& entry = archive.entries[i];
        SCOPED_TRACE(entry.stored_path);
        bool coded = entry.original_size > 0 && entry.file_type != file_type_directory &&
                     !entry.stored_path.ends_with("link") && !entry.stored_path.ends_with("\\one") &&
                     !entry.stored_path.ends_with("random.bin") && !entry.stored_path.ends_with("run.sh");
        EXPECT_EQ(entry.method, coded ? 14 : 0);
        if (coded) {
            first_coded = std::min(first_coded, i);
            last_coded = i;
        }
        for (const std::string& block : entry.extended)
            if (block.compare(0, 2, "SG") == 0) {
                group_blocks++;
                EXPECT_EQ(i, first_coded);
                counted = little_endian(block, group_count_offset, 4);
            }
    }
    EXPECT_EQ(group_blocks, input.group ? 1u : 0u);
    if (input.group) {
        EXPECT_EQ(counted, last_coded - first_coded + 1);
    }

    std::vector<std::string> test_arguments = {"-t"};
    test_arguments.insert(test_arguments.end(), input.sfx_arguments.begin(), input.sfx_arguments.end());
    sfx::RunResult tested = run_sfx(program, dest, test_arguments);
    EXPECT_EQ(tested.exit_code, 0) << tested.out;
    EXPECT_EQ(tested.out.find("error"), std::string::npos) << tested.out;

    std::vector<std::string> extract_arguments = {"-x", "-y"};
    extract_arguments.insert(extract_arguments.end(), input.sfx_arguments.begin(), input.sfx_arguments.end());
    sfx::RunResult extracted = run_sfx(program, dest, extract_arguments);
    EXPECT_EQ(extracted.exit_code, 0) << extracted.out;
    EXPECT_EQ(snapshot(dest + "/tree"), snapshot(work + "/tree"));

    std::vector<std::string> unpack_arguments = {"-x", "-C", unpacked};
    if (!input.sfx_arguments.empty())
        unpack_arguments.insert(unpack_arguments.end(), {"--password-file", dir / "password.txt"});
    unpack_arguments.push_back(program);
    sfx::RunResult unpack = sfx::run(VADIDO_UNPACK_PATH, unpack_arguments);
    EXPECT_EQ(unpack.exit_code, 0) << unpack.out << unpack.err;
    EXPECT_EQ(snapshot(unpacked + "/tree"), snapshot(work + "/tree"));
}

INSTANTIATE_TEST_SUITE_P(Inputs, Lzma2RoundTrip, ::testing::ValuesIn(inputs),
                         [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------
// The dictionary and the options
// ---------------------------------------------------------------------------

// The largest stream's bytes (a group's files together, a file alone),
// rounded up to 2^n or 3 * 2^(n-1) bytes, within 4 KiB and the
// --dict-size given, which also bounds a group; folders and empty files
// need none.
TEST(Lzma2Dictionary, IsTheLargestStreamsNeedRoundedWithinTheLimit)
{
    struct Case {
        std::vector<size_t> sizes;
        std::vector<std::string> arguments;
        uint32_t named; // 0: no block, and no "lzma" needed
        const char* needs;
    };
    const Case cases[] = {
        {{100}, {}, 4096, "digest lzma"},
        {{5000}, {}, 6144, "digest lzma"},
        {{6000, 144}, {}, 6144, "digest solid lzma"},
        {{6000, 145}, {}, 8192, "digest solid lzma"},
        {{1u << 20}, {}, 1u << 20, "digest lzma"},
        {{(1u << 20) + 1}, {}, 3u << 19, "digest lzma"},
        {{3u << 20, 10}, {"--dict-size", "1MiB"}, 1u << 20, "digest lzma"},
        {{600000, 600000}, {"--dict-size", "1MiB"}, 786432, "digest lzma"},
        {{500000, 500000, 500000}, {"--dict-size", "1MiB"}, 1u << 20, "digest solid lzma"},
        {{70000}, {"--dict-size", "100000"}, 98304, "digest lzma"},
        {{70000}, {"--dict-size", "65K"}, 66560, "digest lzma"},
        {{0}, {}, 0, "digest"},
    };
    for (const Case& c : cases) {
        sfx::TempDir dir;
        std::vector<std::string> names;
        for (size_t i = 0; i < c.sizes.size(); i++) {
            names.push_back("f" + std::to_string(i));
            make_file(dir / names.back(), std::string(c.sizes[i], 'a'));
        }
        std::filesystem::create_directories(dir / "folder");
        names.push_back("folder");
        std::vector<std::string> arguments = {"--archive-only"};
        arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
        sfx::RunResult packed = pack_lzma(dir.path(), arguments, "out.zeb", names);
        ASSERT_EQ(packed.exit_code, 0) << packed.err;
        ParsedArchive archive = parse_archive(sfx::read_file(dir / "out.zeb"));
        SCOPED_TRACE(std::to_string(c.sizes[0]));
        EXPECT_EQ(named_dictionary(archive), c.named);
        EXPECT_EQ(needs_words(archive), c.needs);
    }
}

TEST(Lzma2Options, BadSizesAndMethodsAreUsageErrors)
{
    struct Case {
        std::vector<std::string> arguments;
        const char* message;
    };
    const Case cases[] = {
        {{"-m", "14", "--dict-size", "3KiB"}, "--dict-size must be a size from 4KiB to 64MiB"},
        {{"-m", "14", "--dict-size", "65MiB"}, "--dict-size must be a size from 4KiB to 64MiB"},
        {{"-m", "14", "--dict-size", "8GB"}, "--dict-size must be a size from 4KiB to 64MiB"},
        {{"-m", "14", "--dict-size", "MiB"}, "--dict-size must be a size from 4KiB to 64MiB"},
        {{"-m", "14", "--dict-size", "99999999999"}, "--dict-size must be a size from 4KiB to 64MiB"},
        {{"--dict-size", "8MiB"}, "--dict-size needs -m 14"},
        {{"-m", "1", "--dict-size", "8MiB"}, "--dict-size needs -m 14"},
        {{"-m", "4"}, "method must be 0, 1, 2, 3 or 14"},
        {{"-m", "15"}, "method must be 0, 1, 2, 3 or 14"},
    };
    sfx::TempDir dir;
    make_file(dir / "a.txt", "a\n");
    for (const Case& c : cases) {
        std::vector<std::string> arguments = c.arguments;
        arguments.insert(arguments.end(), {"out.sfx", "a.txt"});
        sfx::RunResult packed = run_packer(dir.path(), arguments);
        SCOPED_TRACE(c.arguments.back());
        EXPECT_EQ(packed.exit_code, 2);
        EXPECT_NE(packed.err.find(c.message), std::string::npos) << packed.err;
        EXPECT_FALSE(sfx::exists(dir / "out.sfx"));
    }
    sfx::RunResult help = run_packer(dir.path(), {"--help"});
    EXPECT_NE(help.out.find("--dict-size SIZE"), std::string::npos);
    EXPECT_NE(help.out.find("14 LZMA2"), std::string::npos);
}

// ---------------------------------------------------------------------------
// Reproducible packing
// ---------------------------------------------------------------------------

// One CPU this process may run on, for taskset.
std::string one_cpu()
{
    cpu_set_t set;
    if (sched_getaffinity(0, sizeof set, &set) == 0)
        for (int cpu = 0; cpu < CPU_SETSIZE; cpu++)
            if (CPU_ISSET(cpu, &set))
                return std::to_string(cpu);
    return "0";
}

TEST(Lzma2Packing, GivesTheSameBytesOnOneThreadAndOnAll)
{
    sfx::TempDir dir;
    for (int i = 0; i < 24; i++)
        make_file(dir / ("tree/f" + std::to_string(i) + ".txt"), text_lines(200 + 150 * i, i));
    make_file(dir / "tree/big.bin", random_bytes(200000, 1) + repeated(random_unit, 9000000));
    std::vector<std::string> arguments = {"--module", sfx::module_path(), "-q", "-m", "14"};
    auto pack_as = [&](const std::string& output, bool one_thread) {
        std::vector<std::string> line = arguments;
        line.insert(line.end(), {"--name", "setup.sfx", output, "tree"});
        if (one_thread)
            line.insert(line.begin(), {"-c", one_cpu(), packer_path()});
        sfx::RunOptions options;
        options.cwd = dir.path();
        options.environment = {"TZ=UTC0", "SOURCE_DATE_EPOCH=1700000000"};
        sfx::RunResult packed = sfx::run(one_thread ? "/usr/bin/taskset" : packer_path(), line, options);
        EXPECT_EQ(packed.exit_code, 0) << packed.err;
        return sfx::read_file(dir / output);
    };
    std::string all = pack_as("all.sfx", false);
    EXPECT_TRUE(pack_as("one.sfx", true) == all);
    EXPECT_TRUE(pack_as("again.sfx", false) == all);
    ParsedArchive archive = parse_self_extractor(dir / "all.sfx");
    EXPECT_EQ(named_dictionary(archive), 12u << 20); // big.bin: 9.2 MB, streamed
}

// ---------------------------------------------------------------------------
// Groups: any member alone
// ---------------------------------------------------------------------------

// Four files that share most of their lines, so that each later one is
// mostly matches into the ones before it, in a group with a folder.
struct GroupTree {
    std::map<std::string, std::string> files = {
        {"g/a.txt", text_lines(900, 61)},
        {"g/b.txt", text_lines(900, 61).substr(3000) + text_lines(50, 62)},
        {"g/sub/c.txt", text_lines(400, 63) + text_lines(900, 61).substr(100, 20000)},
        {"g/sub/d.txt", text_lines(900, 61).substr(5000, 9000) + text_lines(900, 62).substr(0, 8000)},
    };
};

enum class Standing { nothing, old_b, newer_b, old_d_only, every_file };

struct GroupCase {
    const char* name;
    Standing before;                  // what stands in the folder before the run
    std::vector<std::string> arguments;
    std::vector<std::string> written; // the files that come out (from the archive)
    bool unpack = false;              // run by vadido-unpack -x -C . rather than the module
};

const GroupCase group_cases[] = {
    {"everything", Standing::nothing, {"-x", "-y"}, {"g/a.txt", "g/b.txt", "g/sub/c.txt", "g/sub/d.txt"}},
    {"the last member by a classic file specification", Standing::nothing, {"-x", "-y", "g/sub/d.txt"},
     {"g/sub/d.txt"}},
    {"two members by a classic wildcard", Standing::nothing, {"-x", "-y", "g/b.*", "g/sub/d.*"},
     {"g/b.txt", "g/sub/d.txt"}},
    {"a member by a GNU-style pattern", Standing::nothing, {"--yes", "--target", ".", "g/sub/c*"}, {"g/sub/c.txt"}},
    {"N keeps an existing member", Standing::old_b, {"-x", "-y", "-n"}, {"g/a.txt", "g/sub/c.txt", "g/sub/d.txt"}},
    {"U keeps a newer member", Standing::newer_b, {"-x", "-y", "-u"}, {"g/a.txt", "g/sub/c.txt", "g/sub/d.txt"}},
    {"F freshens the last member alone", Standing::old_d_only, {"-x", "-y", "-f"}, {"g/sub/d.txt"}},
    {"vadido-unpack, one pattern", Standing::nothing, {"g/sub/d.txt"}, {"g/sub/d.txt"}, true},
    {"vadido-unpack, over every file", Standing::every_file, {}, {"g/a.txt", "g/b.txt", "g/sub/c.txt", "g/sub/d.txt"},
     true},
};

void PrintTo(const GroupCase& c, std::ostream* out)
{
    *out << c.name;
}

class Lzma2Group : public ::testing::TestWithParam<GroupCase> {};

TEST_P(Lzma2Group, AnyMemberAloneComesOutRightAndTheRestStay)
{
    const GroupCase& c = GetParam();
    sfx::TempDir dir;
    GroupTree tree;
    for (const auto& [path, content] : tree.files)
        make_file(dir / ("work/" + path), content);
    sfx::RunResult packed = pack_lzma(dir / "work", {}, "../group.sfx", {"g"});
    ASSERT_EQ(packed.exit_code, 0) << packed.err;
    ParsedArchive archive = parse_self_extractor(dir / "group.sfx");
    ASSERT_EQ(archive.entries.size(), 6u); // g, g/a.txt, g/b.txt, g/sub, g/sub/c.txt, g/sub/d.txt
    ASSERT_EQ(archive.entries[1].extended.size(), 2u) << "a Unix block and the group block";
    EXPECT_EQ(little_endian(archive.entries[1].extended[1], group_count_offset, 4), 5u);
    // The later members are mostly references back: far smaller alone.
    EXPECT_LT(archive.entries[5].compressed_size * 4, archive.entries[5].original_size);

    std::string dest = dir / "dest";
    const std::string old = "old contents\n";
    auto stand = [&](const std::string& path, time_t when) {
        make_file(dest + "/" + path, old, when);
    };
    std::filesystem::create_directories(dest);
    if (c.before == Standing::old_b)
        stand("g/b.txt", 946684800);
    if (c.before == Standing::newer_b)
        stand("g/b.txt", 4102444800);
    if (c.before == Standing::old_d_only)
        stand("g/sub/d.txt", 946684800);
    if (c.before == Standing::every_file)
        for (const auto& [path, content] : tree.files)
            stand(path, 946684800);

    sfx::RunResult run;
    if (c.unpack) {
        std::vector<std::string> arguments = {"-x", "-y", "-C", dest, dir / "group.sfx"};
        arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
        run = sfx::run(VADIDO_UNPACK_PATH, arguments);
    } else {
        run = run_sfx(dir / "group.sfx", dest, c.arguments);
    }
    EXPECT_EQ(run.exit_code, 0) << run.out << run.err;
    EXPECT_EQ(run.out.find("error"), std::string::npos) << run.out;
    for (const auto& [path, content] : tree.files) {
        SCOPED_TRACE(path);
        std::string file = dest + "/" + path;
        bool written = std::find(c.written.begin(), c.written.end(), path) != c.written.end();
        bool stood = c.before == Standing::every_file || (path == "g/b.txt" && (c.before == Standing::old_b ||
                                                                                 c.before == Standing::newer_b)) ||
                     (path == "g/sub/d.txt" && c.before == Standing::old_d_only);
        if (written)
            EXPECT_TRUE(sfx::exists(file) && sfx::read_file(file) == content);
        else if (stood)
            EXPECT_EQ(sfx::read_file(file), old);
        else
            EXPECT_FALSE(sfx::exists(file));
    }
    // Testing one member alone decodes the ones before it too.
    sfx::RunResult tested = run_sfx(dir / "group.sfx", dest, {"-t", "g/sub/d.txt"});
    EXPECT_EQ(tested.exit_code, 0) << tested.out;
    EXPECT_NE(tested.out.find("Testing g/sub/d.txt\n"), std::string::npos) << tested.out;
    EXPECT_TRUE(tested.out.ends_with("OK   \n     1 file(s)\n")) << tested.out;
}

INSTANTIATE_TEST_SUITE_P(Selections, Lzma2Group, ::testing::ValuesIn(group_cases), [](const auto& info) {
    std::string name;
    for (const char* at = info.param.name; *at != '\0'; at++)
        name += std::isalnum(static_cast<unsigned char>(*at)) ? *at : '_';
    return name;
});

// ---------------------------------------------------------------------------
// Damage
// ---------------------------------------------------------------------------

// How a run over damaged data may end: with one of the classic messages
// and exit code 1, and never with a file of wrong bytes that no message
// names.
void expect_damage_told(const sfx::RunResult& run, const std::string& dest, const std::string& first,
                        const std::string& second)
{
    EXPECT_EQ(run.exit_code, 1) << run.out;
    bool told = run.out.find("Bad file data") != std::string::npos ||
                run.out.find("Data error!") != std::string::npos ||
                run.out.find("Can't read file!  Damaged file?") != std::string::npos ||
                run.out.find("Bad archive header") != std::string::npos;
    EXPECT_TRUE(told) << run.out;
    for (const auto& [name, content] : {std::pair{"a.txt", first}, std::pair{"b.txt", second}}) {
        std::string path = dest + "/" + name;
        if (!sfx::exists(path) || sfx::read_file(path) == content)
            continue;
        // Wrong bytes stay only with the verdict on their own line.
        EXPECT_NE(run.out.find(std::string("Extracting ") + name), std::string::npos) << run.out;
        size_t verdict = run.out.find('\n', run.out.find(std::string("Extracting ") + name));
        std::string line = run.out.substr(0, verdict);
        EXPECT_TRUE(line.ends_with("Data error!")) << run.out;
    }
}

class Lzma2Damage : public ::testing::Test {
protected:
    void SetUp() override
    {
        make_file(dir / "a.txt", first);
        make_file(dir / "b.txt", second);
        sfx::RunResult packed = pack_lzma(dir.path(), {"--no-digest"}, "good.sfx", {"a.txt", "b.txt"});
        ASSERT_EQ(packed.exit_code, 0) << packed.err;
        good = sfx::read_file(dir / "good.sfx");
        ParsedArchive archive = parse_self_extractor(dir / "good.sfx");
        ASSERT_EQ(archive.entries.size(), 2u);
        ASSERT_EQ(archive.entries[0].method, 14);
        data = archive.entries[0].data;
        data_start = good.find(data);
        ASSERT_NE(data_start, std::string::npos);
    }

    // Runs the damaged file `bytes` with -x -y in a new folder and checks
    // that the damage is told.
    void expect_told(const std::string& bytes, const std::string& what)
    {
        SCOPED_TRACE(what);
        std::string name = "damaged" + std::to_string(runs++);
        std::string program = dir / (name + ".sfx");
        sfx::write_file(program, bytes);
        std::filesystem::permissions(program, std::filesystem::perms::owner_all);
        std::string dest = dir / name;
        std::filesystem::create_directories(dest);
        expect_damage_told(run_sfx(program, dest, {"-x", "-y"}), dest, first, second);
        sfx::RunResult unpack = sfx::run(VADIDO_UNPACK_PATH, {"-t", program});
        EXPECT_EQ(unpack.exit_code, 1) << unpack.out;
    }

    sfx::TempDir dir;
    std::string first = text_lines(400, 21);
    std::string second = text_lines(300, 22);
    std::string good;
    std::string data;
    size_t data_start = 0;
    int runs = 0;
};

// Flips in the chunk heads, the properties, the range coder's start, the
// coded symbols and the last bytes.
TEST_F(Lzma2Damage, AFlippedByteIsTold)
{
    std::vector<size_t> places;
    for (size_t i = 0; i < data.size(); i += i < 16 || i + 16 > data.size() ? 1 : 97)
        places.push_back(i);
    for (size_t place : places)
        for (uint8_t mask : {0x01, 0x80}) {
            std::string bytes = good;
            bytes[data_start + place] ^= static_cast<char>(mask);
            expect_told(bytes, "flip at " + std::to_string(place) + " with " + std::to_string(mask));
        }
}

TEST_F(Lzma2Damage, AFileCutInsideTheDataIsTold)
{
    for (size_t keep : {size_t{0}, size_t{1}, size_t{5}, size_t{6}, data.size() / 2, data.size() - 1})
        expect_told(good.substr(0, data_start + keep), "cut after " + std::to_string(keep));
}

// Archives written here: the header's fields against the data.
TEST(Lzma2Crafted, DataThatDoesNotFitItsHeaderIsBadData)
{
    std::string content = text_lines(600, 31);
    std::span<const uint8_t> original(reinterpret_cast<const uint8_t*>(content.data()), content.size());
    std::vector<uint8_t> stream = *compressor::lzma2_compress(original, 65536);
    std::string far_content = repeated(random_unit, 250000);
    std::span<const uint8_t> far_original(reinterpret_cast<const uint8_t*>(far_content.data()), far_content.size());
    std::vector<uint8_t> far_stream = *compressor::lzma2_compress(far_original, 131072);

    struct Case {
        const char* name;
        std::vector<std::vector<uint8_t>> blocks; // the main header's
        std::vector<uint8_t> data;
        std::span<const uint8_t> original;
        int64_t size_change; // of original_size
        const char* message;
        uint32_t crc_flip = 0; // bits flipped in file_crc
    };
    std::vector<uint8_t> longer = stream;
    longer.push_back(0);
    std::vector<uint8_t> shorter(stream.begin(), stream.end() - 1);
    const auto needs = writer::needs_block({"lzma"});
    const auto dictionary = writer::dictionary_block(65536);
    const Case cases[] = {
        {"a byte behind the stream", {needs, dictionary}, longer, original, 0, "Bad file data"},
        {"the last byte missing", {needs, dictionary}, shorter, original, 0, "Bad file data"},
        {"a size larger than the stream gives", {needs, dictionary}, stream, original, 1, "Bad file data"},
        {"a size smaller than the stream gives", {needs, dictionary}, stream, original, -1, "Bad file data"},
        {"references past the dictionary named", {needs, writer::dictionary_block(65536)}, far_stream, far_original,
         0, "Bad file data"},
        {"no dictionary block, and no need named", {}, stream, original, 0, "Bad file data"},
        {"the need named without a dictionary block", {needs}, stream, original, 0, "Bad file data"},
        {"a CRC that does not match", {needs, dictionary}, stream, original, 0, "Data error!", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        sfx::TempDir dir;
        writer::ArchiveWriter archive;
        writer::Header main = sfx::main_header("", archive_date);
        main.extended_headers = c.blocks;
        archive.main_header(main);
        writer::Header file = sfx::file_header("out.txt", archive_date);
        file.method = 14;
        file.original_size = static_cast<uint32_t>(static_cast<int64_t>(c.original.size()) + c.size_change);
        file.file_crc = writer::crc32(c.original) ^ c.crc_flip;
        archive.entry(file, c.data, c.original);
        archive.end();
        std::string program = sfx::make_sfx(dir, "crafted.sfx", archive);
        std::filesystem::create_directories(dir / "dest");
        sfx::RunResult run = run_sfx(program, dir / "dest", {"-x", "-y"});
        EXPECT_EQ(run.exit_code, 1) << run.out;
        EXPECT_NE(run.out.find(c.message), std::string::npos) << run.out;
        // Bytes that decode whole stay, as the classic method's do, named
        // by their verdict; anything else leaves no file.
        if (c.crc_flip != 0) {
            EXPECT_TRUE(run.out.ends_with("Data error!\n     1 file(s)\n\nFound     1 error(s)!\n")) << run.out;
            EXPECT_TRUE(sfx::read_file(dir / "dest/out.txt") == content);
        } else {
            EXPECT_FALSE(sfx::exists(dir / "dest/out.txt"));
        }
    }
}

// ---------------------------------------------------------------------------
// Modules that cannot read it
// ---------------------------------------------------------------------------

// The module under test as a module of before: the words it knows, in its
// marker and where its code keeps them, without "lzma".
std::string module_without_lzma()
{
    std::string module = sfx::read_file(sfx::module_path());
    const std::string known = module_known_needs;
    const size_t word = known.find(" lzma");
    size_t patched = 0;
    for (size_t at = module.find(known); at != std::string::npos; at = module.find(known, at + 1), patched++)
        module.replace(at + word, 5, "     ");
    EXPECT_GE(patched, 1u);
    return module;
}

TEST(Lzma2Needs, AModuleOfBeforeRefusesBeforeWritingAndListsAsEver)
{
    sfx::TempDir dir;
    make_file(dir / "a.txt", text_lines(300, 41));
    sfx::RunResult packed = pack_lzma(dir.path(), {"--archive-only", "--no-digest"}, "out.zeb", {"a.txt"});
    ASSERT_EQ(packed.exit_code, 0) << packed.err;
    std::string program = dir / "old.sfx";
    sfx::write_file(program, module_without_lzma() + sfx::read_file(dir / "out.zeb"));
    std::filesystem::permissions(program, std::filesystem::perms::owner_all);
    std::filesystem::create_directories(dir / "dest");

    for (const std::vector<std::string>& arguments :
         {std::vector<std::string>{"-x", "-y"}, {"-t"}, {"-e", "-y"}, {"--extract", "--yes"}}) {
        sfx::RunResult run = run_sfx(program, dir / "dest", arguments);
        SCOPED_TRACE(arguments[0]);
        EXPECT_EQ(run.exit_code, 1);
        EXPECT_NE((run.out + run.err).find(lzma_refusal), std::string::npos) << run.out << run.err;
        EXPECT_EQ(run.out.find("Extracting"), std::string::npos) << run.out;
        EXPECT_TRUE(std::filesystem::is_empty(dir / "dest"));
    }
    sfx::RunResult listed = run_sfx(program, dir / "dest", {"-l"});
    EXPECT_EQ(listed.exit_code, 1);
    EXPECT_NE(listed.out.find("a.txt"), std::string::npos) << listed.out;
    EXPECT_TRUE(listed.out.ends_with(std::string(lzma_refusal) + "\n")) << listed.out;

    // The packer puts no such module in front of an archive of method 14.
    sfx::write_file(dir / "old-module", module_without_lzma());
    sfx::RunResult refused =
        run_packer(dir.path(), {"-q", "-m", "14", "--module", dir / "old-module", "new.sfx", "a.txt"});
    EXPECT_EQ(refused.exit_code, 1);
    EXPECT_NE(refused.err.find("does not understand 'lzma'"), std::string::npos) << refused.err;
    EXPECT_FALSE(sfx::exists(dir / "new.sfx"));
}

// A dictionary the system will not give ends the run before anything is
// asked or written.  (Under the sanitizers and an emulator a process takes
// far more address space than it uses, so the limit cannot be set there.)
TEST(Lzma2Memory, ADictionaryThatCannotBeHadIsRefusedBeforeWriting)
{
    if (!sfx::memory_measured || !sfx::emulator().empty())
        GTEST_SKIP() << "address space is not the module's own here";
    sfx::TempDir dir;
    std::string content = text_lines(100, 51);
    std::span<const uint8_t> original(reinterpret_cast<const uint8_t*>(content.data()), content.size());
    writer::ArchiveWriter archive;
    writer::Header main = sfx::main_header("", archive_date);
    main.extended_headers = {writer::needs_block({"lzma"}), writer::dictionary_block(64u << 20)};
    archive.main_header(main);
    writer::Header file = sfx::file_header("out.txt", archive_date);
    file.method = 14;
    archive.entry(file, *compressor::lzma2_compress(original, 4096), original);
    archive.end();
    std::string program = sfx::make_sfx(dir, "big.sfx", archive);
    std::filesystem::create_directories(dir / "dest");
    for (const char* command : {"-x", "-t"}) {
        sfx::RunOptions options;
        options.cwd = dir / "dest";
        sfx::RunResult run =
            sfx::run("/bin/sh", {"-c", std::string("ulimit -v 49152; exec ") + program + " " + command + " -y"},
                     options);
        SCOPED_TRACE(command);
        EXPECT_EQ(run.exit_code, 1) << run.out;
        EXPECT_NE(run.out.find("Out of memory for a dictionary of 65536 KiB"), std::string::npos)
            << run.out;
        EXPECT_EQ(run.out.find("Extracting"), std::string::npos) << run.out;
        EXPECT_TRUE(std::filesystem::is_empty(dir / "dest"));
    }
    // Given the memory, the same file extracts.
    sfx::RunResult run = run_sfx(program, dir / "dest", {"-x", "-y"});
    EXPECT_EQ(run.exit_code, 0) << run.out;
    EXPECT_TRUE(sfx::read_file(dir / "dest/out.txt") == content);
}

} // namespace
