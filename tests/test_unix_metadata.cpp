// Unix blocks in the module: extracted files get their mode (less the
// umask, never set-user-ID, set-group-ID or sticky) and exact time, folders
// this run made get theirs at the end of the run, links are made when their
// target stays inside the extraction folder, and every hostile block is
// passed over or refused.  A tree packed by vadido-pack comes back as it
// was.
#include "tests/test_extract_support.h"
#include "tests/test_pack_support.h"

#include "common/format/unix_block.h"

#include <fcntl.h>
#include <functional>
#include <sys/xattr.h>
#include <unistd.h>

using namespace extract_test;
using sfx::bytes_of;

namespace {

// Runs with umask 022, whatever the test process had, and a time zone
// west of UTC (so that local dates and exact times differ by hours).
class Umask022 {
public:
    Umask022() : saved_(umask(022)) {}
    ~Umask022() { umask(saved_); }

private:
    mode_t saved_;
};

sfx::RunOptions new_york()
{
    sfx::RunOptions options;
    options.environment = {"TZ=America/New_York"};
    return options;
}

struct timespec mtime_of(const std::string& path)
{
    struct stat status = {};
    EXPECT_EQ(lstat(path.c_str(), &status), 0) << path;
    return status.st_mtim;
}

void set_times(const std::string& path, time_t seconds, long nanoseconds, int flags = 0)
{
    struct timespec times[2] = {{seconds, nanoseconds}, {seconds, nanoseconds}};
    ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, flags), 0) << path;
}

std::string link_at(const std::string& path)
{
    char target[4096];
    ssize_t length = readlink(path.c_str(), target, sizeof target);
    return length < 0 ? "(no link)" : std::string(target, static_cast<size_t>(length));
}

bool is_link(const std::string& path)
{
    struct stat status;
    return lstat(path.c_str(), &status) == 0 && S_ISLNK(status.st_mode);
}

std::string padded(const std::string& text)
{
    return text.size() >= 12 ? text : text + std::string(12 - text.size(), ' ');
}

// A header with a Unix block.
writer::Header with_block(writer::Header header, uint8_t kind, uint16_t mode, int64_t seconds = 1700000000,
                          uint32_t nanoseconds = 0)
{
    header.extended_headers.push_back(writer::unix_block(kind, mode, seconds, nanoseconds));
    return header;
}

writer::Header folder_entry(const std::string& path)
{
    writer::Header header = entry(path);
    header.file_type = 3;
    header.file_attributes = 0x10;
    return header;
}

// A link entry: stored data is the target.
void add_link(writer::ArchiveWriter& archive, const std::string& path, const std::string& target,
              int64_t seconds = 1600000000)
{
    archive.stored_entry(with_block(entry(path), unix_kind_link, 0777, seconds, 42), bytes_of(target));
}

} // namespace

// ---------------------------------------------------------------------------
// A packed tree comes back as it was
// ---------------------------------------------------------------------------

