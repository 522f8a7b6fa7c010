// Files stored as parts: a run of entries with the same path, each with a
// part block, extracts into one file that replaces an old one only once
// its last part is whole; a run that is broken anywhere (a part missing,
// swapped or damaged, another entry between, totals that disagree, the
// archive cut) ends with the old file as it was and no new file beside it.
// The classic listing shows each part, the GNU-style one and vadido-unpack
// the file once.  The fixtures are small: parts of a few bytes written
// with the format writer, and files of a few parts made by the packer with
// a small part size.
#include "common/format/archive_format.h"
#include "common/format/part_block.h"
#include "common/format/unix_block.h"
#include "pack/packer/packer.h"
#include "pack/packer/streamed.h"
#include "pack/writer/archive_writer.h"
#include "tests/test_pack_support.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using sfx::archive_start;
using sfx::bytes_of;
using sfx::file_header;
using sfx::make_sfx;
using sfx::run;
using sfx::TempDir;

namespace {

const uint32_t archive_date = pack_date_time(2024, 3, 9, 14, 7, 22);
const char comment[] = "Parts fixture\n";
const int64_t file_seconds = 1700000000;

// One entry of a crafted archive: a part of big.bin (number > 0) or an
// ordinary file.
struct Piece {
    uint32_t number;     // 0: an ordinary entry
    uint32_t count;      // parts the block says the file has
    uint64_t offset;     // where the block says the part starts
    uint64_t total;      // the total the block gives
    std::string content; // the part's bytes
    std::string path = "big.bin";
    bool bad_crc = false; // the stored CRC does not match
    uint32_t group = 0;   // a group block of this many entries starts here
};

// big.bin is "AAAABBBBCC", as three parts of 4, 4 and 2 bytes.
const std::string whole_file = "AAAABBBBCC";
Piece part(uint32_t number)
{
    static const char* contents[] = {"AAAA", "BBBB", "CC"};
    return {number, 3, (number - 1) * 4u, 10, contents[number - 1]};
}
Piece other()
{
    return {0, 0, 0, 0, "other\n", "other.txt"};
}

std::vector<uint8_t> archive_of(const std::vector<Piece>& pieces)
{
    writer::ArchiveWriter archive;
    writer::Header main = sfx::main_header(comment, archive_date);
    main.extended_headers = {writer::needs_block({"parts"})};
    archive.main_header(main);
    for (const Piece& piece : pieces) {
        writer::Header header = file_header(piece.path, archive_date);
        if (piece.number <= 1)
            header.extended_headers.push_back(writer::unix_block(unix_kind_file, 0640, file_seconds, 0));
        if (piece.number > 0)
            header.extended_headers.push_back(
                writer::part_block(piece.number, piece.count, piece.offset, piece.total, piece.total));
        if (piece.bad_crc)
            header.file_crc = 1;
        if (piece.group > 0)
            header.extended_headers.push_back(writer::group_block(piece.group));
        archive.stored_entry(header, bytes_of(piece.content));
    }
    archive.end();
    return archive.bytes();
}

// The names in `folder`, sorted.
std::vector<std::string> names_in(const std::string& folder)
{
    std::vector<std::string> names;
    for (const auto& item : std::filesystem::directory_iterator(folder))
        names.push_back(item.path().filename());
    std::sort(names.begin(), names.end());
    return names;
}

const char progress_part[] = "   0%\b\b\b\b\b";

struct Broken {
    const char* name;
    std::vector<Piece> pieces;
    std::string end; // how the run ends, behind the last part shown
};

Piece with_total(Piece piece, uint64_t total)
{
    piece.total = total;
    return piece;
}
Piece with_path(Piece piece, const std::string& path)
{
    piece.path = path;
    return piece;
}
Piece with_bad_crc(Piece piece)
{
    piece.bad_crc = true;
    return piece;
}
Piece grouped(Piece piece, uint32_t entries)
{
    piece.group = entries;
    return piece;
}
Piece numbered(Piece piece, uint32_t number)
{
    piece.number = number;
    return piece;
}

const char bad_header[] = "Bad archive header";

const std::vector<Broken> broken_runs = {
    {"a missing middle part", {part(1), part(3)}, bad_header},
    {"parts swapped", {part(1), part(3), part(2)}, bad_header},
    {"another entry between parts", {part(1), other(), part(2), part(3)}, bad_header},
    {"a total that disagrees", {part(1), with_total(part(2), 11), part(3)}, bad_header},
    {"another path", {part(1), with_path(part(2), "big2.bin"), part(3)}, bad_header},
    {"a missing last part", {part(1), part(2)}, bad_header},
    {"a later part first", {part(2), part(3)}, bad_header},
    {"a part block out of its rules", {part(1), numbered(part(2), 0), part(3)}, bad_header},
    {"parts in a group", {grouped(part(1), 3), part(2), part(3)}, bad_header},
    {"a part in the group of the entry before", {grouped(other(), 2), part(1), part(2), part(3)}, bad_header},
    {"a part whose data is damaged", {part(1), with_bad_crc(part(2)), part(3)}, "Data error!"},
};

// An old big.bin in `dir`, to be replaced.
void put_old_file(const TempDir& dir)
{
    sfx::write_file(dir / "big.bin", "old contents");
}

TEST(Parts, AWholeRunExtractsIntoOneFileThatReplacesTheOldOne)
{
    TempDir dir;
    std::string exe = make_sfx(dir, "parts", archive_of({part(1), part(2), part(3), other()}));
    put_old_file(dir);
    sfx::RunResult result = run(exe, {"-y", "-o"});
    // Each part shows its line; the percentage counts the whole file.
    std::string expected = archive_start(exe, archive_date) + comment +
                           "Extracting big.bin, " + progress_part + "  40%\b\b\b\b\b  40%\b\b\b\b\bOK   \n" +
                           "Extracting big.bin,   40%\b\b\b\b\b  80%\b\b\b\b\b  80%\b\b\b\b\bOK   \n" +
                           "Extracting big.bin,   80%\b\b\b\b\b 100%\b\b\b\b\b 100%\b\b\b\b\bOK   \n" +
                           "Extracting other.txt, " + progress_part + " 100%\b\b\b\b\b 100%\b\b\b\b\bOK   \n" +
                           "     2 file(s)\n";
    EXPECT_EQ(result.out, expected);
    EXPECT_EQ(result.exit_code, 0);
    EXPECT_EQ(sfx::read_file(dir / "big.bin"), whole_file);
    struct stat status;
    ASSERT_EQ(stat((dir / "big.bin").c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 07777, 0640u & ~static_cast<unsigned>(umask(umask(0)))); // the first part's block
    EXPECT_EQ(status.st_mtime, file_seconds);
    EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{"big.bin", "other.txt", "parts"}));

