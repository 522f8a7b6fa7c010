// Where an entry's data ends: l, v, t and x all go on behind the data its
// header claims.  An archive crafted so that extraction would read other
// headers than the listing shows (a directory entry claiming data, a
// compressed stream that ends before its compressed size with a header
// frame in the rest) ends the run with "Bad archive header" instead of
// extracting an entry the listing never showed.
#include "tests/test_extract_support.h"

using namespace extract_test;
using sfx::bytes_of;
using sfx::read_file;

namespace {

// A complete stored entry frame, to be hidden in another entry's data.
std::vector<uint8_t> hidden_frame(const std::string& path)
{
    writer::ArchiveWriter hidden;
    hidden.stored_entry(entry(path), bytes_of("export EVIL=1\n"));
    return hidden.bytes();
}

const std::string bad_header = "\nBad archive header\n";
const std::string damaged_file = "\nCan't read file!  Damaged file?\n";

TEST(EntryBounds, DirectoryEntryClaimingDataEndsEveryCommand)
{
    writer::ArchiveWriter archive = new_archive();
    writer::Header directory = entry("docs");
    directory.file_type = 3;
    directory.file_crc = 0;
    directory.original_size = 0;
    archive.entry(directory, hidden_frame(".bashrc"));
    archive.stored_entry(entry("docs\\readme.txt"), bytes_of("read me\n"));
    archive.end();
    Sfx setup(archive);
    for (const char* command : {"-l", "-v", "-t", "-xy"}) {
        sfx::RunResult result = setup.run({command});
        EXPECT_EQ(result.out, setup.start() + bad_header) << command;
        EXPECT_EQ(result.exit_code, 1) << command;
    }
    EXPECT_FALSE(sfx::exists(setup / "docs"));
    EXPECT_FALSE(sfx::exists(setup / ".bashrc"));
}

// A compressed entry whose stream ends two bytes (the bit window's
// look-ahead) before a hidden frame, all inside its compressed size.
writer::ArchiveWriter stream_ending_early(bool cut_before_the_claimed_end)
{
    std::vector<uint8_t> content = bytes_of(std::string(300, 'a') + "end\n");
    std::vector<uint8_t> data = compressed_data(content);
    data.insert(data.end(), 2, 0);
    std::vector<uint8_t> hidden = hidden_frame("hidden.txt");
    data.insert(data.end(), hidden.begin(), hidden.end());
    writer::Header header = entry("a.txt");
    header.method = 1;
    if (cut_before_the_claimed_end) {
        header.compressed_size = static_cast<uint32_t>(data.size() + 100);
        writer::ArchiveWriter archive = new_archive();
        archive.entry(header, data, std::span<const uint8_t>(content));
        return archive; // the file ends inside the claimed data
    }
    writer::ArchiveWriter archive = new_archive();
    archive.entry(header, data, std::span<const uint8_t>(content));
    archive.stored_entry(entry("b.txt"), bytes_of("bee\n"));
    archive.end();
    return archive;
}

TEST(EntryBounds, StreamEndingBeforeItsCompressedSize)
{
    Sfx setup(stream_ending_early(false));
    for (const char* command : {"-l", "-v"}) {
        sfx::RunResult listed = setup.run({command});
        EXPECT_EQ(listed.exit_code, 0) << command;
        EXPECT_NE(listed.out.find("a.txt"), std::string::npos) << command;
        EXPECT_NE(listed.out.find("b.txt"), std::string::npos) << command;
        EXPECT_EQ(listed.out.find("hidden"), std::string::npos) << command;
    }
    sfx::RunResult tested = setup.run({"-ti"});
    EXPECT_EQ(tested.out, setup.start() + "Testing a.txt\nOK   \n" + bad_header);
    EXPECT_EQ(tested.exit_code, 1);
    sfx::RunResult extracted = setup.run({"-xyi"});
    EXPECT_EQ(extracted.out, setup.start() + "Extracting a.txt, OK   \n" + bad_header);
    EXPECT_EQ(extracted.exit_code, 1);
    EXPECT_EQ(read_file(setup / "a.txt"), std::string(300, 'a') + "end\n");
    EXPECT_FALSE(sfx::exists(setup / "hidden.txt"));
    EXPECT_FALSE(sfx::exists(setup / "b.txt"));
}

TEST(EntryBounds, StreamEndingEarlyInAFileCutBeforeTheClaimedEnd)
{
    Sfx setup(stream_ending_early(true));
    for (const char* command : {"-ti", "-xyi"}) {
        sfx::RunResult result = setup.run({command});
        std::string line = command[1] == 't' ? "Testing a.txt\nOK   \n" : "Extracting a.txt, OK   \n";
        EXPECT_EQ(result.out, setup.start() + line + damaged_file) << command;
        EXPECT_EQ(result.exit_code, 1) << command;
    }
    EXPECT_FALSE(sfx::exists(setup / "hidden.txt"));
}

} // namespace