TEST(UnixMetadata, PackedTreeComesBackWithRunBitsModesLinksAndExactDates)
{
    Umask022 mask;
    sfx::TempDir dir;
    std::string tree = dir / "src/tree";
    pack_test::make_file(tree + "/bin/setup.sh", "#!/bin/sh\necho set up\n", 1700000001, 0755);
    pack_test::make_file(tree + "/private/key", "secret\n", 1700000003, 0600);
    pack_test::make_file(tree + "/docs/readme.txt", "read me\n", 1700000005, 0644);
    pack_test::make_file(tree + "/old.txt", "1975\n", 0, 0644);
    pack_test::make_file(tree + "/future.txt", "2150\n", 0, 0644);
    set_times(tree + "/old.txt", 170856000, 123456789); // 1975-06-01 12:00:00.123456789 UTC
    set_times(tree + "/future.txt", 5680281600LL, 0);   // 2150-01-01 00:00:00 UTC
    ASSERT_EQ(symlink("docs/readme.txt", (tree + "/to-readme").c_str()), 0);
    ASSERT_EQ(symlink("docs", (tree + "/to-docs").c_str()), 0);
    ASSERT_EQ(symlink("nowhere/at-all", (tree + "/dangling").c_str()), 0);
    ASSERT_EQ(symlink("../docs/readme.txt", (tree + "/bin/readme").c_str()), 0);
    set_times(tree + "/to-readme", 1500000000, 500, AT_SYMLINK_NOFOLLOW);
    chmod((tree + "/private").c_str(), 0700);
    for (const char* folder : {"/bin", "/private", "/docs", ""})
        set_times(tree + folder, 1650000000, 987654321);

    sfx::RunResult packed = pack_test::run_packer(dir / "src", {"--module", sfx::module_path(), "../app.run", "tree"},
                                                  {"TZ=America/New_York", "SOURCE_DATE_EPOCH=1700000000"});
    ASSERT_EQ(packed.exit_code, 0) << packed.err;
    std::filesystem::create_directories(dir / "dest");
    sfx::RunOptions options = new_york();
    options.cwd = dir / "dest";
    sfx::RunResult extracted = sfx::run(dir / "app.run", {"-y"}, options);
    ASSERT_EQ(extracted.exit_code, 0) << extracted.out;
    std::string out = dir / "dest/tree";

    sfx::RunResult script = sfx::run(out + "/bin/setup.sh", {});
    EXPECT_EQ(script.exit_code, 0);
    EXPECT_EQ(script.out, "set up\n");
    EXPECT_EQ(mode_bits(out + "/bin/setup.sh"), 0755u);
    EXPECT_EQ(mode_bits(out + "/private"), 0700u);
    EXPECT_EQ(mode_bits(out + "/private/key"), 0600u);
    EXPECT_EQ(mode_bits(out + "/docs/readme.txt"), 0644u);
    for (const char* link : {"/to-readme", "/to-docs", "/dangling", "/bin/readme"}) {
        EXPECT_TRUE(is_link(out + link)) << link;
        EXPECT_EQ(link_at(out + link), link_at(tree + link)) << link;
    }
    for (const char* path : {"/bin/setup.sh", "/private/key", "/old.txt", "/future.txt", "/to-readme", "/dangling",
                             "/bin", "/private", "/docs", ""}) {
        struct timespec want = mtime_of(tree + path), got = mtime_of(out + path);
        EXPECT_EQ(got.tv_sec, want.tv_sec) << path;
        EXPECT_EQ(got.tv_nsec, want.tv_nsec) << path;
    }
    EXPECT_EQ(mtime_of(out + "/old.txt").tv_nsec, 123456789);
    sfx::RunResult diff = sfx::run("/usr/bin/diff", {"-r", "--no-dereference", tree, out});
    EXPECT_EQ(diff.exit_code, 0) << diff.out << diff.err;
}

// ---------------------------------------------------------------------------
// Files
// ---------------------------------------------------------------------------

TEST(UnixMetadata, FilesGetTheBlocksModeLessTheUmaskAndNeverSpecialBits)
{
    Umask022 mask;
    struct Case {
        const char* path;
        uint16_t block_mode;
        uint16_t attributes;
        mode_t expected;
    };
    const Case cases[] = {
        {"run.sh", 0755, 0x20, 0755},
        {"group.sh", 0775, 0x20, 0755},      // less the umask
        {"private", 0600, 0x20, 0600},
        {"locked", 0444, 0x20, 0444},
        {"writable", 0644, 0x01, 0644},      // the block wins over the read-only bit
        {"setuid", 06755, 0x20, 0755},       // set-user-ID and set-group-ID never set
        {"sticky", 01777, 0x20, 0755},
        {"ZEB$DISP.EXE", 0755, 0x20, 0644},  // the display program never gets run bits
    };
    writer::ArchiveWriter archive = new_archive();
    for (const Case& c : cases) {
        writer::Header header = with_block(entry(c.path), unix_kind_file, c.block_mode, 1700000000, 999999999);
        header.file_attributes = c.attributes;
        archive.stored_entry(header, bytes_of(std::string("content of ") + c.path));
    }
    add_compressed(archive, with_block(entry("packed.bin"), unix_kind_file, 0700, -1000000, 1),
                   random_bytes(3000, 4));
    archive.end();
    Sfx setup(archive);
    sfx::RunResult result = setup.run({"-xyi"}, "", new_york());
    EXPECT_EQ(result.exit_code, 0) << result.out;
    for (const Case& c : cases) {
        EXPECT_EQ(mode_bits(setup / c.path), c.expected) << c.path;
        EXPECT_EQ(mtime_of(setup / c.path).tv_sec, 1700000000) << c.path;
        EXPECT_EQ(mtime_of(setup / c.path).tv_nsec, 999999999) << c.path;
    }
    EXPECT_EQ(mode_bits(setup / "packed.bin"), 0700u);
    EXPECT_EQ(mtime_of(setup / "packed.bin").tv_sec, -1000000);
}

