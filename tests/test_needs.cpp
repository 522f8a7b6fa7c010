// The needs block: an archive that names a word the module does not
// understand is listed by l and v, which end with "This archive needs a
// newer VADIDO module (WORD)" and exit code 1; every other command ends
// with that line before it writes or runs anything.  A damaged needs block
// ends every command as a damaged header does.  vadido-unpack reads such an
// archive alike, and the packer writes the block only when asked to, and
// refuses a module that does not understand a word the archive needs.
#include "tests/test_pack_support.h"

#include "common/format/needs_block.h"
#include "pack/packer/needs.h"
#include "pack/packer/packer.h"
#include "pack/writer/archive_writer.h"

#include <filesystem>

using namespace pack_test;

namespace {

constexpr uint32_t archive_date = pack_date_time(2024, 3, 9, 4, 0, 0);
const char needs_line[] = "This archive needs a newer VADIDO module (frobnicate)";

// An installer whose needs block names a word no module understands (and
// one it might), with a setup command and one file.
std::vector<uint8_t> needing_archive(std::vector<uint8_t> needs = writer::needs_block({"frobnicate", "x"}))
{
    writer::ArchiveWriter archive;
    writer::Header main = sfx::main_header("Needs\n", archive_date);
    main.extended_headers = {needs, writer::run_block(0, {"/usr/bin/touch", "ran.marker"})};
    archive.main_header(main);
    archive.stored_entry(sfx::file_header("app\\readme.txt", archive_date), writer::as_bytes("read me\n"));
    archive.end();
    return archive.bytes();
}

// What is in `folder` besides the self-extractor, one name a line.
std::string left_in(const std::string& folder)
{
    std::string names;
    for (const auto& item : std::filesystem::recursive_directory_iterator(folder))
        if (item.path().filename() != "needs.sfx")
            names += item.path().string().substr(folder.size() + 1) + "\n";
    return names;
}

struct Refused {
    const char* name;
    std::vector<std::string> arguments;
    bool gnu; // the line goes to standard error behind the program's name
};

void PrintTo(const Refused& refused, std::ostream* out)
{
    *out << refused.name;
}

class UnknownNeed : public ::testing::TestWithParam<Refused> {};

const Refused refused_commands[] = {
    {"no arguments", {}, false},
    {"x", {"-x"}, false},
    {"x with yes", {"-xy"}, false},
    {"x into a folder", {"-x", "-y", "--", "out/"}, false},
    {"e", {"-e", "-y"}, false},
    {"t", {"-t"}, false},
    {"named file", {"-y", "app/readme.txt"}, false},
    {"GNU extract", {"--extract", "--yes"}, true},
    {"GNU extract into a folder", {"--yes", "--target", "out"}, true},
    {"GNU test", {"--test"}, true},
};

// Nothing is asked, written or run: the run ends behind the archive's
// lines, whatever standard input holds.
TEST_P(UnknownNeed, EndsBeforeAnythingIsWritten)
{
    const Refused& c = GetParam();
    sfx::TempDir dir;
    std::string exe = sfx::make_sfx(dir, "needs.sfx", needing_archive());
    sfx::RunOptions options = sfx::answering("y\ny\ny\n");
    options.cwd = dir.path();
    sfx::RunResult result = sfx::run(exe, c.arguments, options);
    std::string shown = sfx::archive_start(exe, archive_date) + "Needs\nSetup command: /usr/bin/touch ran.marker\n";
    EXPECT_EQ(result.exit_code, 1);
    // The archive has a setup command: both forms tell the line on standard error.
    EXPECT_EQ(result.out, c.gnu ? shown : shown + "\n" + needs_line + "\n");
    EXPECT_EQ(result.err, "needs.sfx: " + std::string(needs_line) + "\n");
    EXPECT_EQ(left_in(dir.path()), "");
}

INSTANTIATE_TEST_SUITE_P(Module, UnknownNeed, ::testing::ValuesIn(refused_commands));

TEST(NeedsBlock, ListingsListAsEverAndEndWithTheLine)
{
    sfx::TempDir dir;
    std::string exe = sfx::make_sfx(dir, "needs.sfx", needing_archive());
    std::string start = sfx::archive_start(exe, archive_date) + "Needs\nSetup command: /usr/bin/touch ran.marker\n";
    const std::string rule = "------------ ---------- ---------- ----- ----------------- -------- ---- ----\n";
    const std::string totals = "------------ ---------- ---------- -----\n"
                               "     1 files          8          8 1.000\n";

    sfx::RunResult brief = sfx::run(exe, {"-l"});
    EXPECT_EQ(brief.exit_code, 1);
    EXPECT_EQ(brief.out, start + "Filename       Original Compressed Ratio DateTime modified CRC-32   Attr TPMG\n" + rule +
                             "readme.txt            8          8 1.000 24-03-09 04:00:00 E5A1A605 A--W B+0 \n" +
                             totals + "\n" + needs_line + "\n");

    sfx::RunResult verbose = sfx::run(exe, {"-v"});
    EXPECT_EQ(verbose.exit_code, 1);
    EXPECT_EQ(verbose.out, start + "Pathname/Comment\n"
                                   "Rev Host OS    Original Compressed Ratio DateTime modified CRC-32   Attr TPMG\n" +
                               rule + "app/readme.txt\n"
                                      "11  MS-DOS            8          8 1.000 24-03-09 04:00:00 E5A1A605 A--W B+0 \n" +
                               totals + "\n" + needs_line + "\n");

    sfx::RunResult lines = sfx::run(exe, {"--list"});
    EXPECT_EQ(lines.exit_code, 1);
    EXPECT_EQ(lines.out, "-rw-r--r--          8 2024-03-09 04:00 app/readme.txt\n"
                         "1 entry, 8 bytes, 8 packed bytes\n");
    EXPECT_EQ(lines.err, "needs.sfx: " + std::string(needs_line) + "\n");
}

struct Damaged {
    const char* name;
    std::vector<uint8_t> needs; // the block's data
    bool spoil_crc;
    const char* message;
};

void PrintTo(const Damaged& damaged, std::ostream* out)
{
    *out << damaged.name;
}

class DamagedNeeds : public ::testing::TestWithParam<Damaged> {};

const Damaged damaged_blocks[] = {
    {"bad CRC", writer::needs_block({"frobnicate"}), true, "Header data error"},
    {"no word", {'U', 'N', 1, 0}, false, "Bad archive header"},
    {"word without its NUL", {'U', 'N', 1, 1, 'a', 'b'}, false, "Bad archive header"},
    {"capital letter", writer::needs_block({"Frobnicate"}), false, "Bad archive header"},
};

// Every command, the listings too, ends at the main header.
TEST_P(DamagedNeeds, EndsEveryCommandAsADamagedHeader)
{
    const Damaged& c = GetParam();
    sfx::TempDir dir;
    std::vector<uint8_t> bytes = needing_archive(c.needs);
    if (c.spoil_crc) {
        // The main header's first extended header: its size, data and CRC
        // right behind the basic header's CRC.
        size_t basic = bytes[2] | (bytes[3] << 8);
        bytes[4 + basic + 4 + 2 + c.needs.size()] ^= 0x01;
    }
    std::string exe = sfx::make_sfx(dir, "needs.sfx", bytes);
    for (const std::vector<std::string>& arguments :
         std::vector<std::vector<std::string>>{{"-l"}, {"-v"}, {"-t"}, {"-x", "-y"}, {}}) {
        sfx::RunOptions options = sfx::answering("y\n");
        options.cwd = dir.path();
        sfx::RunResult result = sfx::run(exe, arguments, options);
        EXPECT_EQ(result.exit_code, 1);
        EXPECT_EQ(result.out, sfx::banner(exe) + "\n" + c.message + "\n")
            << (arguments.empty() ? "" : arguments[0]);
    }
    EXPECT_EQ(left_in(dir.path()), "");
}

INSTANTIATE_TEST_SUITE_P(Module, DamagedNeeds, ::testing::ValuesIn(damaged_blocks));

// A needs block in a file header is no needs block: it is passed over.
TEST(NeedsBlock, InAFileHeaderIsPassedOver)
{
    sfx::TempDir dir;
    writer::ArchiveWriter archive;
    archive.main_header(sfx::main_header("", archive_date));
    writer::Header header = sfx::file_header("readme.txt", archive_date);
    header.extended_headers = {writer::needs_block({"frobnicate"}), {'U', 'N', 9}};
    archive.stored_entry(header, writer::as_bytes("read me\n"));
    archive.end();
    std::string exe = sfx::make_sfx(dir, "needs.sfx", archive);
    sfx::RunOptions options;
    options.cwd = dir.path();
    sfx::RunResult result = sfx::run(exe, {"-xy"}, options);
    EXPECT_EQ(result.exit_code, 0) << result.out;
    EXPECT_EQ(sfx::read_file(dir / "readme.txt"), "read me\n");
}

// ---------------------------------------------------------------------------
// vadido-unpack
// ---------------------------------------------------------------------------

sfx::RunResult unpack(const std::vector<std::string>& arguments, const std::string& cwd)
{
    sfx::RunOptions options;
    options.cwd = cwd;
    return sfx::run(VADIDO_UNPACK_PATH, arguments, options);
}

TEST(NeedsBlock, VadidoUnpackListsAndShowsButNeverTestsOrExtracts)
{
    sfx::TempDir dir;
    std::string exe = sfx::make_sfx(dir, "needs.sfx", needing_archive());
    std::string line = "vadido-unpack: " + exe + ": " + needs_line + "\n";

    for (const std::vector<std::string>& arguments :
         std::vector<std::vector<std::string>>{{"-t", exe}, {"-x", "-C", "out", exe}, {"-x", exe}}) {
        sfx::RunResult refused = unpack(arguments, dir.path());
        EXPECT_EQ(refused.exit_code, 1) << arguments[0];
        EXPECT_EQ(refused.out, "") << arguments[0];
        EXPECT_EQ(refused.err, line) << arguments[0];
    }
    EXPECT_EQ(left_in(dir.path()), "out\n"); // the target folder, made before the archive is read

    sfx::RunResult listed = unpack({exe}, dir.path());
    EXPECT_EQ(listed.exit_code, 1);
    EXPECT_EQ(listed.out, "-rw-r--r--          8 2024-03-09 04:00 app/readme.txt\n"
                          "1 entry, 8 bytes, 8 packed bytes\n");
    EXPECT_EQ(listed.err, line);

    sfx::RunResult info = unpack({"--info", exe}, dir.path());
    EXPECT_EQ(info.exit_code, 1);
    EXPECT_NE(info.out.find("Setup command (not run): /usr/bin/touch ran.marker\n"
                            "Archive needs: frobnicate x\n"),
              std::string::npos)
        << info.out;
    EXPECT_EQ(info.err, line);

    sfx::RunResult json = unpack({"--info", "--json", exe}, dir.path());
    EXPECT_EQ(json.exit_code, 1);
    EXPECT_NE(json.out.find("  \"needs\": [\"frobnicate\", \"x\"],\n"), std::string::npos) << json.out;
    EXPECT_EQ(json.err, line);
}

// ---------------------------------------------------------------------------
// The packer
// ---------------------------------------------------------------------------

// Words added for the test, forgotten when it ends.
struct NeededWords {
    explicit NeededWords(const std::vector<std::string>& words)
    {
        for (const std::string& word : words)
            packer::add_needed_word(word);
    }
    ~NeededWords() { packer::clear_needed_words(); }
};

// A file the packer takes as a module: executable magic and a marker that
// lists `known`.
std::string fake_module(const sfx::TempDir& dir, const std::string& known)
{
    std::string bytes = std::string("\x7f" "ELF", 4) + std::string(60, '\0') + "VADIDO module, version 9.9" +
                        std::string(1, '\0') + "knows:" + known + std::string(1, '\0');
    std::string path = dir / "module";
    sfx::write_file(path, bytes);
    return path;
}

TEST(NeedsBlock, PackerWritesTheWordsItIsGivenAndRefusesAModuleWithoutThem)
{
    sfx::TempDir dir;
    make_file(dir / "app/readme.txt", "read me\n", 1700000000, 0644);
    NeededWords words({"frobnicate", "x"});
    // Without the digest trailer, whose word would stand first, and without
    // groups, whose word would too.

    ASSERT_EQ(packer::run_packer({"-q", "--no-digest", "--no-solid", "--archive-only", "-C", dir.path(), dir / "bare.zeb", "app"}), 0);
    std::string bare = sfx::read_file(dir / "bare.zeb");
    size_t basic = static_cast<uint8_t>(bare[2]) | (static_cast<uint8_t>(bare[3]) << 8);
    std::string block = {'U', 'N', 1, 2, 'f', 'r', 'o', 'b', 'n', 'i', 'c', 'a', 't', 'e', 0, 'x', 0};
    ASSERT_GT(bare.size(), 4 + basic + 4 + 2 + block.size());
    EXPECT_EQ(bare.substr(4 + basic + 4 + 2, block.size()), block);

    // The module built here, and a module of before, know neither word.
    for (const std::string& module : {sfx::module_path(), fake_module(dir, "")}) {
        testing::internal::CaptureStderr();
        int code = packer::run_packer({"-q", "--no-digest", "--no-solid", "--module", module, "-C", dir.path(), dir / "out.sfx", "app"});
        std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(code, 1);
        EXPECT_NE(err.find(module + ": this module does not understand 'frobnicate', which the archive needs"),
                  std::string::npos)
            << err;
        EXPECT_FALSE(sfx::exists(dir / "out.sfx"));
    }
    // One that understands the first word only is refused for the second.
    testing::internal::CaptureStderr();
    std::string partial = fake_module(dir, " frobnicate y");
    EXPECT_EQ(packer::run_packer({"-q", "--no-digest", "--no-solid", "--module", partial, "-C", dir.path(), dir / "out.sfx", "app"}), 1);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("does not understand 'x'"), std::string::npos);
    // One that understands both is taken.
    std::string knowing = fake_module(dir, " x frobnicate");
    EXPECT_EQ(packer::run_packer({"-q", "--no-digest", "--no-solid", "--module", knowing, "-C", dir.path(), dir / "out.sfx", "app"}), 0);
    EXPECT_TRUE(sfx::exists(dir / "out.sfx"));
}

TEST(NeedsBlock, PackerTakesOnlyWordsTheBlockCanHold)
{
    for (const char* word : {"", "Digest", "a b", "sixteen-letters!", "abcdefghijklmnop"})
        EXPECT_THROW(packer::add_needed_word(word), std::exception) << word;
    packer::clear_needed_words();
}

} // namespace
