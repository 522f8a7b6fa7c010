// Choosing entries by file specification: the wildcard rules and directory
// parts in-process on the real functions, and the selection of a real
// self-extractor's entries as its verbose listing shows them.
#include "base/run_state.h"
#include "control/entry_point.h"
#include "entries/selection.h"
#include "tests/support/sfx.h"

#include <gtest/gtest.h>
#include <sstream>

using sfx::make_sfx;
using sfx::run;
using sfx::TempDir;

namespace {

TEST(Wildcard, MatchTable)
{
    struct Case {
        const char* name;
        const char* pattern;
        int match;
    } cases[] = {
        {"ANY.THING", "*.*", 1},   {"", "*.*", 1},           {"A.B.C", "*.*", 1},
        {"ABC", "*", 1},           {"ABC.TXT", "*", 0},      {"ABC", "*.", 1},
        {"ABC.TXT", "*.", 0},      {"ABC", "ABC.*", 1},      {"ABC.TXT", "ABC.*", 1},
        {"AXYZ.TXT", "A*B.TXT", 1}, {"A.TXT", "A*B.TXT", 1}, {"B.TXT", "A*B.TXT", 0},
        {"FILE.TXT", "FILE?.TXT", 1}, {"FILE1.TXT", "FILE?.TXT", 1},
        {"FILE12.TXT", "FILE?.TXT", 0}, {"", "???", 1},      {"AB", "???", 1},
        {"ABC", "???", 1},         {"ABCD", "???", 0},       {"A.B", "???", 0},
        {"A.B.C", "*.B.C", 1},     {"A.B.C", "*.C", 0},      {"ReadMe.Txt", "README.TXT", 1},
        {"readme.txt", "ReadMe.TXT", 1}, {"README", "README.TXT", 0},
        {"README.TXT", "README", 0}, {"README", "README.", 1}, {"", "", 1},
        {"A", "", 0},              {"\xe9.TXT", "\xc9.TXT", 0}, {"\xe9.TXT", "?.TXT", 1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(wildcard_match(c.name, c.pattern), c.match)
            << "name \"" << c.name << "\", pattern \"" << c.pattern << "\"";
}

TEST(DirectoryPart, LengthUpToTheLastSeparatorOrDriveMark)
{
    struct Case {
        const char* text;
        int length;
    } cases[] = {
        {"", 0},         {"A.TXT", 0},       {"DOCS/", 5},  {"DOCS/A.TXT", 5},
        {"A/B/C.D", 4},  {"C:*.*", 2},       {"C:/X/", 5},  {"X/C:Y", 4},
        {"/", 1},        {"DOCS\\A.TXT", 0}, // a backslash is turned into '/' before it gets here
    };
    for (const Case& c : cases)
        EXPECT_EQ(dir_prefix_length(c.text), c.length) << c.text;
}

TEST(NameList, DuplicatesAreStoredOnceAndCaseCounts)
{
    reset_module_state();
    add_name_spec("a.txt");
    add_name_spec("A.TXT");
    add_name_spec("a.txt");
    add_name_spec("DOCS/*.*");
    EXPECT_EQ(find_name_spec("a.txt"), 1);
    EXPECT_EQ(find_name_spec("A.TXT"), 2);
    EXPECT_EQ(find_name_spec("DOCS/*.*"), 3);
    EXPECT_EQ(find_name_spec("docs/*.*"), 0);
    reset_module_state();
    EXPECT_EQ(find_name_spec("a.txt"), 0);
}

// The stored paths of the fixture, in archive order.
const std::vector<std::string> stored_paths = {
    "ReadMe.Txt", "A.TXT", "DOCS\\A.TXT", "docs\\B.TXT", "DOCS\\SUB\\C.TXT", "C:X.TXT", "NOEXT",
};

// The stored paths that a verbose listing shows: the first line of each
// record, between the column head and the totals.
std::vector<std::string> listed_paths(const std::string& out)
{
    std::vector<std::string> paths;
    const std::string rule = "---- ----\n";
    size_t start = out.find(rule);
    if (start == std::string::npos)
        return paths;
    std::istringstream lines(out.substr(start + rule.size()));
    std::string path, figures;
    while (std::getline(lines, path) && path.rfind("------------ ", 0) != 0 &&
           std::getline(lines, figures)) {
        path.erase(path.find_last_not_of(' ') + 1);
        paths.push_back(path);
    }
    return paths;
}

TEST(Selection, SpecificationsChooseTheListedEntries)
{
    writer::ArchiveWriter archive;
    archive.main_header(sfx::main_header());
    for (const std::string& path : stored_paths) {
        writer::Header header = sfx::file_header(path);
        if (path == "C:X.TXT")
            header.name_position = 2; // the drive mark ends its directory part
        archive.stored_entry(header, sfx::bytes_of("x"));
    }
    archive.end();
    TempDir dir;
    std::string exe = make_sfx(dir, "chooser", archive);

    using Paths = std::vector<std::string>;
    struct Case {
        std::vector<std::string> arguments;
        Paths listed;
    } cases[] = {
        {{}, {"ReadMe.Txt", "A.TXT", "DOCS/A.TXT", "docs/B.TXT", "DOCS/SUB/C.TXT", "C:X.TXT", "NOEXT"}},
        {{"-p"}, {"ReadMe.Txt", "A.TXT", "NOEXT"}},
        {{"readme.txt"}, {"ReadMe.Txt"}},
        {{"A.TXT"}, {"A.TXT", "DOCS/A.TXT"}},
        {{"-p", "A.TXT"}, {"A.TXT"}},
        {{"DOCS\\*.*"}, {"DOCS/A.TXT"}},
        {{"DOCS/*.*"}, {"DOCS/A.TXT"}},
        {{"docs/*.*"}, {"docs/B.TXT"}},
        {{"DOCS/SUB/?.TXT"}, {"DOCS/SUB/C.TXT"}},
        {{"C:*.*"}, {"C:X.TXT"}},
        {{"*"}, {"NOEXT"}},
        {{"*.TXT", "A.TXT", "*.TXT"}, {"ReadMe.Txt", "A.TXT", "DOCS/A.TXT", "docs/B.TXT", "DOCS/SUB/C.TXT", "C:X.TXT"}},
        {{"NOEXT", "B.TXT"}, {"docs/B.TXT", "NOEXT"}},
        {{"NONE.*"}, {}},
    };
    for (const Case& c : cases) {
        std::vector<std::string> arguments = {"-v"};
        arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
        sfx::RunResult result = run(exe, arguments);
        std::string shown;
        for (const std::string& argument : arguments)
            shown += argument + " ";
        EXPECT_EQ(listed_paths(result.out), c.listed) << shown;
        EXPECT_EQ(result.exit_code, 0) << shown;
        if (c.listed.empty()) {
            EXPECT_NE(result.out.find("     0 file(s)\n"), std::string::npos);
        }
    }
}

} // namespace
