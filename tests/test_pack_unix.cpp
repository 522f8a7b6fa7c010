// The packer's Unix blocks: every entry carries its kind, permission bits and
// exact modification time; symbolic links are stored as links unless -L
// follows them; --no-unix writes the archives of before, byte for byte.
#include "tests/test_pack_support.h"

#include "common/format/unix_block.h"

#include <fcntl.h>
#include <unistd.h>

using namespace pack_test;

namespace {

// The inputs of the archive kept in tests/golden/no_unix.zeb, written by the
// packer before it knew of Unix blocks (with TZ=UTC0,
// SOURCE_DATE_EPOCH=1700000000 and the arguments of golden_arguments).
void make_golden_tree(const std::string& root)
{
    make_file(root + "/bin/setup.sh", "#!/bin/sh\necho set up\n", 1700000001, 0755);
    std::string readme;
    for (int i = 0; i < 40; i++)
        readme += "line " + std::to_string(i % 7) + " of the readme\n";
    make_file(root + "/docs/readme.txt", readme, 315532799, 0444); // before 1980
    std::filesystem::create_directories(root + "/empty");
    ASSERT_EQ(symlink("docs/readme.txt", (root + "/link-to-readme").c_str()), 0);
    struct timespec link_time[2] = {{1600000003, 0}, {1600000003, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, (root + "/link-to-readme").c_str(), link_time, AT_SYMLINK_NOFOLLOW), 0);
    for (const char* folder : {"/empty", "/bin", "/docs", ""})
        set_mtime(root + folder, 1650000000);
}

const std::vector<std::string> golden_arguments = {"--archive-only", "-m", "0", "--text", "*.txt",
                                                   "--comment", "golden", "out.zeb", "tree"};
const std::vector<std::string> golden_environment = {"TZ=UTC0", "SOURCE_DATE_EPOCH=1700000000"};

std::string golden_archive()
{
    return sfx::read_file(std::string(VADIDO_SOURCE_DIR) + "/tests/golden/no_unix.zeb");
}

// Packs the golden tree with `options` in front of the golden arguments.
std::string pack_golden_tree(const sfx::TempDir& dir, std::vector<std::string> options)
{
    make_golden_tree(dir / "tree");
    options.insert(options.end(), golden_arguments.begin(), golden_arguments.end());
    sfx::RunResult packed = run_packer(dir.path(), options, golden_environment);
    EXPECT_EQ(packed.exit_code, 0) << packed.err;
    return sfx::read_file(dir / "out.zeb");
}

// The archive with its extended headers left out (their sizes, data and
// CRCs), which leaves the header CRCs right.
std::string without_extended_headers(const std::string& bytes)
{
    const size_t compressed_size_offset = 12; // in the basic header
    std::string result;
    bool main = true;
    for (size_t offset = 0;;) {
        unsigned size = little_endian(bytes, offset + 2, 2);
        if (size == 0)
            return result + bytes.substr(offset, 4);
        uint32_t data = main ? 0 : little_endian(bytes, offset + 4 + compressed_size_offset, 4);
        size_t basic_end = offset + 4 + size + 4;
        result += bytes.substr(offset, basic_end - offset);
        offset = basic_end;
        while (unsigned extended = little_endian(bytes, offset, 2))
            offset += 2 + extended + 4;
        result += bytes.substr(offset, 2 + data);
        offset += 2 + data;
        main = false;
    }
}

struct Block {
    std::string tag;
    unsigned version = 0, kind = 0, mode = 0;
    int64_t seconds = 0;
    uint32_t nanoseconds = 0;
};

Block block_of(const ParsedHeader& entry)
{
    EXPECT_EQ(entry.extended.size(), 1u) << entry.stored_path;
    Block block;
    if (entry.extended.empty())
        return block;
    const std::string& data = entry.extended[0];
    EXPECT_EQ(data.size(), size_t{unix_block_size}) << entry.stored_path;
    block.tag = data.substr(0, 2);
    block.version = static_cast<uint8_t>(data[unix_version_offset]);
    block.kind = static_cast<uint8_t>(data[unix_kind_offset]);
    block.mode = little_endian(data, unix_mode_offset, 2);
    block.seconds = static_cast<int64_t>(little_endian(data, unix_seconds_offset, 4) |
                                         uint64_t{little_endian(data, unix_seconds_offset + 4, 4)} << 32);
    block.nanoseconds = little_endian(data, unix_nanoseconds_offset, 4);
    return block;
}

const ParsedHeader& entry_named(const ParsedArchive& archive, const std::string& stored_path)
{
    for (const ParsedHeader& entry : archive.entries)
        if (entry.stored_path == stored_path)
            return entry;
    ADD_FAILURE() << "no entry " << stored_path;
    static ParsedHeader none;
    return none;
}

} // namespace

