// The command line end to end: switch groups and their prefix, the end of
// switches, the target directory, file specifications and their limits,
// the password, help and bad switches, quiet mode, and the built-in command
// line of the archive comment.  Effects are shown through the listing and
// the questions, which answer on standard input.
#include "tests/support/golden.h"
#include "tests/support/sfx.h"

#include <gtest/gtest.h>

using sfx::make_sfx;
using sfx::run;
using sfx::answering;
using sfx::TempDir;

namespace {

const uint32_t archive_date = pack_date_time(2024, 3, 9, 14, 7, 22);
const char fixture_comment[] = "Hello\n";

// The help text, as the golden case classic_help keeps it.
const std::string help_text = golden::classic_help();

const char ask[] = "Continue extraction? ";
const char none_listed[] = "     0 file(s)\n";

struct Stored {
    const char* path;  // as stored, with '\' separators
    const char* shown; // the brief listing's name
    std::string data;
};
const Stored fixture[] = {
    {"A.TXT", "A.TXT", "aaaa"},
    {"B.DOC", "B.DOC", "bb"},
    {"DOCS\\C.TXT", "C.TXT", "c"},
};

// Right-aligned in ten columns, as the listing prints sizes.
std::string column(size_t value)
{
    std::string text = std::to_string(value);
    return std::string(10 - text.size(), ' ') + text;
}

// The brief listing of the fixture entries whose names are given.
std::string listing(const std::vector<std::string>& names)
{
    std::string text =
        "Filename       Original Compressed Ratio DateTime modified CRC-32   Attr TPMG\n"
        "------------ ---------- ---------- ----- ----------------- -------- ---- ----\n";
    size_t total = 0;
    for (const std::string& name : names) {
        for (const Stored& entry : fixture) {
            if (name != entry.shown)
                continue;
            const char* path_mark = std::string(entry.path) != entry.shown ? "+" : " ";
            text += name + std::string(13 - name.size(), ' ') + column(entry.data.size()) + " " +
                    column(entry.data.size()) + " 1.000 24-03-09 14:07:22 0BADF00D A--W B" +
                    path_mark + "0 \n";
            total += entry.data.size();
        }
    }
    char totals[64];
    snprintf(totals, sizeof totals, " %5zu files %s %s 1.000\n", names.size(), column(total).c_str(),
             column(total).c_str());
    return text + "------------ ---------- ---------- -----\n" + totals;
}

const std::vector<std::string> all_names = {"A.TXT", "B.DOC", "C.TXT"};

std::string make_fixture(const TempDir& dir, const std::string& comment)
{
    writer::ArchiveWriter archive;
    archive.main_header(sfx::main_header(comment, archive_date));
    for (const Stored& entry : fixture) {
        writer::Header header = sfx::file_header(entry.path, archive_date);
        header.file_crc = 0x0BADF00D;
        archive.entry(header, writer::as_bytes(entry.data));
    }
    archive.end();
    return make_sfx(dir, "setup", archive);
}

// The two banner lines alone, as help and a bad switch print them.
std::string banner_lines(const std::string& exe)
{
    std::string text = sfx::banner(exe);
    return text.substr(0, text.find("Processing archive: "));
}

// What a run prints before the output of the case.
enum class Lead {
    archive,    // banner, archive line, date and the comment as shown
    banner,     // the two banner lines only (help, bad switch)
    fatal,      // banner and archive line (a fatal error on the command line)
    nothing,    // quiet mode
};

struct Case {
    std::vector<std::string> arguments;
    std::string input;
    Lead lead;
    std::string tail;
    int exit_code;
};

void check(const std::string& exe, const Case& c, const std::string& shown_comment)
{
    sfx::RunResult result = run(exe, c.arguments, answering(c.input));
    std::string lead;
    if (c.lead == Lead::archive)
        lead = sfx::archive_start(exe, archive_date) + shown_comment;
    else if (c.lead == Lead::banner)
        lead = banner_lines(exe);
    else if (c.lead == Lead::fatal)
        lead = sfx::banner(exe);
    std::string label;
    for (const std::string& argument : c.arguments)
        label += "[" + argument.substr(0, 40) + "] ";
    EXPECT_EQ(result.out, lead + c.tail) << label;
    EXPECT_EQ(result.exit_code, c.exit_code) << label;
    EXPECT_EQ(result.err, "") << label;
}

TEST(CommandLine, PrefixesCommandsAndFileSpecifications)
{
    TempDir dir;
    std::string exe = make_fixture(dir, fixture_comment);
    const std::string all = listing(all_names);
    const Case cases[] = {
        {{"-l"}, "", Lead::archive, all, 0},
        {{"-L"}, "", Lead::archive, all, 0},
        {{"l"}, "n\n", Lead::archive, ask, 1},               // a file specification
        {{"-l", "/y"}, "", Lead::archive, none_listed, 0},   // the prefix is '-'
        {{"/l", "-y"}, "", Lead::archive, none_listed, 0},   // the prefix is '/'
        {{"-l", "-n"}, "", Lead::archive, all, 0},
        {{"-l", "--", "-n"}, "", Lead::archive, none_listed, 0},
        {{"--", "-l"}, "n\n", Lead::archive, ask, 1},
        {{"-", "-l"}, "", Lead::archive, all, 0},            // a lone prefix fixes it
        {{"/", "-l"}, "n\n", Lead::archive, ask, 1},
        {{"-lv"}, "", Lead::archive, all, 0},                // L wins over V
        {{"-vl"}, "", Lead::archive, all, 0},
        {{"-l", "*.TXT"}, "", Lead::archive, listing({"A.TXT", "C.TXT"}), 0},
        {{"-l", "b.doc", "B.DOC"}, "", Lead::archive, listing({"B.DOC"}), 0},
        {{"-l", "DOCS\\*.*"}, "", Lead::archive, listing({"C.TXT"}), 0},
        {{"-l", ""}, "", Lead::archive, none_listed, 0},     // an empty specification
        {{"-lgSecret"}, "", Lead::archive, all, 0},
        {{"-gl"}, "n\n", Lead::archive, ask, 1},             // "l" is the password
        {{"-lg"}, "", Lead::archive, "\nPassword missing\n", 1},
        {{"-g", "-l"}, "y\n", Lead::archive, "\nPassword missing\n", 1},
    };
    for (const Case& c : cases)
        check(exe, c, fixture_comment);
}

TEST(CommandLine, TargetDirectoryComesBeforeTheFirstSpecification)
{
    TempDir dir;
    std::string exe = make_fixture(dir, fixture_comment);
    const std::string enter = "\nEnter the install directory (blank = current): ";
    const Case cases[] = {
        {{"-lb", "C:\\GAMES\\", "*.TXT"}, "y\n", Lead::archive,
         "\nOK to install to directory C:/GAMES/ ? " + listing({"A.TXT", "C.TXT"}), 0},
        {{"-lb", "*.TXT", "C:\\GAMES\\"}, "\n", Lead::archive,
         enter + listing({"A.TXT", "C.TXT"}), 0},
        {{"-lb", "a:"}, "y\n", Lead::archive,
         "\nOK to install to directory a: ? " + listing(all_names), 0},
        {{"-lb", "out/", "other/"}, "y\n", Lead::archive,
         "\nOK to install to directory out/ ? " + std::string(none_listed), 0},
        {{"-lb", "out/", "B.DOC", "more/"}, "y\n", Lead::archive,
         "\nOK to install to directory out/ ? " + listing({"B.DOC"}), 0},
    };
    for (const Case& c : cases)
        check(exe, c, fixture_comment);
}

TEST(CommandLine, LimitsOfCountAndLength)
{
    TempDir dir;
    std::string exe = make_fixture(dir, fixture_comment);
    std::vector<std::string> sixty_four = {"-l"};
    for (int i = 1; i < 64; i++)
        sixty_four.push_back("NO" + std::to_string(i));
    sixty_four.push_back("*.*");
    std::vector<std::string> with_directory = sixty_four;
    with_directory.insert(with_directory.begin() + 1, "out/");
    std::vector<std::string> sixty_five = sixty_four;
    sixty_five.push_back("ONE.MORE");

    const std::string longest_directory = std::string(510, 'd') + "/";
    const Case cases[] = {
        {sixty_four, "", Lead::archive, listing(all_names), 0},
        {with_directory, "", Lead::archive, listing(all_names), 0},
        {sixty_five, "", Lead::fatal, "\nToo many arguments\n", 1},
        {{"-lb", longest_directory}, "y\n", Lead::archive,
         "\nOK to install to directory " + longest_directory + " ? " + listing(all_names), 0},
        {{"-l", "d" + longest_directory}, "", Lead::fatal, "\nTarget directory too long\n", 1},
        {{"-l", std::string(511, 'N')}, "", Lead::archive, none_listed, 0},
        {{"-l", std::string(512, 'N')}, "", Lead::fatal, "\nFile specification too long\n", 1},
    };
    for (const Case& c : cases)
        check(exe, c, fixture_comment);
}

TEST(CommandLine, HelpAndBadSwitches)
{
    TempDir dir;
    std::string exe = make_fixture(dir, fixture_comment);
    const Case cases[] = {
        {{"-?"}, "", Lead::banner, help_text, 0},
        {{"-h"}, "", Lead::banner, help_text, 0},
        {{"/H"}, "", Lead::banner, help_text, 0},
        {{"-l", "-?", "*.TXT"}, "", Lead::banner, help_text, 0},
        {{"C:\\X\\", "-y?", "A.TXT"}, "", Lead::banner, help_text, 0},
        {{"-q"}, "", Lead::banner, "Bad switch or command: Q\n\n" + help_text, 1},
        {{"-?", "-lq"}, "", Lead::banner, "Bad switch or command: Q\n\n" + help_text, 1},
        {{"-l-"}, "", Lead::banner, "Bad switch or command: -\n\n" + help_text, 1},
        {{"-l/"}, "", Lead::banner, "Bad switch or command: /\n\n" + help_text, 1},
        {{"-1"}, "", Lead::banner, "Bad switch or command: 1\n\n" + help_text, 1},
        {{"-\x1b"}, "", Lead::banner, "Bad switch or command: ?\n\n" + help_text, 1},
    };
    for (const Case& c : cases)
        check(exe, c, fixture_comment);
}

TEST(CommandLine, QuietModeNeedsDBeforeItAndY)
{
    TempDir dir; // holds no display program
    std::string exe = make_fixture(dir, fixture_comment);
    const std::string all = listing(all_names);
    const Case cases[] = {
        {{"-l", "-d*", "-y"}, "", Lead::nothing, "", 0},
        {{"-l", "-d", "-*", "-y"}, "", Lead::nothing, "", 0},
        {{"-ld*y"}, "", Lead::nothing, "", 0},
        {{"-d*", "-y", "-g"}, "", Lead::nothing, "", 1},  // only the exit code tells
        {{"-l", "-*", "-d", "-y"}, "", Lead::archive, all, 0},
        {{"-l", "-*d", "-y"}, "", Lead::nothing, "", 0},     // D in the same group
        {{"-l", "-d*"}, "", Lead::archive, all, 0},
    };
    for (const Case& c : cases)
        check(exe, c, fixture_comment);
}

TEST(BuiltinCommandLine, AppliedOnlyWithoutArguments)
{
    TempDir dir;
    const std::string comment = "))-l *.DOC\nSecond line\n";
    std::string exe = make_fixture(dir, comment);
    check(exe, {{}, "", Lead::archive, listing({"B.DOC"}), 0}, "Second line\n");
    check(exe, {{"-l"}, "", Lead::archive, listing(all_names), 0}, comment);
    check(exe, {{"*.TXT"}, "n\n", Lead::archive, ask, 1}, comment);
}

TEST(BuiltinCommandLine, WordsAndWhereTheCommentResumes)
{
    struct BuiltinCase {
        std::string comment;
        std::string input;
        std::string shown_comment;
        std::string tail;
        int exit_code;
    } cases[] = {
        {"))/l\n", "", "", listing(all_names), 0},
        {"))  -l   *.DOC  \nrest\n", "", "rest\n", listing({"B.DOC"}), 0},
        {"))-? -l\n", "", "", listing(all_names), 0},       // help has no effect here
        {"))C:\\GAMES\\ -lb\n", "y\n", "", "\nOK to install to directory C:/GAMES/ ? " +
                                               listing(all_names), 0},
        {"))X\x1b/ -lb\n", "y\n", "", "\nOK to install to directory X?/ ? " + listing(all_names), 0},
        {"))-l -d* -y\nquiet\n", "", "", "", 0},            // quiet mode from the comment
        {"))\nnothing applied\n", "n\n", "nothing applied\n", ask, 1},
        // 85 characters: the first 80 are applied, the rest starts the comment.
        {"))-l" + std::string(78, ' ') + "TAIL!\nnext\n", "", "TAIL!\nnext\n", listing(all_names), 0},
        {"))" + std::string(79, ' ') + "-l\n", "n\n", "l\n", ask, 1},
    };
    for (const BuiltinCase& c : cases) {
        TempDir dir;
        std::string exe = make_fixture(dir, c.comment);
        Lead lead = c.tail.empty() ? Lead::nothing : Lead::archive;
        SCOPED_TRACE(c.comment);
        check(exe, {{}, c.input, lead, c.tail, c.exit_code}, c.shown_comment);
    }
}

TEST(BuiltinCommandLine, CarriageReturnBeforeTheLineFeedIsABadSwitch)
{
    TempDir dir;
    std::string exe = make_fixture(dir, "))-l\r\nrest\n");
    check(exe, {{}, "", Lead::banner, "Bad switch or command: ?\n\n" + help_text, 1},
          "");
}

} // namespace