    // The test tests every part; a file counts once.
    sfx::RunResult tested = run(exe, {"-t"});
    EXPECT_EQ(tested.exit_code, 0) << tested.out;
    size_t lines = 0;
    for (size_t at = 0; (at = tested.out.find("Testing big.bin\n", at)) != std::string::npos; at++)
        lines++;
    EXPECT_EQ(lines, 3u);
    EXPECT_NE(tested.out.find("     2 file(s)\n"), std::string::npos) << tested.out;
}

TEST(Parts, SelectionAndTheOutputRulesApplyToTheWholeFile)
{
    TempDir dir;
    std::string exe = make_sfx(dir, "parts", archive_of({part(1), part(2), part(3), other()}));
    // Not selected: no part is written, the other file is.
    sfx::RunResult chosen = run(exe, {"-y", "other.txt"});
    EXPECT_EQ(chosen.exit_code, 0) << chosen.out;
    EXPECT_FALSE(sfx::exists(dir / "big.bin"));
    EXPECT_TRUE(sfx::exists(dir / "other.txt"));
    // Only new files: an existing file is skipped once, and stays.
    put_old_file(dir);
    sfx::RunResult kept = run(exe, {"-y", "-n"});
    EXPECT_EQ(kept.exit_code, 0) << kept.out;
    EXPECT_NE(kept.out.find("big.bin      exists, Skipped big.bin\n"), std::string::npos) << kept.out;
    EXPECT_EQ(kept.out.find("Extracting big.bin"), std::string::npos) << kept.out;
    EXPECT_EQ(sfx::read_file(dir / "big.bin"), "old contents");
    // Freshen a file that is not there: nothing is made of any part.
    std::filesystem::remove(dir / "big.bin");
    sfx::RunResult fresh = run(exe, {"-y", "-f"});
    EXPECT_FALSE(sfx::exists(dir / "big.bin")) << fresh.out;
}