TEST(PackUnix, NoUnixWritesTheArchiveOfBeforeByteForByte)
{
    sfx::TempDir dir;
    // The golden file was written before archives ended with a digest.
    std::string archive = pack_golden_tree(dir, {"--no-unix", "--no-digest"});
    EXPECT_TRUE(archive == golden_archive()) << "the --no-unix archive differs from tests/golden/no_unix.zeb";
}

TEST(PackUnix, BlocksLeaveEveryFixedFieldAsBefore)
{
    // Following links, the archive holds the same entries as before; its
    // fixed fields, texts and data are those of before, beside the blocks.
    // (Without the digest trailer, which the golden file predates.)
    sfx::TempDir dir;
    std::string archive = pack_golden_tree(dir, {"-L", "--no-digest"});
    EXPECT_TRUE(without_extended_headers(archive) == golden_archive());
    for (const ParsedHeader& entry : parse_archive(archive).entries)
        EXPECT_EQ(block_of(entry).tag, "UX") << entry.stored_path;
}

TEST(PackUnix, EveryEntryKeepsItsKindModeAndExactTime)
{
    sfx::TempDir dir;
    make_file(dir / "tree/run.sh", "#!/bin/sh\n", 0, 04750);
    make_file(dir / "tree/private/key", "k", 0, 0600);
    chmod((dir / "tree/private").c_str(), 0700);
    symlink("run.sh", (dir / "tree/to-run").c_str());
    symlink("private", (dir / "tree/to-private").c_str());
    symlink("../nowhere", (dir / "tree/private/dangling").c_str());
    struct timespec nano[2] = {{1700000000, 123456789}, {1700000000, 123456789}};
    struct timespec old[2] = {{-1000000, 5}, {-1000000, 5}};
    struct timespec far[2] = {{5680281600LL, 999999999}, {5680281600LL, 999999999}};
    ASSERT_EQ(utimensat(AT_FDCWD, (dir / "tree/run.sh").c_str(), nano, 0), 0);
    ASSERT_EQ(utimensat(AT_FDCWD, (dir / "tree/private/key").c_str(), old, 0), 0);
    ASSERT_EQ(utimensat(AT_FDCWD, (dir / "tree/to-run").c_str(), far, AT_SYMLINK_NOFOLLOW), 0);
    ASSERT_EQ(utimensat(AT_FDCWD, (dir / "tree/private").c_str(), nano, 0), 0);
    // Without groups, whose block the first member would carry besides.
    sfx::RunResult packed = run_packer(dir.path(), {"--archive-only", "--no-solid", "out.zeb", "tree"});
    ASSERT_EQ(packed.exit_code, 0) << packed.err;
    ParsedArchive archive = parse_archive(sfx::read_file(dir / "out.zeb"));
    EXPECT_EQ(stored_paths(archive),
              (std::vector<std::string>{"tree", "tree\\private", "tree\\private\\dangling", "tree\\private\\key",
                                        "tree\\run.sh", "tree\\to-private", "tree\\to-run"}));

    Block script = block_of(entry_named(archive, "tree\\run.sh"));
    EXPECT_EQ(script.tag, "UX");
    EXPECT_EQ(script.version, 1u);
    EXPECT_EQ(script.kind, unsigned{unix_kind_file});
    EXPECT_EQ(script.mode, 04750u);
    EXPECT_EQ(script.seconds, 1700000000);
    EXPECT_EQ(script.nanoseconds, 123456789u);

    Block folder = block_of(entry_named(archive, "tree\\private"));
    EXPECT_EQ(folder.kind, unsigned{unix_kind_directory});
    EXPECT_EQ(folder.mode, 0700u);
    EXPECT_EQ(folder.nanoseconds, 123456789u);

    Block key = block_of(entry_named(archive, "tree\\private\\key"));
    EXPECT_EQ(key.mode, 0600u);
    EXPECT_EQ(key.seconds, -1000000);
    EXPECT_EQ(key.nanoseconds, 5u);
    // The fixed fields keep the clamped local date.
    EXPECT_EQ(entry_named(archive, "tree\\private\\key").date_time, pack_date_time(1980, 1, 1, 0, 0, 0));

    const ParsedHeader& to_run = entry_named(archive, "tree\\to-run");
    Block link = block_of(to_run);
    EXPECT_EQ(link.kind, unsigned{unix_kind_link});
    EXPECT_EQ(link.mode, 0777u);
    EXPECT_EQ(link.seconds, 5680281600LL);
    EXPECT_EQ(link.nanoseconds, 999999999u);
    EXPECT_EQ(to_run.file_type, 0);
    EXPECT_EQ(to_run.method, 0);
    EXPECT_EQ(to_run.data, "run.sh");
    EXPECT_EQ(to_run.original_size, 6u);
    EXPECT_EQ(to_run.file_crc, writer::crc32(writer::as_bytes("run.sh")));
    EXPECT_EQ(to_run.file_attributes, 0x20);
    EXPECT_EQ(entry_named(archive, "tree\\to-private").data, "private");
    // A dangling link is stored like any other.
    EXPECT_EQ(entry_named(archive, "tree\\private\\dangling").data, "../nowhere");
    EXPECT_EQ(block_of(entry_named(archive, "tree\\private\\dangling")).kind, unsigned{unix_kind_link});
}