TEST(UnixMetadata, HostileBlocksArePassedOverAndTheEntryIsExtractedAsWithout)
{
    auto data = [](const char* tag, uint8_t version, uint8_t kind, uint32_t nanoseconds) {
        std::vector<uint8_t> block = writer::unix_block(kind, 0700, 1700000000, nanoseconds);
        block[0] = static_cast<uint8_t>(tag[0]);
        block[1] = static_cast<uint8_t>(tag[1]);
        block[2] = version;
        return block;
    };
    std::vector<uint8_t> short17 = data("UX", 1, 0, 0);
    short17.resize(17);
    struct Case {
        const char* name;
        uint8_t file_type;
        std::vector<uint8_t> block;
        bool break_crc = false;
    };
    const Case cases[] = {
        {"wrong tag", 0, data("ux", 1, 0, 0)},
        {"version 2", 0, data("UX", 2, 0, 0)},
        {"size 17", 0, short17},
        {"bad CRC", 0, data("UX", 1, 0, 0), true},
        {"nanoseconds 10^9", 0, data("UX", 1, 0, 1000000000)},
        {"directory kind on a file", 0, data("UX", 1, 1, 0)},
        {"file kind on a folder", 3, data("UX", 1, 0, 0)},
        {"link kind on a folder", 3, data("UX", 1, 2, 0)},
    };
    for (const Case& c : cases) {
        std::string results[2];
        for (int with = 0; with < 2; with++) {
            writer::ArchiveWriter archive = new_archive();
            writer::Header header = c.file_type == 3 ? folder_entry("ITEM") : entry("ITEM");
            if (with)
                header.extended_headers = {c.block};
            if (c.file_type == 3)
                archive.entry(header, {});
            else
                archive.stored_entry(header, bytes_of("item\n"));
            if (with && c.break_crc) {
                size_t frame = archive.last_header_offset();
                size_t basic = archive.bytes()[frame + 2] | archive.bytes()[frame + 3] << 8;
                archive.bytes()[frame + 4 + basic + 4 + 2 + c.block.size()] ^= 0x10;
            }
            archive.end();
            Sfx setup(archive);
            sfx::RunResult result = setup.run({"-xyi"});
            struct stat status = {};
            lstat((setup / "ITEM").c_str(), &status);
            // A folder's time is the time it was made, as before.
            results[with] = result.out.substr(setup.start().size()) + " exit " + std::to_string(result.exit_code) +
                            " mode " + std::to_string(status.st_mode);
            if (c.file_type != 3)
                results[with] += " time " + std::to_string(status.st_mtim.tv_sec) + "." +
                                 std::to_string(status.st_mtim.tv_nsec);
        }
        EXPECT_EQ(results[1], results[0]) << c.name;
    }
}

TEST(UnixMetadata, OverwriteAndUpdateRulesCompareTheBlocksTime)
{
    // The packed date says 2021; the block says the exact time, which is
    // what the existing file is compared with.
    auto archive_at = [](int64_t seconds) {
        writer::ArchiveWriter archive = new_archive();
        archive.stored_entry(with_block(entry("A.TXT"), unix_kind_file, 0644, seconds, 700), bytes_of("new\n"));
        archive.end();
        return archive;
    };
    const time_t existing = 1700000000;
    struct Case {
        int64_t entry_seconds;
        const char* verdict;
    };
    for (const Case& c : {Case{existing + 1, "Extracting A.TXT, OK   \n"},
                          Case{existing, "A.TXT        is same or newer, Skipped A.TXT\n"},
                          Case{existing - 100000000, "A.TXT        is same or newer, Skipped A.TXT\n"}}) {
        Sfx setup(archive_at(c.entry_seconds));
        sfx::write_file(setup / "A.TXT", "old\n");
        set_times(setup / "A.TXT", existing, 999999999); // nanoseconds do not count
        sfx::RunResult result = setup.run({"-xuyi"});
        EXPECT_EQ(result.out, setup.start() + c.verdict + files_line(c.verdict[0] == 'E' ? 1 : 0))
            << c.entry_seconds;
    }
}

// ---------------------------------------------------------------------------
// Folders
// ---------------------------------------------------------------------------

TEST(UnixMetadata, FoldersThisRunMadeGetModeAndTimeAtTheEndAndOthersStayAsTheyAre)
{
    Umask022 mask;
    writer::ArchiveWriter archive = new_archive();
    archive.entry(with_block(folder_entry("ro"), unix_kind_directory, 0555, 1500000000, 1), {});
    archive.entry(with_block(folder_entry("ro\\deep"), unix_kind_directory, 0500, 1500000002, 2), {});
    archive.stored_entry(with_block(entry("ro\\deep\\f"), unix_kind_file, 0644), bytes_of("f\n"));
    archive.entry(with_block(folder_entry("open"), unix_kind_directory, 0777, 1500000004, 4), {});
    archive.entry(with_block(folder_entry("existing"), unix_kind_directory, 0700, 1500000006, 6), {});
    archive.stored_entry(with_block(entry("existing\\g"), unix_kind_file, 0644), bytes_of("g\n"));
    archive.end();
    Sfx setup(archive);
    std::filesystem::create_directory(setup / "existing");
    chmod((setup / "existing").c_str(), 0755);
    set_times(setup / "existing", 1400000000, 0);
    sfx::RunResult result = setup.run({"-xyi"});
    EXPECT_EQ(result.exit_code, 0) << result.out;
    EXPECT_EQ(sfx::read_file(setup / "ro/deep/f"), "f\n"); // written before the folders were closed
    EXPECT_EQ(mode_bits(setup / "ro"), 0555u);
    EXPECT_EQ(mode_bits(setup / "ro/deep"), 0500u);
    EXPECT_EQ(mtime_of(setup / "ro").tv_sec, 1500000000);
    EXPECT_EQ(mtime_of(setup / "ro").tv_nsec, 1);
    EXPECT_EQ(mtime_of(setup / "ro/deep").tv_sec, 1500000002);
    EXPECT_EQ(mode_bits(setup / "open"), 0755u);
    EXPECT_EQ(mtime_of(setup / "open").tv_sec, 1500000004);
    // A folder that was there keeps its mode; its time changes only as new
    // files in it change it.
    EXPECT_EQ(mode_bits(setup / "existing"), 0755u);
    EXPECT_NE(mtime_of(setup / "existing").tv_sec, 1500000006);
    chmod((setup / "ro/deep").c_str(), 0755);
    chmod((setup / "ro").c_str(), 0755);
}

