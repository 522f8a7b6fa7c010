// Entry sizes of 2 GiB or more: a file header whose compressed or original
// size is 2^31 or more (its CRC right) ends every command of the module, in
// the classic and the GNU-style form, with "Bad archive header", writes no
// file for it and never shows its size, as a negative number or at all.
#include "common/format/archive_format.h"
#include "tests/support/sfx.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cctype>

using sfx::archive_start;
using sfx::bytes_of;
using sfx::file_header;
using sfx::make_sfx;
using sfx::run;
using sfx::TempDir;

namespace {

const uint32_t archive_date = pack_date_time(2024, 3, 9, 14, 7, 22);
const char comment[] = "Sizes fixture\n";

struct BadSize {
    const char* name;
    bool original;  // the original size, else the compressed one
    uint32_t value;
};

const BadSize bad_sizes[] = {
    {"original 2^31", true, 0x80000000u},
    {"original 2^32 - 1", true, 0xFFFFFFFFu},
    {"compressed 2^31", false, 0x80000000u},
    {"compressed 2^32 - 1", false, 0xFFFFFFFFu},
};

// A.TXT, then BIG.BIN with the bad size (three bytes of data), then C.TXT.
writer::ArchiveWriter archive_with(const BadSize& bad)
{
    writer::ArchiveWriter archive;
    archive.main_header(sfx::main_header(comment, archive_date));
    archive.stored_entry(file_header("A.TXT", archive_date), bytes_of("abc"));
    writer::Header big = file_header("BIG.BIN", archive_date);
    if (bad.original)
        big.original_size = bad.value;
    else
        big.compressed_size = bad.value;
    archive.entry(big, bytes_of("xyz"));
    archive.stored_entry(file_header("C.TXT", archive_date), bytes_of("cde"));
    archive.end();
    return archive;
}

// The bad size shown in any form: either number, or a '-' right before a
// digit and not behind a letter or digit (as in a date or "CRC-32").
bool shows_the_size(const std::string& text)
{
    for (const char* number : {"2147483648", "4294967295"})
        if (text.find(number) != std::string::npos)
            return true;
    for (size_t i = 0; i + 1 < text.size(); i++)
        if (text[i] == '-' && isdigit(static_cast<unsigned char>(text[i + 1])) &&
            (i == 0 || !isalnum(static_cast<unsigned char>(text[i - 1]))))
            return true;
    return false;
}

struct Command {
    std::vector<std::string> arguments;
    std::string input;    // answers on standard input
    bool classic;         // the run starts with the banner and the archive's lines
    std::string out;      // exact standard output behind them
    std::string err;      // exact standard error
};

// "-rw-r--r--" for a new file under the current umask.
std::string file_mode()
{
    mode_t mask = umask(0);
    umask(mask);
    std::string text = "----------";
    for (int i = 0; i < 9; i++)
        if ((0666 & ~mask) & (0400u >> i))
            text[1 + i] = "rwx"[i % 3];
    return text;
}

const char progress[] = "   0%\b\b\b\b\b 100%\b\b\b\b\b 100%\b\b\b\b\b";
const char bad_header_end[] = "\nBad archive header\n";
const char brief_head[] =
    "Filename       Original Compressed Ratio DateTime modified CRC-32   Attr TPMG\n"
    "------------ ---------- ---------- ----- ----------------- -------- ---- ----\n";
const char verbose_head[] =
    "Pathname/Comment\n"
    "Rev Host OS    Original Compressed Ratio DateTime modified CRC-32   Attr TPMG\n"
    "------------ ---------- ---------- ----- ----------------- -------- ---- ----\n";
const char a_record[] = "         3          3 1.000 24-03-09 14:07:22 352441C2 A--W B 0 \n";

TEST(EntrySizes, TwoGigabytesOrMoreEndEveryCommandAsABadHeader)
{
    // The entry before is listed, tested or extracted as ever; the run ends
    // at the bad header, so that the entry behind it is never reached.
    const std::string extracted = std::string("Continue extraction? Extracting A.TXT, ") + progress + "OK   \n";
    const Command commands[] = {
        {{"-l"}, "", true, brief_head + std::string("A.TXT        ") + a_record + bad_header_end, ""},
        {{"-v"}, "", true, verbose_head + std::string("A.TXT       \n11  MS-DOS   ") + a_record + bad_header_end, ""},
        {{"-t"}, "", true, std::string("Testing A.TXT\n") + progress + "OK   \n" + bad_header_end, ""},
        {{"-x"}, "y\n", true, extracted + bad_header_end, ""},
        {{"-e"}, "y\n", true, extracted + bad_header_end, ""},
        {{"--list"}, "", false, file_mode() + "          3 2024-03-09 14:07 A.TXT\n", "sizes: Bad archive header\n"},
        {{"--test", "--yes"}, "", true, "Testing A.TXT\nOK   \n", "sizes: Bad archive header\n"},
        // The GNU form's extraction first sizes every selected entry
        // against the room on the target, so it meets the bad header
        // before anything is written.
        {{"--yes", "--target", "T"}, "", true, "", "sizes: Bad archive header\n"},
    };
    for (const BadSize& bad : bad_sizes) {
        for (const Command& command : commands) {
            SCOPED_TRACE(std::string(bad.name) + ", " + command.arguments[0]);
            TempDir dir;
            std::string exe = make_sfx(dir, "sizes", archive_with(bad));
            sfx::RunResult result = run(exe, command.arguments, sfx::answering(command.input));
            std::string start = command.classic ? archive_start(exe, archive_date) + comment : "";
            EXPECT_EQ(result.out, start + command.out);
            EXPECT_EQ(result.err, command.err);
            EXPECT_EQ(result.exit_code, 1);
            std::string shown = result.out.substr(start.size()) + result.err; // not the folder's name
            EXPECT_FALSE(shows_the_size(shown)) << shown;
            EXPECT_FALSE(sfx::exists(dir / "BIG.BIN") || sfx::exists(dir / "T/BIG.BIN"));
            EXPECT_FALSE(sfx::exists(dir / "C.TXT") || sfx::exists(dir / "T/C.TXT"));
        }
    }
}

TEST(EntrySizes, TheLargestSizeIsReadAsItIs)
{
    // 2^31 - 1 bytes claimed and three there: the listing shows the size,
    // the test meets the end of the file.
    TempDir dir;
    writer::ArchiveWriter archive;
    archive.main_header(sfx::main_header(comment, archive_date));
    writer::Header big = file_header("BIG.BIN", archive_date);
    big.original_size = max_entry_size;
    big.compressed_size = max_entry_size;
    archive.entry(big, bytes_of("xyz"));
    archive.end();
    std::string exe = make_sfx(dir, "largest", archive);
    sfx::RunResult listed = run(exe, {"-l"});
    EXPECT_NE(listed.out.find("BIG.BIN      2147483647 2147483647 1.000 "), std::string::npos) << listed.out;
    sfx::RunResult tested = run(exe, {"-t"});
    EXPECT_EQ(tested.out.substr(tested.out.size() - 33), "\nCan't read file!  Damaged file?\n");
    EXPECT_EQ(tested.exit_code, 1);
}

} // namespace