TEST(Parts, TheClassicListingShowsEachPartAndTheGnuListingTheFileOnce)
{
    TempDir dir;
    std::string exe = make_sfx(dir, "parts", archive_of({part(1), part(2), part(3), other()}));
    sfx::RunResult brief = run(exe, {"-l"});
    EXPECT_EQ(brief.exit_code, 0);
    std::string listed = brief.out.substr(archive_start(exe, archive_date).size() + sizeof comment - 1);
    const char* head = "Filename       Original Compressed Ratio DateTime modified CRC-32   Attr TPMG\n"
                       "------------ ---------- ---------- ----- ----------------- -------- ---- ----\n";
    EXPECT_EQ(listed, std::string(head) +
                          "big.bin               4          4 1.000 24-03-09 14:07:22 9B0D08F1 A--W B 0 \n"
                          "big.bin               4          4 1.000 24-03-09 14:07:22 39DA1B3F A--W B 0 \n"
                          "big.bin               2          2 1.000 24-03-09 14:07:22 75581E13 A--W B 0 \n"
                          "other.txt             6          6 1.000 24-03-09 14:07:22 09607E6E A--W B 0 \n"
                          "------------ ---------- ---------- -----\n"
                          "     4 files         16         16 1.000\n");
    sfx::RunResult line = run(exe, {"--list"});
    EXPECT_EQ(line.exit_code, 0) << line.err;
    std::string first_line = line.out.substr(0, line.out.find('\n'));
    EXPECT_EQ(first_line.substr(0, 21), "-rw-r----- " + std::string("        10"));
    EXPECT_NE(first_line.find(" big.bin (3 parts)"), std::string::npos) << line.out;
    EXPECT_NE(line.out.find("\n2 entries, 16 bytes, 16 packed bytes\n"), std::string::npos) << line.out;
    // vadido-unpack lists as the GNU form does, and the JSON gives the parts.
    sfx::RunResult unpacked = run(VADIDO_UNPACK_PATH, {"--list", exe});
    EXPECT_EQ(unpacked.out, line.out);
    sfx::RunResult json = run(VADIDO_UNPACK_PATH, {"--list", "--json", exe});
    EXPECT_NE(json.out.find("\"size\": 10, \"packed_size\": 10, \"parts\": 3, "), std::string::npos) << json.out;
    EXPECT_NE(json.out.find("\"totals\": {\"entries\": 2, \"bytes\": 16, \"packed_bytes\": 16}"), std::string::npos)
        << json.out;
}

TEST(Parts, ABrokenRunLeavesTheOldFileWholeAndNothingBesideIt)
{
    for (const Broken& broken : broken_runs) {
        SCOPED_TRACE(broken.name);
        TempDir dir;
        std::string exe = make_sfx(dir, "parts", archive_of(broken.pieces));
        for (const std::vector<std::string>& command :
             {std::vector<std::string>{"-y", "-o"}, std::vector<std::string>{"--yes", "--no-space-check"}}) {
            SCOPED_TRACE(command[0]);
            put_old_file(dir);
            sfx::RunResult result = run(exe, command);
            EXPECT_EQ(result.exit_code, 1);
            EXPECT_NE((result.out + result.err).find(broken.end), std::string::npos) << result.out << result.err;
            EXPECT_EQ(sfx::read_file(dir / "big.bin"), "old contents");
            for (const std::string& name : names_in(dir.path()))
                EXPECT_TRUE(name == "big.bin" || name == "parts" || name == "other.txt") << name;
        }
        sfx::RunResult tested = run(exe, {"-t"});
        EXPECT_EQ(tested.exit_code, 1);
        EXPECT_NE(tested.out.find(broken.end), std::string::npos) << tested.out;
        // vadido-unpack's extraction ends the same way.
        put_old_file(dir);
        sfx::RunOptions in_dir;
        in_dir.cwd = dir.path();
        sfx::RunResult unpacked = run(VADIDO_UNPACK_PATH, {"-x", "-y", exe}, in_dir);
        EXPECT_EQ(unpacked.exit_code, 1);
        EXPECT_EQ(sfx::read_file(dir / "big.bin"), "old contents");
        for (const std::string& name : names_in(dir.path()))
            EXPECT_TRUE(name == "big.bin" || name == "parts" || name == "other.txt") << name;
    }
}

TEST(Parts, AnArchiveCutInsideAPartLeavesTheOldFileWhole)
{
    TempDir dir;
    std::vector<uint8_t> bytes = archive_of({part(1), part(2), part(3)});
    bytes.resize(bytes.size() - 5); // the end marker and a byte of the last part's data
    std::string exe = make_sfx(dir, "parts", bytes);
    put_old_file(dir);
    sfx::RunResult result = run(exe, {"-y", "-o"});
    EXPECT_EQ(result.exit_code, 1);
    EXPECT_NE(result.out.find("Can't read file!  Damaged file?"), std::string::npos) << result.out;
    EXPECT_EQ(sfx::read_file(dir / "big.bin"), "old contents");
    EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{"big.bin", "parts"}));
}

