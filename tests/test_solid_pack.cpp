// Solid packing as the packer writes it: a packed folder's files go in
// groups whose later members refer back into what the members before them
// left in the decoder's work buffer.  The archive is read back by the
// tests' own plain decoder (test_decode_model.h), which keeps its work
// buffer from entry to entry as a classic reader does, and each group also
// from a buffer full of other bytes, as a run that starts at that group
// finds it; by the real self-extractors, whole and one entry at a time;
// and by vadido-unpack.  The groups are the same whatever the number of
// threads, --no-solid writes the archives of before, and a module that does
// not know the word "solid" is refused.
#include "tests/test_decode_model.h"
#include "tests/test_pack_support.h"

#include "common/format/group_block.h"
#include "pack/compressor/compress.h"

#include <memory>
#include <sched.h>

using namespace pack_test;
using decode_model::ModelDecoder;
using decode_model::ModelWindow;
using decode_model::Outcome;

namespace {

const std::vector<std::string> fixed_date = {"TZ=UTC0", "SOURCE_DATE_EPOCH=1700000000"};

// Text in the manner of source files: lines from a small vocabulary, so
// that files share much with each other and little within a short one.
std::string source_text(size_t size, unsigned seed)
{
    static const char* const words[] = {"static", "const", "unsigned", "return", "buffer", "entry", "header",
                                        "length", "for", "if", "while", "struct", "inline", "constexpr",
                                        "window", "match", "symbol", "position", "count", "size_t"};
    std::mt19937 generator(seed);
    std::string text;
    while (text.size() < size) {
        unsigned n = 3 + generator() % 6;
        for (unsigned i = 0; i < n; i++)
            text += std::string(words[generator() % std::size(words)]) + (i + 1 < n ? " " : ";\n");
    }
    text.resize(size);
    return text;
}

// A folder that exercises the buffer: small files, a copy of one, an empty
// file, random bytes that are stored (and pass through the buffer all the
// same), files longer than the buffer, a link (which stands alone) and
// files behind it.
void make_tree(const std::string& root)
{
    make_file(root + "/tree/a/one.h", source_text(3000, 1), 1700000000, 0644);
    make_file(root + "/tree/a/two.h", source_text(700, 2), 1700000000, 0644);
    make_file(root + "/tree/a/copy-of-one.h", source_text(3000, 1), 1700000000, 0644);
    make_file(root + "/tree/a/empty", "", 1700000000, 0644);
    make_file(root + "/tree/b/random.bin", random_bytes(20000, 3), 1700000000, 0644);
    make_file(root + "/tree/b/three.h", source_text(5000, 4), 1700000000, 0755);
    make_file(root + "/tree/b/long.txt", source_text(70000, 5), 1700000000, 0644);
    make_file(root + "/tree/b/long-copy.txt", source_text(70000, 5), 1700000000, 0644);
    std::filesystem::create_symlink("three.h", root + "/tree/b/link");
    make_file(root + "/tree/c/four.h", source_text(1500, 6), 1700000000, 0644);
    make_file(root + "/tree/c/two-again.h", source_text(700, 2), 1700000000, 0644);
    for (int i = 0; i < 12; i++)
        make_file(root + "/tree/d/small" + std::to_string(i) + ".h", source_text(200 + 37 * i, 10 + i), 1700000000,
                  0644);
}

sfx::RunResult pack(const sfx::TempDir& dir, const std::vector<std::string>& options, const std::string& output)
{
    std::vector<std::string> arguments = {"-q", "--module", sfx::module_path()};
    arguments.insert(arguments.end(), options.begin(), options.end());
    arguments.insert(arguments.end(), {output, "tree"});
    sfx::RunResult packed = run_packer(dir.path(), arguments, fixed_date);
    EXPECT_EQ(packed.exit_code, 0) << packed.err;
    return packed;
}

// The groups of an archive: for each entry, the count of the group it
// begins (0 for an entry inside a group or outside every group).
std::vector<uint32_t> group_starts(const ParsedArchive& archive)
{
    std::vector<uint32_t> starts;
    for (const ParsedHeader& entry : archive.entries) {
        uint32_t count = 0;
        for (const std::string& block : entry.extended)
            if (block.size() >= group_block_size && block[0] == 'S' && block[1] == 'G') {
                EXPECT_TRUE(group_block_valid(reinterpret_cast<const uint8_t*>(block.data()),
                                              static_cast<unsigned>(block.size())));
                count = group_entry_count(reinterpret_cast<const uint8_t*>(block.data()));
            }
        starts.push_back(count);
    }
    return starts;
}

std::vector<std::string> needs_words(const ParsedArchive& archive)
{
    std::vector<std::string> words;
    for (const std::string& block : archive.main.extended)
        if (block.size() > 4 && block[0] == 'U' && block[1] == 'N')
            for (size_t at = 4; at < block.size(); at += words.back().size() + 1)
                words.push_back(std::string(block.c_str() + at));
    return words;
}

// An entry's data through the plain decoder, whose work buffer carries on:
// a stored entry passes through it in whole buffers from index 0 on, as
// the stored copy reads it.
std::string decode_with_model(ModelDecoder& model, const ParsedHeader& entry)
{
    if (entry.file_type == file_type_directory)
        return "";
    if (entry.method == 0) {
        for (size_t at = 0; at < entry.data.size(); at += window_size)
            entry.data.copy(reinterpret_cast<char*>(model.work), window_size, at);
        return entry.data;
    }
    ModelWindow window;
    window.file.assign(entry.data.begin(), entry.data.end());
    window.remaining = static_cast<int32_t>(entry.compressed_size);
    std::vector<uint8_t> out;
    EXPECT_EQ(model.expand(std::move(window), static_cast<int32_t>(entry.original_size), out), Outcome::ok)
        << entry.stored_path;
    return std::string(out.begin(), out.end());
}

// A garbled entry's data as it was before the password "secret" garbled it.
std::string ungarbled(const ParsedHeader& entry)
{
    std::vector<uint8_t> bytes(entry.data.begin(), entry.data.end());
    writer::garble(bytes, "secret", entry.garble_modifier);
    return std::string(bytes.begin(), bytes.end());
}

// What the tree's entry `stored_path` holds: a file's bytes, a link's target.
std::string source_of(const std::string& root, const std::string& stored_path)
{
    std::string path = stored_path;
    std::replace(path.begin(), path.end(), '\\', '/');
    std::string full = root + "/" + path;
    if (std::filesystem::is_symlink(full))
        return std::filesystem::read_symlink(full).string();
    return std::filesystem::is_directory(full) ? "" : sfx::read_file(full);
}

// ---------------------------------------------------------------------------
// The compressor with the work buffer in front
// ---------------------------------------------------------------------------

// The part of the buffer that the entries before did not write holds the
// entry's own bytes, which every match finder would take: the data must
// still decode right from a buffer that holds other bytes there.
TEST(SolidCompress, MatchesReachIntoWhatTheEntriesBeforeWroteAndNeverFurther)
{
    const std::string content = source_text(40000, 21);
    for (int method : {1, 2, 3}) {
        for (size_t known : {size_t{0}, size_t{1000}, size_t{20000}, size_t{window_size}}) {
            SCOPED_TRACE("method " + std::to_string(method) + ", " + std::to_string(known) + " bytes known");
            // Known throughout, the buffer holds the entry's first bytes,
            // each as far back as a whole buffer.
            std::string buffer = known == window_size ? content.substr(0, window_size)
                                                      : source_text(known, 22) + content.substr(0, window_size - known);
            std::string data = buffer + content;
            std::optional<std::vector<uint8_t>> compressed =
                compressor::compress_after(writer::as_bytes(data), window_size, known, method, 1);
            ASSERT_TRUE(compressed.has_value());
            auto model = std::make_unique<ModelDecoder>();
            std::fill(std::begin(model->work), std::end(model->work), uint8_t{0x5A});
            std::copy(buffer.begin(), buffer.begin() + static_cast<long>(known), model->work);
            ModelWindow window;
            window.file = *compressed;
            window.remaining = static_cast<int32_t>(compressed->size());
            std::vector<uint8_t> out;
            ASSERT_EQ(model->expand(std::move(window), static_cast<int32_t>(content.size()), out), Outcome::ok);
            EXPECT_TRUE(std::string(out.begin(), out.end()) == content);
            // The copy of its first bytes in the buffer pays (method 3's
            // short chains find few of its matches so far back).
            if (known == window_size) {
                size_t alone = compressor::compress(writer::as_bytes(content), method, 1)->size();
                EXPECT_LT(compressed->size() * (method == 3 ? 1 : 2), alone);
            }
        }
        EXPECT_EQ(compressor::compress_after(writer::as_bytes(content), 0, 0, method, 1),
                  compressor::compress(writer::as_bytes(content), method, 1));
    }
}

// ---------------------------------------------------------------------------
// The archive read back by the plain decoder
// ---------------------------------------------------------------------------

struct PackCase {
    const char* name;
    std::vector<std::string> options;
    size_t least_groups; // of two or more entries
};

const PackCase pack_cases[] = {
    {"method 1", {"-m", "1"}, 1},
    {"method 2", {"-m", "2"}, 1},
    {"method 3", {"-m", "3"}, 1},
    {"method 1, groups of 8 KiB", {"-m", "1", "--solid-size", "8K"}, 3},
    {"method 3, groups of 100,000 bytes, garbled", {"-m", "3", "--solid-size", "100000", "--password-file", "pw"}, 2},
};

TEST(SolidPack, EveryEntryComesOutRightFromThePlainDecoderWholeAndGroupByGroup)
{
    sfx::TempDir dir;
    make_tree(dir.path());
    sfx::write_file(dir / "pw", "secret\n");
    for (const PackCase& c : pack_cases) {
        SCOPED_TRACE(c.name);
        pack(dir, c.options, "out.run");
        ParsedArchive archive = parse_self_extractor(dir / "out.run");
        std::vector<uint32_t> starts = group_starts(archive);
        EXPECT_EQ(needs_words(archive), (std::vector<std::string>{"digest", "solid"}));
        size_t groups = 0;
        for (size_t i = 0; i < starts.size(); i++) {
            if (starts[i] == 0)
                continue;
            groups++;
            EXPECT_GE(starts[i], 2u);
            ASSERT_LE(i + starts[i], starts.size());
            for (size_t k = i + 1; k < i + starts[i]; k++)
                EXPECT_EQ(starts[k], 0u) << "a group inside a group";
        }
        EXPECT_GE(groups, c.least_groups);

        // Whole, in order, as a classic reader extracts it.
        bool garbled = c.options.back() == "pw";
        auto model = std::make_unique<ModelDecoder>();
        for (const ParsedHeader& entry : archive.entries) {
            ParsedHeader plain = entry;
            if (garbled)
                plain.data = ungarbled(entry);
            EXPECT_EQ(decode_with_model(*model, plain), source_of(dir.path(), entry.stored_path)) << entry.stored_path;
        }
        // Each group (and each entry outside every group) from a buffer
        // full of other bytes, as a run that begins there finds it.
        size_t remaining = 0;
        for (const ParsedHeader& entry : archive.entries) {
            size_t index = static_cast<size_t>(&entry - archive.entries.data());
            if (remaining == 0) {
                *model = ModelDecoder{};
                std::fill(std::begin(model->work), std::end(model->work), static_cast<uint8_t>(0xA5 + index));
                remaining = starts[index] == 0 ? 1 : starts[index];
            }
            remaining--;
            ParsedHeader plain = entry;
            if (garbled)
                plain.data = ungarbled(entry);
            EXPECT_EQ(decode_with_model(*model, plain), source_of(dir.path(), entry.stored_path))
                << entry.stored_path << " decoded from its group's start";
        }
    }
}

// The copies refer back to the files they copy: each takes a small part of
// its bytes, and the archive is smaller than without groups.
TEST(SolidPack, LaterMembersReferBackToEarlierOnes)
{
    sfx::TempDir dir;
    make_tree(dir.path());
    pack(dir, {}, "solid.run");
    pack(dir, {"--no-solid"}, "plain.run");
    ParsedArchive solid = parse_self_extractor(dir / "solid.run");
    ParsedArchive plain = parse_self_extractor(dir / "plain.run");
    ASSERT_EQ(stored_paths(solid), stored_paths(plain));
    for (size_t i = 0; i < solid.entries.size(); i++) {
        const std::string& path = solid.entries[i].stored_path;
        if (path == "tree\\a\\one.h") { // its copy stands in front of it
            EXPECT_LT(solid.entries[i].compressed_size * 10, plain.entries[i].compressed_size) << path;
        } else if (path == "tree\\b\\long.txt" || path == "tree\\a\\two.h") {
            EXPECT_LT(solid.entries[i].compressed_size, plain.entries[i].compressed_size) << path;
        } else if (path == "tree\\b\\long-copy.txt") { // the first of a group: behind the link
            EXPECT_EQ(solid.entries[i].data, plain.entries[i].data) << path;
        }
    }
    EXPECT_LT(sfx::read_file(dir / "solid.run").size(), sfx::read_file(dir / "plain.run").size());
}

// ---------------------------------------------------------------------------
// The self-extractors
// ---------------------------------------------------------------------------

TEST(SolidPack, TheSelfExtractorExtractsTheWholeTreeAndEachEntryAlone)
{
    sfx::TempDir dir;
    make_tree(dir.path());
    pack(dir, {"-m", "1", "--solid-size", "20K"}, "out.run");
    ParsedArchive archive = parse_self_extractor(dir / "out.run");

    std::filesystem::create_directories(dir / "all");
    sfx::RunResult all = run_sfx(dir / "out.run", dir / "all", {"-xyi"});
    EXPECT_EQ(all.exit_code, 0) << all.out;
    EXPECT_EQ(snapshot(dir / "all/tree"), snapshot(dir / "tree"));

    for (const ParsedHeader& entry : archive.entries) {
        if (entry.file_type == file_type_directory)
            continue;
        std::string path = entry.stored_path;
        std::replace(path.begin(), path.end(), '\\', '/');
        SCOPED_TRACE(path);
        std::filesystem::remove_all(dir / "one");
        std::filesystem::create_directories(dir / "one");
        // The classic command line with the whole path, then the GNU form.
        sfx::RunResult alone = run_sfx(dir / "out.run", dir / "one", {"-xyi", path});
        EXPECT_EQ(alone.exit_code, 0) << alone.out;
        EXPECT_NE(alone.out.find(", OK   \n     1 file(s)\n"), std::string::npos) << alone.out;
        EXPECT_EQ(source_of(dir / "one", entry.stored_path), source_of(dir.path(), entry.stored_path));
        sfx::RunResult tested = run_sfx(dir / "out.run", dir / "one", {"--test", path});
        EXPECT_EQ(tested.exit_code, 0) << tested.out << tested.err;
    }
    sfx::RunResult unpacked = sfx::run(VADIDO_UNPACK_PATH, {"-x", "-C", dir / "unpacked", dir / "out.run", "tree/d/small7.h",
                                                            "tree/b/long-copy.txt"});
    EXPECT_EQ(unpacked.exit_code, 0) << unpacked.out << unpacked.err;
    EXPECT_EQ(sfx::read_file(dir / "unpacked/tree/b/long-copy.txt"), sfx::read_file(dir / "tree/b/long-copy.txt"));
    EXPECT_EQ(sfx::read_file(dir / "unpacked/tree/d/small7.h"), sfx::read_file(dir / "tree/d/small7.h"));
}

// Garbled groups: with the password a member alone comes out right (the
// members before it are ungarbled and decoded on the way); without it
// every member is passed over as encrypted, none decoded with a wrong key.
TEST(SolidPack, AGarbledMemberAloneWithThePasswordAndWithout)
{
    sfx::TempDir dir;
    make_tree(dir.path());
    sfx::write_file(dir / "pw", "secret\n");
    pack(dir, {"-m", "3", "--password-file", "pw"}, "out.run");
    std::filesystem::create_directories(dir / "with");
    sfx::RunResult with = run_sfx(dir / "out.run", dir / "with", {"-xyi", "-gsecret", "tree/d/small7.h"});
    EXPECT_EQ(with.exit_code, 0) << with.out;
    EXPECT_EQ(sfx::read_file(dir / "with/tree/d/small7.h"), sfx::read_file(dir / "tree/d/small7.h"));
    std::filesystem::create_directories(dir / "without");
    sfx::RunResult without = run_sfx(dir / "out.run", dir / "without", {"-xyi", "tree/d/small7.h"});
    EXPECT_NE(without.out.find("File is encrypted, Skipped tree/d/small7.h\n"), std::string::npos) << without.out;
    EXPECT_EQ(without.out.find("Bad file data"), std::string::npos) << without.out;
    EXPECT_FALSE(sfx::exists(dir / "without/tree/d/small7.h"));
}

// ---------------------------------------------------------------------------
// Reproducible; the archives of before
// ---------------------------------------------------------------------------

// Runs `body` with this process (and so the programs it starts) on one CPU.
template <typename Body>
void on_one_cpu(Body body)
{
    cpu_set_t all;
    CPU_ZERO(&all);
    ASSERT_EQ(sched_getaffinity(0, sizeof all, &all), 0);
    int first = 0;
    while (!CPU_ISSET(first, &all))
        ++first;
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(first, &one);
    ASSERT_EQ(sched_setaffinity(0, sizeof one, &one), 0);
    body();
    ASSERT_EQ(sched_setaffinity(0, sizeof all, &all), 0);
}

TEST(SolidPack, TheSameBytesOnOneCoreAndOnAll)
{
    sfx::TempDir dir;
    make_tree(dir.path());
    for (const char* method : {"1", "3"}) {
        const std::vector<std::string> options = {"-m", method, "--solid-size", "10K", "--name", "x.run"};
        pack(dir, options, "many.run");
        on_one_cpu([&] { pack(dir, options, "one.run"); });
        EXPECT_TRUE(sfx::read_file(dir / "many.run") == sfx::read_file(dir / "one.run")) << "method " << method;
        pack(dir, options, "again.run");
        EXPECT_TRUE(sfx::read_file(dir / "many.run") == sfx::read_file(dir / "again.run")) << "method " << method;
    }
}

TEST(SolidPack, NoSolidAndSingleFilesAreThePackingOfBefore)
{
    sfx::TempDir dir;
    make_tree(dir.path());
    pack(dir, {"--no-solid"}, "plain.run");
    ParsedArchive plain = parse_self_extractor(dir / "plain.run");
    EXPECT_EQ(needs_words(plain), std::vector<std::string>{"digest"});
    for (uint32_t start : group_starts(plain))
        EXPECT_EQ(start, 0u);
    // Method 0 makes no groups; nor do files named one by one, whose data
    // is that of each file packed alone.
    pack(dir, {"-m", "0"}, "stored.run");
    EXPECT_EQ(needs_words(parse_self_extractor(dir / "stored.run")), std::vector<std::string>{"digest"});
    sfx::RunResult files = run_packer(dir.path(), {"-q", "--module", sfx::module_path(), "files.run", "tree/a/one.h", "tree/a/copy-of-one.h"}, fixed_date);
    ASSERT_EQ(files.exit_code, 0) << files.err;
    ParsedArchive named = parse_self_extractor(dir / "files.run");
    EXPECT_EQ(needs_words(named), std::vector<std::string>{"digest"});
    ASSERT_EQ(named.entries.size(), 2u);
    for (const ParsedHeader& entry : named.entries) {
        for (const ParsedHeader& before : plain.entries) {
            if (before.stored_path == entry.stored_path) {
                EXPECT_EQ(before.data, entry.data) << entry.stored_path;
            }
        }
    }
}

// A module of before (its marker names no "solid") would skip the data of
// the members it passes over: the packer refuses to put it in front.
TEST(SolidPack, AModuleThatDoesNotKnowSolidIsRefused)
{
    sfx::TempDir dir;
    make_tree(dir.path());
    auto module = [&](const std::string& known) {
        std::string bytes = std::string("\x7f" "ELF", 4) + std::string(60, '\0') + "VADIDO module, version 9.9" +
                            std::string(1, '\0') + "knows:" + known + std::string(1, '\0');
        sfx::write_file(dir / "module", bytes);
        return dir / "module";
    };
    sfx::RunResult refused = run_packer(dir.path(), {"-q", "--module", module(" digest"), "out.run", "tree"});
    EXPECT_EQ(refused.exit_code, 1);
    EXPECT_NE(refused.err.find("this module does not understand 'solid'"), std::string::npos) << refused.err;
    EXPECT_FALSE(sfx::exists(dir / "out.run"));
    EXPECT_EQ(run_packer(dir.path(), {"-q", "--no-solid", "--module", module(" digest"), "out.run", "tree"}).exit_code,
              0);
    EXPECT_EQ(run_packer(dir.path(), {"-q", "--module", module(" digest solid"), "out.run", "tree"}).exit_code, 0);
}

TEST(SolidPack, BadSolidSizesAreUsageErrors)
{
    sfx::TempDir dir;
    make_tree(dir.path());
    for (const char* size : {"", "0", "-1", "2G", "3000000000", "1.5M", "4MB", "K", "12Q", "99999999999999"}) {
        sfx::RunResult result = run_packer(dir.path(), {"-q", "--solid-size", size, "out.run", "tree"});
        EXPECT_EQ(result.exit_code, 2) << size;
        EXPECT_NE(result.err.find("--solid-size must be a size"), std::string::npos) << size << ": " << result.err;
    }
    for (const char* size : {"1", "4096", "64K", "1M", "1023M"}) {
        sfx::RunResult result = run_packer(dir.path(), {"-q", "--solid-size", size, "out.run", "tree"});
        EXPECT_EQ(result.exit_code, 0) << size << ": " << result.err;
    }
}

} // namespace
