// The module's interface for the programs that run it in their own process
// (src/api/module_api.h), called as vadido-unpack calls it: the hooks are
// told the main header, each file header in order (the parts of a file as
// later parts), a listed link's target and the end, once each and in that
// order; the outcome says how far the run came; a failure comes back as an
// exit code and leaves this process running; extraction writes under the
// target folder.
#include "api/module_api.h"

#include "common/format/unix_block.h"
#include "tests/support/sfx.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

using sfx::bytes_of;
using sfx::TempDir;

namespace {

// A main header with a comment and a setup command, a folder, a file, a
// link to it, and a file of two parts.
writer::ArchiveWriter sample_archive()
{
    writer::ArchiveWriter archive;
    writer::Header main = sfx::main_header("Hello\n", 0);
    main.extended_headers.push_back(writer::run_block(0, {"setup.sh", "--now"}));
    archive.main_header(main);
    writer::Header folder = sfx::file_header("docs");
    folder.file_type = 3;
    folder.file_attributes = 0x10;
    archive.stored_entry(folder, {});
    archive.stored_entry(sfx::file_header("docs\\a.txt"), bytes_of("alpha\n"));
    writer::Header link = sfx::file_header("docs\\l");
    link.extended_headers.push_back(writer::unix_block(unix_kind_link, 0777, 1700000000, 0));
    archive.stored_entry(link, bytes_of("a.txt"));
    const char* halves[] = {"01234", "56789"};
    for (uint32_t part = 1; part <= 2; part++) {
        writer::Header piece = sfx::file_header("big.bin");
        piece.extended_headers.push_back(writer::part_block(part, 2, (part - 1) * 5, 10, 10));
        archive.stored_entry(piece, bytes_of(halves[part - 1]));
    }
    archive.end();
    return archive;
}

// What the hooks were told, one line per call.
struct Told {
    std::vector<std::string> lines;
};

void told_archive(void* context, const ModuleArchive& a)
{
    std::string words;
    for (unsigned i = 0; i < a.setup_word_count; i++)
        words += std::string(" ") + a.setup_words[i];
    static_cast<Told*>(context)->lines.push_back("archive comment=" + std::string(a.comment) + " setup=" + words +
                                                 " needs=" + std::to_string(a.need_count) +
                                                 (a.unknown_need != nullptr ? " unknown" : "") +
                                                 (a.secured ? " secured" : ""));
}

void told_entry(void* context, const ModuleEntry& e)
{
    static_cast<Told*>(context)->lines.push_back(
        "entry " + std::string(e.path) + " size=" + std::to_string(e.size) + " parts=" + std::to_string(e.parts) +
        (e.selected ? " selected" : "") + (e.later_part ? " later" : "") + (e.unix_present ? " unix" : ""));
}

void told_link(void* context, const char* target)
{
    static_cast<Told*>(context)->lines.push_back("link " + std::string(target));
}

void told_end(void* context)
{
    static_cast<Told*>(context)->lines.push_back("end");
}

ModuleRequest request_for(const std::string& file, Told* told)
{
    ModuleRequest request;
    request.file = file.c_str();
    if (told != nullptr)
        request.hooks = {told, told_archive, told_entry, told_link, told_end};
    return request;
}

TEST(ModuleApi, ReadTellsEveryHeaderInOrderAndWhereTheArchiveStandsInTheFile)
{
    TempDir dir;
    writer::ArchiveWriter archive = sample_archive();
    std::string file = sfx::make_sfx(dir, "sample.run", archive);
    int64_t file_size = static_cast<int64_t>(sfx::read_file(file).size());
    Told told;
    ModuleRequest request = request_for(file, &told);
    ModuleOutcome outcome;
    module_read_archive(request, &outcome);
    const std::vector<std::string> expected = {
        "archive comment=Hello\n setup= setup.sh --now needs=0",
        "entry docs size=0 parts=1 selected",
        "entry docs/a.txt size=6 parts=1 selected",
        "entry docs/l size=5 parts=1 selected unix",
        "link a.txt",
        "entry big.bin size=5 parts=2 selected",
        "entry big.bin size=5 parts=2 selected later",
        "end",
    };
    EXPECT_EQ(told.lines, expected);
    EXPECT_EQ(outcome.exit_code, 0);
    EXPECT_TRUE(outcome.main_header_read);
    EXPECT_TRUE(outcome.completed);
    EXPECT_EQ(outcome.archive_offset, file_size - static_cast<int64_t>(archive.bytes().size()));
    EXPECT_EQ(outcome.archive_end, file_size);
    EXPECT_EQ(outcome.entries_processed, 0);

    // Without hooks the run is the same.
    ModuleOutcome bare;
    module_read_archive(request_for(file, nullptr), &bare);
    EXPECT_EQ(bare.exit_code, 0);
    EXPECT_TRUE(bare.completed);
    EXPECT_EQ(bare.archive_end, outcome.archive_end);
}

TEST(ModuleApi, PatternsSelectAndSayWhichOfThemMatched)
{
    TempDir dir;
    std::string file = sfx::make_sfx(dir, "sample.run", sample_archive());
    const char* patterns[] = {"nothing*", "docs/a.txt", "big.bin"};
    bool matched[3] = {true, false, false}; // cleared by the run
    Told told;
    ModuleRequest request = request_for(file, &told);
    request.patterns = patterns;
    request.pattern_count = 3;
    request.pattern_matched = matched;
    ModuleOutcome outcome;
    module_read_archive(request, &outcome);
    EXPECT_TRUE(outcome.completed);
    EXPECT_FALSE(matched[0]);
    EXPECT_TRUE(matched[1]);
    EXPECT_TRUE(matched[2]);
    const std::vector<std::string> expected = {
        "archive comment=Hello\n setup= setup.sh --now needs=0",
        "entry docs size=0 parts=1",
        "entry docs/a.txt size=6 parts=1 selected",
        "entry docs/l size=5 parts=1 unix", // not selected: its target is not decoded
        "entry big.bin size=5 parts=2 selected",
        "entry big.bin size=5 parts=2 selected later",
        "end",
    };
    EXPECT_EQ(told.lines, expected);
}

TEST(ModuleApi, TestAndExtractProcessTheSelectedEntries)
{
    TempDir dir;
    std::string file = sfx::make_sfx(dir, "sample.run", sample_archive());
    std::string target = dir.path() + "/out/";
    ASSERT_EQ(mkdir(target.c_str(), 0777), 0);

    ModuleRequest test = request_for(file, nullptr);
    test.action = ModuleAction::test;
    ModuleOutcome tested;
    module_read_archive(test, &tested);
    EXPECT_EQ(tested.exit_code, 0);
    EXPECT_TRUE(tested.completed);
    EXPECT_EQ(tested.entry_errors, 0);
    EXPECT_EQ(tested.entries_processed, 4); // the file of parts counts once
    EXPECT_FALSE(sfx::exists(target + "docs"));

    ModuleRequest extract = request_for(file, nullptr);
    extract.action = ModuleAction::extract;
    extract.target_directory = target.c_str();
    extract.yes = true;
    extract.quiet = true;
    ModuleOutcome extracted;
    module_read_archive(extract, &extracted);
    EXPECT_EQ(extracted.exit_code, 0);
    EXPECT_TRUE(extracted.completed);
    EXPECT_EQ(extracted.entries_processed, tested.entries_processed);
    EXPECT_EQ(sfx::read_file(target + "docs/a.txt"), "alpha\n");
    EXPECT_EQ(sfx::read_file(target + "big.bin"), "0123456789");
    char link[64] = {};
    ASSERT_GT(readlink((target + "docs/l").c_str(), link, sizeof link - 1), 0);
    EXPECT_STREQ(link, "a.txt");
}

TEST(ModuleApi, FailuresComeBackAsAnExitCodeWithHowFarTheRunCame)
{
    TempDir dir;
    std::vector<uint8_t> whole = sample_archive().bytes();
    std::vector<uint8_t> cut(whole.begin(), whole.end() - 30);
    sfx::write_file(dir.path() + "/junk", std::string(200, 'x'));
    struct Case {
        const char* what;
        std::string file;
        bool archive_only;
        bool main_header_read;
        std::vector<std::string> told; // the first line of what the hooks were told, if any
    };
    const Case cases[] = {
        {"no such file", dir.path() + "/missing", false, false, {}},
        {"no archive in the file", dir.path() + "/junk", false, false, {}},
        {"no main header at the start", dir.path() + "/junk", true, false, {}},
        {"cut inside the entries", sfx::make_sfx(dir, "cut.run", cut), false, true,
         {"archive comment=Hello\n setup= setup.sh --now needs=0"}},
    };
    for (const Case& c : cases) {
        for (ModuleAction action : {ModuleAction::read, ModuleAction::test}) {
            Told told;
            ModuleRequest request = request_for(c.file, &told);
            request.archive_only = c.archive_only;
            request.action = action;
            ModuleOutcome outcome;
            module_read_archive(request, &outcome);
            EXPECT_EQ(outcome.exit_code, 1) << c.what;
            EXPECT_FALSE(outcome.completed) << c.what;
            EXPECT_EQ(outcome.archive_end, -1) << c.what;
            EXPECT_EQ(outcome.main_header_read, c.main_header_read) << c.what;
            ASSERT_GE(told.lines.size(), c.told.size()) << c.what;
            EXPECT_EQ(std::vector<std::string>(told.lines.begin(), told.lines.begin() + c.told.size()), c.told)
                << c.what;
            EXPECT_TRUE(told.lines.empty() || told.lines.back() != "end") << c.what;
        }
    }
}

} // namespace