// ---------------------------------------------------------------------------
// The packer
// ---------------------------------------------------------------------------

// Parts of a small size for the test, the shipped size again behind it.
struct SmallParts {
    explicit SmallParts(uint64_t size) { packer::set_part_size_for_tests(size); }
    ~SmallParts() { packer::set_part_size_for_tests(0); }
};

TEST(Parts, ThePackerStoresALargeFileAsPartsThatExtractToTheSameBytes)
{
    const uint64_t size = 16 * 1024;
    SmallParts small(size);
    TempDir dir;
    // Three and a half parts: zeros, text and random bytes, so that each
    // part is stored or compressed on its own.
    std::string content = std::string(size, '\0') + pack_test::repeated("parts of a file\n", size) +
                          pack_test::random_bytes(size + size / 2, 5);
    std::filesystem::create_directories(dir / "in");
    sfx::write_file(dir / "in/big.bin", content);
    chmod((dir / "in/big.bin").c_str(), 0750);
    sfx::write_file(dir / "in/small.txt", "small\n");
    for (const char* method : {"0", "3"}) {
        SCOPED_TRACE(std::string("-m ") + method);
        std::string exe = dir / (std::string("m") + method + ".run");
        ASSERT_EQ(packer::run_packer({"-q", "-m", method, "--module", sfx::module_path(), "-C", dir / "in", exe,
                                      "big.bin", "small.txt"}),
                  0);
        sfx::RunResult line = run(exe, {"--list"});
        EXPECT_NE(line.out.find(" 57344 "), std::string::npos) << line.out;
        EXPECT_NE(line.out.find(" big.bin (4 parts)\n"), std::string::npos) << line.out;
        sfx::RunResult brief = run(exe, {"-l"});
        EXPECT_NE(brief.out.find("     5 files"), std::string::npos) << brief.out;
        sfx::RunResult info = run(VADIDO_UNPACK_PATH, {"--info", exe});
        EXPECT_NE(info.out.find("Archive needs: digest parts\n"), std::string::npos) << info.out;
        sfx::RunResult tested = run(exe, {"-t"});
        EXPECT_EQ(tested.exit_code, 0) << tested.out;
        std::string out = dir / (std::string("out") + method);
        std::filesystem::create_directories(out);
        sfx::write_file(out + "/big.bin", "old");
        sfx::RunOptions in_out;
        in_out.cwd = out;
        sfx::RunResult extracted = run(exe, {"-y", "-o"}, in_out);
        EXPECT_EQ(extracted.exit_code, 0) << extracted.out;
        EXPECT_TRUE(sfx::read_file(out + "/big.bin") == content);
        struct stat status;
        ASSERT_EQ(stat((out + "/big.bin").c_str(), &status), 0);
        EXPECT_EQ(status.st_mode & 0777, 0750u & ~static_cast<unsigned>(umask(umask(0))));
        std::string unpacked = dir / (std::string("unpacked") + method);
        EXPECT_EQ(run(VADIDO_UNPACK_PATH, {"-x", "-y", "-C", unpacked, exe}).exit_code, 0);
        EXPECT_TRUE(sfx::read_file(unpacked + "/big.bin") == content);
    }
    // Garbled with a password, each part from the password's start.
    sfx::write_file(dir / "password", "secret-words\n");
    std::string exe = dir / "garbled.run";
    ASSERT_EQ(packer::run_packer({"-q", "--password-file", dir / "password", "--module", sfx::module_path(), "-C",
                                  dir / "in", exe, "big.bin"}),
              0);
    sfx::RunOptions in_dir;
    in_dir.cwd = dir.path();
    sfx::RunResult garbled = run(exe, {"--yes", "--password-file", dir / "password", "--target", "garbled"}, in_dir);
    EXPECT_EQ(garbled.exit_code, 0) << garbled.out << garbled.err;
    EXPECT_TRUE(sfx::read_file(dir / "garbled/big.bin") == content);
}