TEST(UnixMetadata, FoldersNeverGetTheBitThatLetsOthersWrite)
{
    mode_t saved = umask(0);
    writer::ArchiveWriter archive = new_archive();
    archive.entry(with_block(folder_entry("shared"), unix_kind_directory, 0777), {});
    archive.entry(with_block(folder_entry("sticky"), unix_kind_directory, 01777), {});
    archive.end();
    Sfx setup(archive);
    sfx::RunResult result = setup.run({"-xyi"});
    umask(saved);
    EXPECT_EQ(result.exit_code, 0) << result.out;
    EXPECT_EQ(mode_bits(setup / "shared"), 0775u);
    EXPECT_EQ(mode_bits(setup / "sticky"), 0775u);
}

TEST(UnixMetadata, ARunEndingEarlyStillGivesTheFoldersItMadeTheirModes)
{
    // The archive is cut inside the last entry's data: the run ends with
    // "Can't read file!" after both folders were made.
    mode_t saved = umask(0);
    writer::ArchiveWriter archive = new_archive();
    archive.entry(with_block(folder_entry("shared"), unix_kind_directory, 0777, 1500000000), {});
    archive.entry(with_block(folder_entry("d555"), unix_kind_directory, 0555, 1577880000), {});
    archive.stored_entry(entry("d555\\cut.bin"), random_bytes(5000, 3));
    archive.end();
    std::vector<uint8_t> bytes = archive.bytes();
    bytes.resize(bytes.size() - 2000);
    sfx::TempDir dir;
    std::string exe = sfx::make_sfx(dir, "setup", bytes);
    sfx::RunOptions options;
    options.cwd = dir.path();
    sfx::RunResult result = sfx::run(exe, {"-xyi"}, options);
    umask(saved);
    EXPECT_EQ(result.exit_code, 1) << result.out;
    EXPECT_NE(result.out.find("Can't read file!  Damaged file?"), std::string::npos) << result.out;
    EXPECT_FALSE(sfx::exists(dir / "d555/cut.bin"));
    EXPECT_EQ(mode_bits(dir / "shared"), 0775u);
    EXPECT_EQ(mtime_of(dir / "shared").tv_sec, 1500000000);
    EXPECT_EQ(mode_bits(dir / "d555"), 0555u);
    EXPECT_EQ(mtime_of(dir / "d555").tv_sec, 1577880000);
    chmod((dir / "d555").c_str(), 0755);
}

TEST(UnixMetadata, FolderSwappedForALinkBeforeTheEndIsNotFollowed)
{
    // The end of the run reaches each folder again from the extraction
    // folder without following links: a folder replaced by a link to a
    // folder elsewhere leaves that folder as it was.
    writer::ArchiveWriter archive = new_archive();
    archive.entry(with_block(folder_entry("made"), unix_kind_directory, 0500, 1500000000), {});
    archive.stored_entry(entry("made\\swap"), bytes_of("x"));
    archive.end();
    Sfx setup(archive);
    std::filesystem::create_directory(setup / "elsewhere");
    chmod((setup / "elsewhere").c_str(), 0755);
    // The display program runs between entries; here it swaps the folder.
    sfx::write_file(setup / "ZEB$DISP.EXE",
                    "#!/bin/sh\n[ \"$6\" = E ] && [ \"$2\" = made/swap ] && [ -d made ] && "
                    "mv made made.old && ln -s elsewhere made\nexit 0\n");
    chmod((setup / "ZEB$DISP.EXE").c_str(), 0755);
    sfx::RunResult result = setup.run({"-xyd"});
    EXPECT_EQ(mode_bits(setup / "elsewhere"), 0755u);
    EXPECT_NE(mtime_of(setup / "elsewhere").tv_sec, 1500000000);
    chmod((setup / "made.old").c_str(), 0755);
}

