// The output target rules end to end: what happens to an existing file under
// each switch and answer, making the folders of a new one, and the date-time
// and mode bits an extracted file or folder gets.  Every test makes a
// self-extractor (sfx::make_sfx, through Sfx) and runs it.
#include "tests/test_extract_support.h"

#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>

using namespace extract_test;
using sfx::bytes_of;
using sfx::read_file;

namespace {

// Gives a file or folder a modification time.
void set_modified(const std::string& path, time_t when)
{
    // Access and modification time are both set, on a whole second. A failing ASSERT_EQ leaves
    // only this helper: the test that called it is marked as failed but runs on.
    struct timespec times[2] = {{when, 0}, {when, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0) << path;
}

// A day is far more than the two-second step of the packed date-times, so rounding cannot turn an
// older or newer file into one of the same date.
const time_t one_day = 24 * 60 * 60;

// ---------------------------------------------------------------------------
// The overwrite decision
// ---------------------------------------------------------------------------

enum class Existing { none, older, same, newer, folder };

struct OverwriteCase {
    const char* name;      // what the case shows
    Existing existing;     // what stands at A.TXT before the run
    const char* switches;  // added to -xwi
    const char* answers;   // standard input
    // Compared character by character. A question is followed directly by the next message because
    // the answer comes from standard input and is not echoed in the captured output.
    const char* printed;   // between the archive lines and the totals
    // Also decides the expected total, one file or none, and whether A.TXT must hold the new or
    // the old contents afterwards.
    bool written;          // the entry replaced or created A.TXT
    int exit_code;
};

const char extracted[] = "Extracting A.TXT, OK   \n";

// The wording depends on the dates: an older file "exists", one of the same or a later date "is
// same or newer". In "noy" the n wins although o and y are there too. In "fc" the c lifts the date
// check, so a newer file leads to a question instead of a skip, but f still refuses to create a
// file that is not there.
const OverwriteCase overwrite_cases[] = {
    {"new file", Existing::none, "", "", "Extracting A.TXT, OK   \n", true, 0},
    {"freshen skips a new file", Existing::none, "f",
     "", "A.TXT        does not exist, Skipped A.TXT\n", false, 0},
    {"freshen skips it without date check too", Existing::none, "fc",
     "", "A.TXT        does not exist, Skipped A.TXT\n", false, 0},
    {"update writes a new file", Existing::none, "u", "", extracted, true, 0},
    {"only new files", Existing::older, "n", "", "A.TXT        exists, Skipped A.TXT\n", false, 0},
    {"only new files wins over overwrite", Existing::older, "noy",
     "", "A.TXT        exists, Skipped A.TXT\n", false, 0},
    {"update with the same date", Existing::same, "u",
     "", "A.TXT        is same or newer, Skipped A.TXT\n", false, 0},
    {"freshen with a newer file", Existing::newer, "f",
     "", "A.TXT        is same or newer, Skipped A.TXT\n", false, 0},
    {"update with an older file asks", Existing::older, "u",
     "y\n", "A.TXT        exists, Overwrite? Extracting A.TXT, OK   \n", true, 0},
    {"update with overwrite does not ask", Existing::older, "uo", "", extracted, true, 0},
    {"no date check: freshen asks about a newer file", Existing::newer, "fc",
     "y\n", "A.TXT        is same or newer, Overwrite? Extracting A.TXT, OK   \n", true, 0},
    {"newer file, answer No", Existing::newer, "",
     "n\n", "A.TXT        is same or newer, Overwrite? Skipped A.TXT\n", false, 0},
    {"same date, answer Yes", Existing::same, "",
     "yes\n", "A.TXT        is same or newer, Overwrite? Extracting A.TXT, OK   \n", true, 0},
    {"assume yes", Existing::newer, "y", "", extracted, true, 0},
    {"overwrite", Existing::newer, "o", "", extracted, true, 0},
    {"a folder of that name counts as an older file", Existing::folder, "",
     "n\n", "A.TXT        exists, Overwrite? Skipped A.TXT\n", false, 0},
};

TEST(OutputRules, OverwriteDecisionTable)
{
    // Each case builds its own self-extractor and target, so a file written by one row cannot
    // change the decision in the next.
    for (const OverwriteCase& c : overwrite_cases) {
        SCOPED_TRACE(c.name);
        Sfx setup(one_stored(entry("A.TXT"), "new"));
        std::string target = setup / "A.TXT";
        time_t entry_time = local_time(entry_date);
        // No date is given to the folder; the row expects the wording of an older file whatever
        // the folder's own date is.
        if (c.existing == Existing::folder) {
            std::filesystem::create_directory(target);
        } else if (c.existing != Existing::none) {
            sfx::write_file(target, "old");
            // With "older" the file is dated 86400 seconds before the entry, with "newer" 86400
            // seconds after it, and with "same" exactly on it, the border case that must count as
            // "same or newer".
            time_t offset = c.existing == Existing::older ? -one_day
                          : c.existing == Existing::newer ? one_day : 0;
            set_modified(target, entry_time + offset);
        }
        sfx::RunResult result = setup.run({std::string("-xwi") + c.switches}, c.answers);
        // The whole output is compared, so an extra question or message fails the case as well as
        // a missing one.
        EXPECT_EQ(result.out, setup.start() + c.printed + files_line(c.written ? 1 : 0));
        EXPECT_EQ(result.exit_code, c.exit_code);
        // A refused entry must leave things as they were: no file where there was none, and the
        // old contents where there was one. The folder case has no contents to compare, so its
        // output and exit code decide.
        if (c.written) {
            EXPECT_EQ(read_file(target), "new");
        } else if (c.existing == Existing::none) {
            EXPECT_FALSE(sfx::exists(target));
        } else if (c.existing != Existing::folder) {
            EXPECT_EQ(read_file(target), "old");
        }
    }
}

TEST(OutputRules, QuitToOverwriteEndsTheRunAndKeepsTheFile)
{
    writer::ArchiveWriter archive = new_archive();
    archive.stored_entry(entry("A.TXT"), bytes_of("new"));
    archive.stored_entry(entry("B.TXT"), bytes_of("never reached"));
    archive.end();
    Sfx setup(archive);
    // The file gets the present time, not a set one, which is why the question below says "is same
    // or newer".
    sfx::write_file(setup / "A.TXT", "old");
    sfx::RunResult result = setup.run({"-xwi"}, "q\n");
    // The output stops right after the question: quitting prints neither a "Skipped" line nor the
    // totals, unlike the answer No, which skips one entry and goes on with exit code 0.
    EXPECT_EQ(result.out, setup.start() + "A.TXT        is same or newer, Overwrite? ");
    EXPECT_EQ(result.exit_code, 1);
    EXPECT_EQ(read_file(setup / "A.TXT"), "old");
    EXPECT_FALSE(sfx::exists(setup / "B.TXT"));
}

// ---------------------------------------------------------------------------
// Making folders
// ---------------------------------------------------------------------------

TEST(OutputRules, MissingFoldersAreMadeAfterOneQuestion)
{
    // The entry's path is stored with backslashes and must come out with slashes, both in the
    // messages and on disk. The single "y" has to do for NEW and NEW/SUB together.
    Sfx yes(one_stored(entry("NEW\\SUB\\A.TXT"), "deep"));
    sfx::RunResult result = yes.run({"-xwi"}, "y\n");
    EXPECT_EQ(result.out, yes.start() + "NEW/SUB/A.TXT, Create this directory? "
                                        "Extracting NEW/SUB/A.TXT, OK   \n" + files_line(1));
    EXPECT_EQ(read_file(yes / "NEW/SUB/A.TXT"), "deep");
    EXPECT_EQ(mode_bits(yes / "NEW"), new_dir_mode());
    EXPECT_EQ(mode_bits(yes / "NEW/SUB"), new_dir_mode());

    // The question comes at the first missing folder, here the second.
    Sfx partly(one_stored(entry("NEW\\SUB\\A.TXT"), "deep"));
    std::filesystem::create_directory(partly / "NEW");
    result = partly.run({"-xwi"}, "y\n");
    // The question names the full path of the file, not the folder that is missing, so its text is
    // the same as when both folders were missing.
    EXPECT_EQ(result.out, partly.start() + "NEW/SUB/A.TXT, Create this directory? "
                                           "Extracting NEW/SUB/A.TXT, OK   \n" + files_line(1));

    // Refusing the folder is an error, while refusing to overwrite a file is not: the file cannot
    // be opened, the entry is skipped, the totals count one error and the exit code is 1. NEW must
    // not be left behind.
    Sfx no(one_stored(entry("NEW\\SUB\\A.TXT"), "deep"));
    result = no.run({"-xwi"}, "n\n");
    EXPECT_EQ(result.out, no.start() + "NEW/SUB/A.TXT, Create this directory? "
                                       "Can't open NEW/SUB/A.TXT\nSkipped NEW/SUB/A.TXT\n" +
                              files_line(0) + errors_line(1));
    EXPECT_EQ(result.exit_code, 1);
    EXPECT_FALSE(sfx::exists(no / "NEW"));

    // Either switch is enough to suppress the question: m on its own, or y, here without the w of
    // the other runs.
    for (const char* switches : {"-xwim", "-xiy"}) {
        Sfx without_question(one_stored(entry("NEW\\SUB\\A.TXT"), "deep"));
        result = without_question.run({switches});
        EXPECT_EQ(result.out, without_question.start() + "Extracting NEW/SUB/A.TXT, OK   \n" +
                                  files_line(1)) << switches;
        EXPECT_EQ(read_file(without_question / "NEW/SUB/A.TXT"), "deep");
    }
}

TEST(OutputRules, FolderThatCannotBeMade)
{
    // The two failures come first and C.TXT last, to show that the run carries on after a folder
    // that cannot be made and still extracts what follows.
    writer::ArchiveWriter archive = new_archive();
    archive.stored_entry(entry("PLAIN\\A.TXT"), bytes_of("a"));            // PLAIN is a file
    // File systems on Linux commonly allow 255 bytes in one name, so 300 fail when the folder is
    // made and not when the path is parsed.
    const std::string long_name(300, 'n');                                 // too long a name
    archive.stored_entry(entry(long_name + "\\B.TXT"), bytes_of("b"));
    archive.stored_entry(entry("C.TXT"), bytes_of("c"));
    archive.end();
    Sfx setup(archive);
    sfx::write_file(setup / "PLAIN", "a file");
    sfx::RunResult result = setup.run({"-xwim"});
    std::string long_path = long_name + "/B.TXT";
    // The two failures are worded differently: where a plain file is in the way the message gives
    // the whole path, and for the long name it gives only the folder. Each failed entry adds one
    // error, hence one file and two errors in the totals.
    EXPECT_EQ(result.out, setup.start() +
                              "Can't make directory PLAIN/A.TXT\n"
                              "Can't open PLAIN/A.TXT\nSkipped PLAIN/A.TXT\n"
                              "Can't make directory " + long_name + "\n"
                              "Can't open " + long_path + "\nSkipped " + long_path + "\n"
                              "Extracting C.TXT, OK   \n" + files_line(1) + errors_line(2));
    EXPECT_EQ(result.exit_code, 1);
    EXPECT_EQ(read_file(setup / "PLAIN"), "a file");
}

TEST(OutputRules, DirectoryEntryMakesItsOwnFolder)
{
    writer::ArchiveWriter archive = new_archive();
    writer::Header directory = entry("DATA\\LOGS");
    // Type 3 marks a folder entry. It carries no data, yet it counts as one file in the totals.
    directory.file_type = 3;
    directory.file_attributes = 0x11; // read-only is not applied to a folder
    archive.entry(directory, {});
    archive.end();
    Sfx setup(archive);
    sfx::RunResult result = setup.run({"-xwim"});
    EXPECT_EQ(result.out, setup.start() + "Extracting DATA/LOGS, OK   \n" + files_line(1));
    EXPECT_TRUE(is_directory(setup / "DATA/LOGS"));
    // Had bit 0x01 of the attributes been applied, the write bits would be missing here.
    EXPECT_EQ(mode_bits(setup / "DATA/LOGS"), new_dir_mode());
}

TEST(OutputRules, AbsoluteTargetDirectory)
{
    Sfx setup(one_stored(entry("SUB\\A.TXT"), "abs"));
    // The folder "out" does not exist yet, so m has to cover it as well as SUB. The message then
    // gives the entry's own path first and the full target after "to".
    std::string target = setup / "out/";
    sfx::RunResult result = setup.run({"-xwim", target});
    EXPECT_EQ(result.out, setup.start() + "Extracting SUB/A.TXT    to " + target + "SUB/A.TXT, OK   \n" +
                              files_line(1));
    EXPECT_EQ(read_file(target + "SUB/A.TXT"), "abs");
}

// ---------------------------------------------------------------------------
// Date-times and attributes
// ---------------------------------------------------------------------------

struct StampCase {
    const char* path;
    uint8_t host;
    uint16_t attributes;
    uint32_t date_time;
    bool read_only;   // every write bit removed
    bool dated;       // the entry's date-time applied
};

// A valid date at the edge: 29 February exists in 2024, and 58 is the last even second of a
// minute.
const uint32_t leap_day = pack_date_time(2024, 2, 29, 23, 59, 58);

// Masking with 0x27 turns 0x31 into 0x21, which still has the read-only bit 0x01; 0x26 lacks that
// bit, so the file stays writable. The last four rows hold impossible dates: 29 February 2021 is
// one because 2021 is no leap year. Seconds are packed in steps of two in the lowest five bits, so
// OR-ing in 30 makes 60 seconds.
const StampCase stamp_cases[] = {
    {"PLAIN.TXT", 0, 0x20, entry_date, false, true},
    {"READONLY.TXT", 0, 0x21, entry_date, true, true},
    {"DIRBIT.TXT", 0, 0x31, leap_day, true, true},   // only the bits 0x27 count
    {"HIDDEN.TXT", 0, 0x26, entry_date, false, true}, // no counterpart here
    {"FOREIGN.TXT", other_host, 0x01, entry_date, false, true}, // other hosts' bits are not used
    {"MONTH13.TXT", 0, 0x20, pack_date_time(2021, 13, 1, 0, 0, 0), false, false},
    {"FEB30.TXT", 0, 0x20, pack_date_time(2021, 2, 29, 0, 0, 0), false, false},
    {"HOUR24.TXT", 0, 0x20, pack_date_time(2021, 6, 1, 24, 0, 0), false, false},
    {"SECONDS.TXT", 0, 0x20, pack_date_time(2021, 6, 1, 0, 0, 0) | 30, false, false},
};

TEST(OutputRules, ExtractedFilesGetTheirDateTimeAndAttributes)
{
    writer::ArchiveWriter archive = new_archive();
    for (const StampCase& c : stamp_cases) {
        writer::Header header = sfx::file_header(c.path, c.date_time);
        header.host_os = c.host;
        header.file_attributes = c.attributes;
        // Each file contains its own path, so contents written under the wrong name would be
        // noticed.
        archive.stored_entry(header, bytes_of(c.path));
    }
    archive.end();
    Sfx setup(archive);
    time_t before = time(nullptr);
    sfx::RunResult result = setup.run({"-xwi"});
    // An impossible date in an entry is no error: the file is extracted and the exit code stays 0.
    EXPECT_EQ(result.exit_code, 0) << result.out;
    for (const StampCase& c : stamp_cases) {
        SCOPED_TRACE(c.path);
        std::string path = setup / c.path;
        EXPECT_EQ(read_file(path), c.path);
        // Only write bits are taken away, for owner, group and others: 0644 would become 0444.
        mode_t expected = new_file_mode() & ~(c.read_only ? 0222 : 0);
        EXPECT_EQ(mode_bits(path), expected);
        if (c.dated) {
            EXPECT_EQ(modified(path), local_time(c.date_time));
        } else {
            // Nothing exact can be expected here, only that the time is not before the run. The
            // one second of slack allows for a file time slightly behind the clock read above.
            EXPECT_GE(modified(path), before - 1); // keeps its write time
        }
    }
}

} // namespace