// An installer whose tree holds a file stored as parts runs its setup
// command: the file stands at its place once, however many parts it took.
TEST(Parts, AnInstallerWithAFileStoredAsPartsRunsItsSetupCommand)
{
    const uint64_t size = 8 * 1024;
    SmallParts small(size);
    TempDir dir;
    std::filesystem::create_directories(dir / "in/app");
    sfx::write_file(dir / "in/app/big.bin", pack_test::random_bytes(3 * size + 100, 7));
    sfx::write_file(dir / "in/app/setup.sh", "#!/bin/sh\necho installed > ran.marker\n");
    chmod((dir / "in/app/setup.sh").c_str(), 0755);
    std::string exe = dir / "setup.run";
    ASSERT_EQ(packer::run_packer({"-q", "--run", "./app/setup.sh", "--module", sfx::module_path(), "-C", dir / "in",
                                  exe, "app"}),
              0);
    sfx::RunOptions in_dir;
    in_dir.cwd = dir.path();
    for (const char* yes : {"-y", "--yes"}) {
        SCOPED_TRACE(yes);
        std::filesystem::remove_all(dir / "app");
        std::filesystem::remove(dir / "ran.marker");
        sfx::RunResult result = run(exe, {yes}, in_dir);
        EXPECT_EQ(result.exit_code, 0) << result.out << result.err;
        EXPECT_EQ(result.err.find("Setup command not run"), std::string::npos) << result.err;
        EXPECT_EQ(sfx::read_file(dir / "ran.marker"), "installed\n");
    }
}

} // namespace

namespace {

// ---------------------------------------------------------------------------
// Archives past 4 GiB
// ---------------------------------------------------------------------------

// Writes `bytes` at `offset` of the open file.
void put_at(int file, const std::vector<uint8_t>& bytes, uint64_t offset)
{
    ASSERT_EQ(pwrite(file, bytes.data(), bytes.size(), static_cast<off_t>(offset)),
              static_cast<ssize_t>(bytes.size()));
}

TEST(Parts, AnArchivePastFourGigabytesIsListedAndReadBehindIt)
{
    // Three stored entries of 2^31 - 1 zeros, written as holes (never
    // read: they are passed over), then small.txt more than 4 GiB into the
    // file, which every module, the 32-bit ones too, must find and extract.
    const uint64_t big = max_entry_size;
    TempDir dir;
    std::string exe = dir / "far";
    std::string module = sfx::read_file(sfx::module_path());
    int file = open(exe.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0755);
    ASSERT_GE(file, 0);
    put_at(file, bytes_of(module), 0);
    uint64_t at = module.size();
    for (int i = 0; i < 3; i++) {
        writer::ArchiveWriter piece;
        if (i == 0)
            piece.main_header(sfx::main_header(comment, archive_date));
        writer::Header header = file_header("zeros" + std::to_string(i) + ".bin", archive_date);
        header.compressed_size = static_cast<uint32_t>(big);
        header.original_size = static_cast<uint32_t>(big);
        header.file_crc = 0;
        piece.entry(header, {});
        put_at(file, piece.bytes(), at);
        at += piece.bytes().size() + big;
    }
    ASSERT_GT(at, uint64_t{1} << 32);
    writer::ArchiveWriter last;
    last.stored_entry(file_header("small.txt", archive_date), bytes_of("far away\n"));
    last.end();
    put_at(file, last.bytes(), at);
    close(file);

    sfx::RunResult listed = run(exe, {"-l"});
    EXPECT_EQ(listed.exit_code, 0) << listed.out;
    EXPECT_NE(listed.out.find("small.txt             9          9 1.000"), std::string::npos) << listed.out;
    EXPECT_NE(listed.out.find("     4 files 6442450950 6442450950 1.000\n"), std::string::npos) << listed.out;
    sfx::RunResult tested = run(exe, {"-t", "small.txt"});
    EXPECT_EQ(tested.exit_code, 0) << tested.out;
    EXPECT_NE(tested.out.find("Testing small.txt\n"), std::string::npos) << tested.out;
    sfx::RunResult extracted = run(exe, {"-y", "small.txt"});
    EXPECT_EQ(extracted.exit_code, 0) << extracted.out;
    EXPECT_EQ(sfx::read_file(dir / "small.txt"), "far away\n");
    EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{"far", "small.txt"}));
    sfx::RunResult line = run(exe, {"--list"});
    EXPECT_NE(line.out.find("4 entries, 6442450950 bytes, 6442450950 packed bytes\n"), std::string::npos)
        << line.out << line.err;
    sfx::RunResult unpacked = run(VADIDO_UNPACK_PATH, {"--list", exe});
    EXPECT_EQ(unpacked.out, line.out);
}

} // namespace