// ---------------------------------------------------------------------------
// Links
// ---------------------------------------------------------------------------

TEST(UnixMetadata, SafeLinksAreMadeWithTheirTime)
{
    writer::ArchiveWriter archive = new_archive();
    archive.stored_entry(entry("a.txt"), bytes_of("a\n"));
    add_link(archive, "to-a", "a.txt");
    archive.entry(folder_entry("sub"), {});
    add_link(archive, "sub\\x", "..");
    add_link(archive, "sub\\to-a", "../a.txt");
    add_link(archive, "dangling", "nowhere");
    add_link(archive, "sub\\dir", "./");
    writer::Header compressed = with_block(entry("long"), unix_kind_link, 0777, 1600000000, 42);
    std::string target = "sub/" + std::string(900, 'n');
    add_compressed(archive, compressed, bytes_of(target));
    archive.end();
    Sfx setup(archive);
    sfx::RunResult result = setup.run({"-xyi"});
    EXPECT_EQ(result.out, setup.start() + "Extracting a.txt, OK   \nExtracting to-a, OK   \nExtracting sub, OK   \n"
                                          "Extracting sub/x, OK   \nExtracting sub/to-a, OK   \n"
                                          "Extracting dangling, OK   \nExtracting sub/dir, OK   \n"
                                          "Extracting long, OK   \n" + files_line(8));
    EXPECT_EQ(result.exit_code, 0);
    EXPECT_EQ(link_at(setup / "to-a"), "a.txt");
    EXPECT_EQ(link_at(setup / "sub/x"), "..");
    EXPECT_EQ(link_at(setup / "sub/to-a"), "../a.txt");
    EXPECT_EQ(link_at(setup / "dangling"), "nowhere");
    EXPECT_EQ(link_at(setup / "long"), target);
    EXPECT_EQ(sfx::read_file(setup / "sub/to-a"), "a\n");
    EXPECT_EQ(mtime_of(setup / "to-a").tv_sec, 1600000000);
    EXPECT_EQ(mtime_of(setup / "to-a").tv_nsec, 42);
    // No temporary name is left behind.
    EXPECT_EQ(pack_test::names_in(setup / "sub"), (std::vector<std::string>{"dir", "to-a", "x"}));

    // Tested like files; listed as before.
    result = setup.run({"-ti"});
    EXPECT_NE(result.out.find("Testing to-a\nOK   \n"), std::string::npos) << result.out;
    EXPECT_EQ(result.exit_code, 0);
}

// "./" twenty times, and `count` times "../".
static std::string dots_path()
{
    std::string path;
    for (int i = 0; i < 20; i++)
        path += "./";
    return path;
}

static std::string climbs(int count)
{
    std::string path;
    for (int i = 0; i < count; i++)
        path += "../";
    return path;
}

TEST(UnixMetadata, UnsafeLinksAreRefusedAndNothingIsMade)
{
    struct Case {
        const char* name;
        std::string path;
        std::string target;
    };
    const Case cases[] = {
        {"absolute", "l", "/etc/passwd"},
        {"climbing out", "l", "../../x"},
        {"climbing out of a folder", "a/l", "../../x"},
        {"climbing after a name", "l", "a/../../x"},
        {"climbing behind a name in a folder", "sub/y", "x/../.."},
        {"climbing too far from a folder", "a/b", "../../.."},
        // Only real folder names above the link count: "." and empty
        // components (the stored form "a\\b" among them) add none.
        {"climbing past dot folders", dots_path() + "passwd_link", climbs(20) + "etc/passwd"},
        {"climbing past an empty folder name", "a//b", "../../OUTSIDE"},
        {"climbing past a dot folder", "a/./b", "../../OUTSIDE"},
        {"empty", "l", ""},
        {"1,024 bytes", "l", std::string(1024, 'a')},
        {"a NUL inside", "l", std::string("a\0b", 3)},
    };
    for (const Case& c : cases) {
        writer::ArchiveWriter archive = new_archive();
        std::string stored = c.path;
        std::replace(stored.begin(), stored.end(), '/', '\\');
        add_link(archive, stored, c.target);
        archive.stored_entry(entry("after"), bytes_of("after\n"));
        archive.end();
        Sfx setup(archive);
        sfx::RunResult result = setup.run({"-xyi"});
        EXPECT_EQ(result.out, setup.start() + padded(c.path) + " has an unsafe link, Skipped " + c.path +
                                  "\nExtracting after, OK   \n" + files_line(1) + errors_line(1))
            << c.name;
        EXPECT_EQ(result.exit_code, 1) << c.name;
        EXPECT_FALSE(is_link(setup / c.path)) << c.name;
        EXPECT_FALSE(sfx::exists(setup / c.path)) << c.name;
        EXPECT_EQ(sfx::read_file(setup / "after"), "after\n") << c.name;
    }
}

