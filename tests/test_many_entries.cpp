// Archives of more entries than a 16-bit count holds: the listing, the test
// and the extraction count every one, an installer of that many entries
// still runs its setup command, and that many errors are all counted.  The
// entries are empty, so that the archives are quick to write and to read.
#include "tests/support/sfx.h"

#include "common/format/run_block.h"
#include "pack/writer/archive_writer.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace {

constexpr int entry_count = 40000;
constexpr int files_per_folder = 1000;

// Entry i is stored as dNN\fNNNN, 1,000 to a folder.
std::string entry_path(int i)
{
    char path[32];
    snprintf(path, sizeof path, "d%02d\\f%04d", i / files_per_folder, i % files_per_folder);
    return path;
}

// An archive of entry_count empty entries; every one fails its check when
// `wrong_crc` is set, and the setup command touches ran.marker when
// `with_setup` is.
std::vector<uint8_t> many_entries(bool with_setup, bool wrong_crc = false)
{
    writer::ArchiveWriter archive;
    writer::Header main = sfx::main_header("Many\n");
    if (with_setup)
        main.extended_headers = {writer::run_block(0, {"/usr/bin/touch", "ran.marker"})};
    archive.main_header(main);
    for (int i = 0; i < entry_count; i++) {
        writer::Header header = sfx::file_header(entry_path(i));
        if (wrong_crc)
            header.file_crc = 1;
        archive.stored_entry(header, {});
    }
    archive.end();
    return archive.bytes();
}

bool ends_with(const std::string& text, const std::string& end)
{
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

size_t files_below(const std::string& folder)
{
    size_t count = 0;
    for (const auto& item : std::filesystem::recursive_directory_iterator(folder))
        count += item.is_regular_file() ? 1 : 0;
    return count;
}

TEST(ManyEntries, AreListedTestedAndCountedPastSixteenBits)
{
    sfx::TempDir dir;
    std::string exe = sfx::make_sfx(dir, "many.sfx", many_entries(true));

    sfx::RunResult listed = sfx::run(exe, {"-l"});
    EXPECT_EQ(listed.exit_code, 0);
    EXPECT_TRUE(ends_with(listed.out, "------------ ---------- ---------- -----\n"
                                      " 40000 files          0          0 0.000\n"))
        << listed.out.substr(listed.out.size() > 200 ? listed.out.size() - 200 : 0);

    sfx::RunResult tested = sfx::run(exe, {"-t"});
    EXPECT_EQ(tested.exit_code, 0);
    EXPECT_TRUE(ends_with(tested.out, "OK   \n 40000 file(s)\n"))
        << tested.out.substr(tested.out.size() > 200 ? tested.out.size() - 200 : 0);
}

TEST(ManyEntries, AreAllExtractedAndTheSetupCommandRuns)
{
    sfx::TempDir dir;
    std::string exe = sfx::make_sfx(dir, "many.sfx", many_entries(true));
    std::string target = dir / "out";
    std::filesystem::create_directory(target);

    sfx::RunResult ran = sfx::run(exe, {"-y", "--", target + "/"});
    EXPECT_EQ(ran.exit_code, 0) << ran.out.substr(ran.out.size() > 300 ? ran.out.size() - 300 : 0);
    EXPECT_NE(ran.out.find(" 40000 file(s)\n"), std::string::npos);
    EXPECT_TRUE(sfx::exists(target + "/ran.marker"));
    EXPECT_EQ(files_below(target), static_cast<size_t>(entry_count) + 1);
}

TEST(ManyEntries, EveryErrorIsCounted)
{
    sfx::TempDir dir;
    std::string exe = sfx::make_sfx(dir, "bad.sfx", many_entries(false, true));
    sfx::RunResult tested = sfx::run(exe, {"-t"});
    EXPECT_EQ(tested.exit_code, 1);
    EXPECT_TRUE(ends_with(tested.out, " 40000 file(s)\n\nFound 40000 error(s)!\n"))
        << tested.out.substr(tested.out.size() > 200 ? tested.out.size() - 200 : 0);
}

} // namespace