TEST(PackUnix, FollowingLinksStoresWhatTheyPointTo)
{
    sfx::TempDir dir;
    make_file(dir / "tree/docs/readme.txt", "read me\n", 1700000000, 0640);
    symlink("docs", (dir / "tree/to-docs").c_str());
    symlink("docs/readme.txt", (dir / "tree/to-readme").c_str());
    for (const char* option : {"-L", "--follow-links", "--no-unix"}) {
        sfx::RunResult packed = run_packer(dir.path(), {"--archive-only", option, "out.zeb", "tree"});
        ASSERT_EQ(packed.exit_code, 0) << packed.err;
        ParsedArchive archive = parse_archive(sfx::read_file(dir / "out.zeb"));
        EXPECT_EQ(stored_paths(archive),
                  (std::vector<std::string>{"tree", "tree\\docs", "tree\\docs\\readme.txt", "tree\\to-docs",
                                            "tree\\to-docs\\readme.txt", "tree\\to-readme"}))
            << option;
        const ParsedHeader& to_readme = entry_named(archive, "tree\\to-readme");
        EXPECT_EQ(to_readme.original_size, 8u) << option;
        if (std::string(option) == "--no-unix") {
            EXPECT_TRUE(to_readme.extended.empty());
            continue;
        }
        EXPECT_EQ(block_of(to_readme).kind, unsigned{unix_kind_file}) << option;
        EXPECT_EQ(block_of(to_readme).mode, 0640u) << option;
        EXPECT_EQ(block_of(entry_named(archive, "tree\\to-docs")).kind, unsigned{unix_kind_directory}) << option;
    }
}

TEST(PackUnix, HelpSaysWhatIsKept)
{
    sfx::TempDir dir;
    sfx::RunResult help = run_packer(dir.path(), {"--help"});
    EXPECT_EQ(help.exit_code, 0);
    for (const char* part : {"--no-unix", "-L, --follow-links", "run bits", "nanosecond", "Owners",
                             "hard links", "extended attributes"})
        EXPECT_NE(help.out.find(part), std::string::npos) << part;
}