TEST(UnixMetadata, LinkWithBadDataIsNotMade)
{
    writer::ArchiveWriter archive = new_archive();
    writer::Header header = with_block(entry("l"), unix_kind_link, 0777);
    header.file_crc = 0x12345678;
    archive.stored_entry(header, bytes_of("target"));
    archive.end();
    Sfx setup(archive);
    sfx::RunResult result = setup.run({"-xyi"});
    EXPECT_EQ(result.out, setup.start() + "Extracting l, Data error!\n" + files_line(1) + errors_line(1));
    EXPECT_FALSE(is_link(setup / "l"));
}

TEST(UnixMetadata, NothingIsWrittenThroughALinkTheArchiveMade)
{
    writer::ArchiveWriter archive = new_archive();
    add_link(archive, "d", "sub");
    archive.stored_entry(entry("d\\file"), bytes_of("through\n"));
    archive.end();
    Sfx setup(archive);
    std::filesystem::create_directory(setup / "sub");
    sfx::RunResult result = setup.run({"-xyi"});
    EXPECT_EQ(result.out, setup.start() + "Extracting d, OK   \nd/file       has an unsafe path, Skipped d/file\n" +
                              files_line(1) + errors_line(1));
    EXPECT_FALSE(sfx::exists(setup / "sub/file"));
}

TEST(UnixMetadata, LinkAtAnExistingPathFollowsTheOverwriteRules)
{
    writer::ArchiveWriter archive = new_archive();
    add_link(archive, "l", "target");
    archive.end();
    auto existing_file = [](const Sfx& setup) { sfx::write_file(setup / "l", "old\n"); };
    {
        Sfx setup(archive);
        existing_file(setup);
        // The file is newer than the link's time.
        sfx::RunResult result = setup.run({"-xwi"}, "n\n");
        EXPECT_EQ(result.out, setup.start() + "l            is same or newer, Overwrite? Skipped l\n" + files_line(0));
        EXPECT_EQ(sfx::read_file(setup / "l"), "old\n");
        result = setup.run({"-xwin"});
        EXPECT_EQ(result.out, setup.start() + "l            exists, Skipped l\n" + files_line(0));
        result = setup.run({"-xwi"}, "y\n");
        EXPECT_EQ(result.out, setup.start() + "l            is same or newer, Overwrite? Extracting l, OK   \n" +
                                  files_line(1));
        EXPECT_EQ(link_at(setup / "l"), "target");
        // An existing link is replaced by the new one, never followed.
        unlink((setup / "l").c_str());
        symlink("elsewhere", (setup / "l").c_str());
        result = setup.run({"-xyi"});
        EXPECT_EQ(result.out, setup.start() + "Extracting l, OK   \n" + files_line(1));
        EXPECT_EQ(link_at(setup / "l"), "target");
        EXPECT_FALSE(sfx::exists(setup / "elsewhere"));
    }
    {
        Sfx setup(archive);
        std::filesystem::create_directory(setup / "l");
        sfx::write_file(setup / "l/keep", "kept\n");
        sfx::RunResult result = setup.run({"-xyi"});
        EXPECT_EQ(result.out, setup.start() + "Can't open l\nSkipped l\n" + files_line(0) + errors_line(1));
        EXPECT_EQ(result.exit_code, 1);
        EXPECT_EQ(sfx::read_file(setup / "l/keep"), "kept\n");
    }
}

TEST(UnixMetadata, FoldersPastTheListsBoundGetModeAndTimeAtOnce)
{
    // Many folders, and long paths: every one gets its mode and time all
    // the same, each once the walk has left it.
    Umask022 mask;
    writer::ArchiveWriter archive = new_archive();
    std::vector<std::string> folders;
    std::string middle = "long\\" + std::string(200, 'm');
    folders.push_back("long");
    folders.push_back(middle);
    for (int i = 0; i < 40; i++) // about 400 bytes each: the text pool fills first
        folders.push_back(middle + "\\" + std::to_string(i) + std::string(200, 'x'));
    for (int i = 0; i < 200; i++) // then the record table
        folders.push_back("f" + std::to_string(i));
    for (const std::string& folder : folders)
        archive.entry(with_block(folder_entry(folder), unix_kind_directory, 0750, 1500000000, 7), {});
    archive.end();
    Sfx setup(archive);
    sfx::RunResult result = setup.run({"-xyi"});
    ASSERT_EQ(result.exit_code, 0) << result.out.substr(result.out.size() - 200);
    for (std::string folder : folders) {
        std::replace(folder.begin(), folder.end(), '\\', '/');
        EXPECT_EQ(mode_bits(setup / folder), 0750u) << folder.substr(0, 40);
        EXPECT_EQ(mtime_of(setup / folder).tv_sec, 1500000000) << folder.substr(0, 40);
        EXPECT_EQ(mtime_of(setup / folder).tv_nsec, 7) << folder.substr(0, 40);
    }
}

// Hundreds of folders, read-only ones among them, each with a file in it,
// all in one read-only folder that takes a file after them: a folder gets
// its mode and time once the walk has left it, the one that holds the
// others keeps its own for the end, and every file comes out.
TEST(UnixMetadata, FoldersTakeTheirFilesBeforeTheirModeAndTimeHoweverMany)
{
    Umask022 mask;
    struct Case {
        const char* what;
        unsigned folders;
        size_t name_length; // long names fill the text pool before the table
    };
    const Case cases[] = {{"many folders", 300, 4}, {"long names", 60, 200}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        writer::ArchiveWriter archive = new_archive();
        archive.entry(with_block(folder_entry("top"), unix_kind_directory, 0555, 1400000000, 3), {});
        std::vector<std::string> folders;
        for (unsigned i = 0; i < c.folders; i++) {
            std::string name = std::to_string(i);
            folders.push_back("top/" + name + std::string(c.name_length - std::min(c.name_length, name.size()), 'n'));
        }
        for (unsigned i = 0; i < c.folders; i++) {
            std::string stored = folders[i];
            std::replace(stored.begin(), stored.end(), '/', '\\');
            uint16_t mode = i % 2 == 0 ? 0555 : 0750;
            archive.entry(with_block(folder_entry(stored), unix_kind_directory, mode, 1500000000 + i, 7), {});
            archive.stored_entry(with_block(entry(stored + "\\f"), unix_kind_file, 0644), bytes_of(folders[i]));
        }
        archive.stored_entry(with_block(entry("top\\last"), unix_kind_file, 0644), bytes_of("last\n"));
        archive.end();
        Sfx setup(archive);
        sfx::RunResult result = setup.run({"-xyi"});
        EXPECT_EQ(result.exit_code, 0) << result.out.substr(result.out.size() - std::min<size_t>(result.out.size(), 300));
        for (unsigned i = 0; i < c.folders; i++) {
            EXPECT_EQ(sfx::read_file(setup / (folders[i] + "/f")), folders[i]);
            EXPECT_EQ(mode_bits(setup / folders[i]), i % 2 == 0 ? 0555u : 0750u) << folders[i].substr(0, 12);
            EXPECT_EQ(mtime_of(setup / folders[i]).tv_sec, 1500000000 + i) << folders[i].substr(0, 12);
            chmod((setup / folders[i]).c_str(), 0755);
        }
        EXPECT_EQ(sfx::read_file(setup / "top/last"), "last\n");
        EXPECT_EQ(mode_bits(setup / "top"), 0555u);
        EXPECT_EQ(mtime_of(setup / "top").tv_sec, 1400000000);
        EXPECT_EQ(mtime_of(setup / "top").tv_nsec, 3);
        chmod((setup / "top").c_str(), 0755);
    }
}

// Gives `folder` a default ACL of owner rwx, group r-x and others nothing,
// which new files and folders in it take in the umask's place; false where
// the file system has no ACLs.
static bool give_default_acl(const std::string& folder)
{
    struct Entry {
        uint16_t tag;
        uint16_t permissions;
        uint32_t id;
    };
    const uint32_t version = 2, no_id = 0xffffffff;
    const Entry entries[] = {{0x01, 7, no_id}, {0x04, 5, no_id}, {0x20, 0, no_id}}; // owner, group, others
    std::vector<uint8_t> value(sizeof version + sizeof entries);
    memcpy(value.data(), &version, sizeof version);
    memcpy(value.data() + sizeof version, entries, sizeof entries);
    return setxattr(folder.c_str(), "system.posix_acl_default", value.data(), value.size(), 0) == 0;
}

// New files are made with their block's mode where that is what they get,
// else given it: whatever folder they are made in (one with a default ACL,
// or one whose set-group-ID bit new folders take), and where a file stands,
// each file and folder ends with its block's mode less the umask.
TEST(UnixMetadata, FilesAndFoldersGetTheBlocksModeWhateverFolderTheyAreMadeIn)
{
    Umask022 mask;
    struct Item {
        const char* path; // below the case's folder
        uint16_t mode;
        mode_t expected;
    };
    const Item items[] = {
        {"plain", 0644, 0644}, {"run.sh", 0755, 0755}, {"private", 0600, 0600}, {"locked", 0444, 0444},
        {"group", 0664, 0644}, {"sub/", 0755, 0755},   {"sub/inner", 0644, 0644}, {"closed/", 0700, 0700},
        {"open/", 0777, 0755},
    };
    struct Case {
        const char* folder;
        std::function<bool(const std::string&)> prepare; // false: not on this file system
    };
    const Case cases[] = {
        {"plain", [](const std::string&) { return true; }},
        {"acl", give_default_acl},
        {"setgid", [](const std::string& folder) { return chmod(folder.c_str(), 02775) == 0; }},
        {"existing", [](const std::string& folder) {
             for (const char* name : {"plain", "run.sh", "private", "locked", "group"})
                 sfx::write_file(folder + "/" + name, "old\n");
             return chmod((folder + "/plain").c_str(), 0600) == 0 && chmod((folder + "/locked").c_str(), 0666) == 0;
         }},
    };
    writer::ArchiveWriter archive = new_archive();
    for (const Case& c : cases)
        for (const Item& item : items) {
            std::string stored = std::string(c.folder) + "\\" + item.path;
            std::replace(stored.begin(), stored.end(), '/', '\\');
            if (stored.back() == '\\') {
                stored.pop_back();
                archive.entry(with_block(folder_entry(stored), unix_kind_directory, item.mode), {});
            } else {
                archive.stored_entry(with_block(entry(stored), unix_kind_file, item.mode), bytes_of(stored));
            }
        }
    archive.end();
    Sfx setup(archive);
    std::vector<std::string> prepared;
    for (const Case& c : cases) {
        std::filesystem::create_directory(setup / c.folder);
        if (c.prepare(setup / c.folder))
            prepared.push_back(c.folder);
    }
    sfx::RunResult result = setup.run({"-xyi"});
    EXPECT_EQ(result.exit_code, 0) << result.out;
    for (const std::string& folder : prepared)
        for (const Item& item : items) {
            std::string path = setup / (folder + "/" + item.path);
            EXPECT_EQ(mode_bits(path), item.expected) << folder << "/" << item.path;
        }
}

// An archive that comes back to a read-only folder after a directory
// entry elsewhere: the folder still takes its file, and it gets its mode
// and time at the end, not when the other folder comes.
TEST(UnixMetadata, AFolderLeftAndComeBackToStillTakesItsFiles)
{
    Umask022 mask;
    writer::ArchiveWriter archive = new_archive();
    archive.entry(with_block(folder_entry("a"), unix_kind_directory, 0555, 1400000000, 5), {});
    archive.stored_entry(with_block(entry("a\\x"), unix_kind_file, 0644), bytes_of("x\n"));
    archive.entry(with_block(folder_entry("b"), unix_kind_directory, 0750, 1500000000, 7), {});
    archive.entry(with_block(folder_entry("b\\c"), unix_kind_directory, 0700, 1600000000, 9), {});
    archive.stored_entry(with_block(entry("a\\y"), unix_kind_file, 0644), bytes_of("y\n"));
    archive.stored_entry(with_block(entry("b\\z"), unix_kind_file, 0644), bytes_of("z\n"));
    archive.end();
    Sfx setup(archive);
    sfx::RunResult result = setup.run({"-xyi"});
    EXPECT_EQ(result.exit_code, 0) << result.out;
    EXPECT_EQ(sfx::read_file(setup / "a/y"), "y\n");
    EXPECT_EQ(sfx::read_file(setup / "b/z"), "z\n");
    struct Folder {
        const char* path;
        unsigned mode;
        long seconds;
        long nanoseconds;
    };
    const Folder folders[] = {{"a", 0555, 1400000000, 5}, {"b", 0750, 1500000000, 7}, {"b/c", 0700, 1600000000, 9}};
    for (const Folder& folder : folders) {
        SCOPED_TRACE(folder.path);
        EXPECT_EQ(mode_bits(setup / folder.path), folder.mode);
        EXPECT_EQ(mtime_of(setup / folder.path).tv_sec, folder.seconds);
        EXPECT_EQ(mtime_of(setup / folder.path).tv_nsec, folder.nanoseconds);
    }
    chmod((setup / "a").c_str(), 0755);
}

TEST(UnixMetadata, ListingsStayAsTheyAre)
{
    auto archive_of = [](bool blocks) {
        writer::ArchiveWriter archive = new_archive();
        writer::Header folder = folder_entry("bin");
        writer::Header file = entry("bin\\run.sh");
        writer::Header link = entry("bin\\run");
        if (blocks) {
            folder = with_block(folder, unix_kind_directory, 0755);
            file = with_block(file, unix_kind_file, 0755);
            link = with_block(link, unix_kind_link, 0777);
        }
        archive.entry(folder, {});
        archive.stored_entry(file, bytes_of("#!/bin/sh\n"));
        archive.stored_entry(link, bytes_of("run.sh"));
        archive.end();
        return archive;
    };
    Sfx with(archive_of(true)), without(archive_of(false));
    for (const char* command : {"-l", "-v"}) {
        sfx::RunResult listed = with.run({command});
        sfx::RunResult before = without.run({command});
        EXPECT_EQ(listed.out.substr(with.start().size()), before.out.substr(without.start().size())) << command;
        EXPECT_EQ(listed.exit_code, 0);
    }
}
