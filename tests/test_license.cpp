// The archive's license: vadido-pack --license stores it, the self-extractor
// shows it before "Continue extraction?" (on a terminal a screen at a time:
// space the next screen, q stops the text) and asks "Do you accept the
// license? [y/N] "; only y or Y goes on.  --accept accepts it without
// asking; --yes and the classic y and w switches do not, and the built-in
// command line may not give --accept.  Without a terminal the run ends with
// "The license must be accepted: run with --accept".  l, v, t, --list,
// --test and --info neither show nor ask.  Nothing is written unless the
// license was accepted, and the terminal is left as it was, also after a
// Break or SIGTERM at the pager's prompt.  vadido-unpack --info tells that
// there is one and --license prints it.
#include "tests/test_pack_support.h"
#include "tests/support/terminal.h"

#include "common/format/license_block.h"
#include "common/format/needs_block.h"
#include "pack/writer/archive_writer.h"

#include <csignal>

using namespace pack_test;

namespace {

const char question[] = "Do you accept the license? [y/N] ";
const char must_accept[] = "The license must be accepted: run with --accept";
const char more_prompt[] = "-- More: space, Enter a line, q to stop --";

std::string unpack_path()
{
    return VADIDO_UNPACK_PATH;
}

// "line 01 ...", "line 02 ...", one per line.
std::string numbered_lines(int count)
{
    std::string text;
    for (int i = 1; i <= count; i++) {
        char line[64];
        snprintf(line, sizeof line, "line %02d of the license\n", i);
        text += line;
    }
    return text;
}

// Packs app/ (two files) with the license `text` and `extra` options into
// dir/out.sfx with the module under test.
std::string pack_licensed(const sfx::TempDir& dir, const std::string& text,
                          const std::vector<std::string>& extra = {})
{
    make_file(dir / "app/readme.txt", "read me\n");
    make_file(dir / "app/bin/tool", "tool\n", 1700000000, 0755);
    sfx::write_file(dir / "LICENSE", text);
    std::vector<std::string> arguments = {"-q", "--license", "LICENSE", "--module", sfx::module_path()};
    arguments.insert(arguments.end(), extra.begin(), extra.end());
    arguments.insert(arguments.end(), {"out.sfx", "app"});
    sfx::RunResult packed = run_packer(dir.path(), arguments);
    EXPECT_EQ(packed.exit_code, 0) << packed.err;
    return dir / "out.sfx";
}

// The terminal's text with its line ends as the program wrote them.
std::string without_returns(std::string shown)
{
    std::string text;
    for (size_t i = 0; i < shown.size(); i++)
        if (!(shown[i] == '\r' && i + 1 < shown.size() && shown[i + 1] == '\n'))
            text += shown[i];
    return text;
}

size_t count_of(const std::string& text, const std::string& piece)
{
    size_t count = 0;
    for (size_t at = text.find(piece); at != std::string::npos; at = text.find(piece, at + 1))
        count++;
    return count;
}

bool extracted(const std::string& target)
{
    return sfx::exists(target + "/app/readme.txt") && sfx::exists(target + "/app/bin/tool");
}

// ---------------------------------------------------------------------------
// At a terminal
// ---------------------------------------------------------------------------

struct Answered {
    const char* name;
    std::vector<std::string> arguments;
    std::vector<sfx::TerminalStep> steps;
    bool asked;     // the question was put
    bool accepted;  // the files came out, exit code 0
};

void PrintTo(const Answered& answered, std::ostream* out)
{
    *out << answered.name;
}

class LicenseAtTerminal : public ::testing::TestWithParam<Answered> {};

const Answered answered_cases[] = {
    {"y, then the classic questions",
     {},
     {{question, "y\n"}, {"Continue extraction? ", "y\n"}, {"Create this directory? ", "y\n"},
      {"Create this directory? ", "y\n"}},
     true,
     true},
    {"Y with --yes", {"--yes", "--target", "T"}, {{question, "Y\n"}}, true, true},
    {"n", {"--yes", "--target", "T"}, {{question, "n\n"}}, true, false},
    {"an empty answer", {"--yes", "--target", "T"}, {{question, "\n"}}, true, false},
    {"yes is not y", {"--yes", "--target", "T"}, {{question, "yes\n"}}, true, false},
    {"end of input", {"--yes", "--target", "T"}, {{question, "\x04"}}, true, false},
    {"classic -y does not accept", {"-y", "--", "T/"}, {{question, "n\n"}}, true, false},
    {"classic -w does not accept", {"-w", "--", "T/"}, {{question, "n\n"}}, true, false},
    {"--accept", {"--yes", "--accept", "--target", "T"}, {}, false, true},
};

// The short text is shown whole, then the question; the answer decides.
TEST_P(LicenseAtTerminal, OnlyYOrAcceptGoesOn)
{
    const Answered& c = GetParam();
    sfx::TempDir dir;
    std::string exe = pack_licensed(dir, "Terms: be\tnice.\nSecond line.\n");
    // A plain run extracts into the folder it runs in, away from the packed tree.
    std::string cwd = c.arguments.empty() ? dir / "W" : dir.path();
    std::filesystem::create_directories(cwd);
    sfx::TerminalRun run = sfx::run_conversation(exe, c.arguments, cwd, c.steps);
    std::string shown = without_returns(run.shown);
    EXPECT_EQ(count_of(shown, question), c.asked ? 1u : 0u) << shown;
    if (c.asked)
        EXPECT_NE(shown.find("Terms: be\tnice.\nSecond line.\n" + std::string(question)), std::string::npos) << shown;
    else
        EXPECT_EQ(shown.find("Terms:"), std::string::npos) << shown;
    EXPECT_EQ(run.exit_code, c.accepted ? 0 : 1) << shown;
    std::string target = c.arguments.empty() ? cwd : dir / "T";
    EXPECT_EQ(extracted(target), c.accepted) << shown;
    if (!c.accepted) {
        EXPECT_NE(shown.find("out.sfx: The license was not accepted\n"), std::string::npos) << shown;
        EXPECT_FALSE(sfx::exists(dir / "T")) << shown;
        EXPECT_FALSE(sfx::exists(dir / "app/readme.txt.vadido")) << shown;
    }
    EXPECT_TRUE(run.settings_kept);
}

INSTANTIATE_TEST_SUITE_P(Module, LicenseAtTerminal, ::testing::ValuesIn(answered_cases));

// A screen of 10 rows shows 9 lines of the text and the prompt in the
// last; space shows the next 9, Enter one line, q stops the text and puts
// the question.  The prompt is blanked out before the text goes on.
TEST(LicensePager, SpaceEnterAndQ)
{
    sfx::TempDir dir;
    std::string exe = pack_licensed(dir, numbered_lines(40));
    std::vector<sfx::TerminalStep> steps = {{more_prompt, " "}, {more_prompt, "\n"}, {more_prompt, "xq"}, {question, "y\n"}};
    sfx::TerminalRun run =
        sfx::run_conversation(exe, {"--yes", "--target", "T"}, dir.path(), steps, 10, 80);
    std::string shown = without_returns(run.shown);
    EXPECT_EQ(run.exit_code, 0) << shown;
    EXPECT_TRUE(extracted(dir / "T"));
    std::string blank = "\r" + std::string(sizeof more_prompt - 1, ' ') + "\r";
    std::string lines = numbered_lines(40);
    size_t width = numbered_lines(1).size();
    auto through = [&](int last) { return lines.substr(0, static_cast<size_t>(last) * width); };
    auto line = [&](int number) { return lines.substr(static_cast<size_t>(number - 1) * width, width); };
    // Lines 1-9, prompt; space: 10-18, prompt; Enter: 19, prompt; x shows
    // nothing; q: the question.
    std::string expected = through(9) + more_prompt + blank + lines.substr(9 * width, 9 * width) + more_prompt + blank +
                           line(19) + more_prompt + blank + question;
    ASSERT_NE(shown.find("line 01"), std::string::npos) << shown;
    EXPECT_EQ(shown.substr(shown.find("line 01"), expected.size()), expected) << shown;
    EXPECT_EQ(shown.find("line 20"), std::string::npos) << shown;
    EXPECT_TRUE(run.settings_kept);
}

// Space to the end: every line shown once, and the question behind the
// last without another prompt; a text that fits the screen has none.
TEST(LicensePager, SpaceToTheEndAndNoPromptForAShortText)
{
    sfx::TempDir dir;
    std::string exe = pack_licensed(dir, numbered_lines(20));
    std::vector<sfx::TerminalStep> steps = {{more_prompt, " "}, {more_prompt, " "}, {question, "y\n"}};
    sfx::TerminalRun run = sfx::run_conversation(exe, {"--yes", "--target", "T"}, dir.path(), steps, 10, 80);
    std::string shown = without_returns(run.shown);
    EXPECT_EQ(run.exit_code, 0) << shown;
    EXPECT_EQ(count_of(shown, more_prompt), 2u) << shown;
    for (int i = 1; i <= 20; i++) {
        char line[32];
        snprintf(line, sizeof line, "line %02d of", i);
        EXPECT_EQ(count_of(shown, line), 1u) << line << "\n" << shown;
    }
    EXPECT_NE(shown.find("line 20 of the license\n" + std::string(question)), std::string::npos) << shown;

    sfx::TempDir small;
    std::string short_exe = pack_licensed(small, numbered_lines(9));
    sfx::TerminalRun short_run =
        sfx::run_conversation(short_exe, {"--yes", "--target", "T"}, small.path(), {{question, "y\n"}}, 10, 80);
    EXPECT_EQ(short_run.exit_code, 0) << short_run.shown;
    EXPECT_EQ(count_of(short_run.shown, more_prompt), 0u) << short_run.shown;
}

// Lines wider than the screen fill two or more of its lines.
TEST(LicensePager, CountsWrappedLines)
{
    sfx::TempDir dir;
    std::string wide(50, 'w');
    std::string text;
    for (int i = 0; i < 6; i++)
        text += wide + "\n"; // two rows each on a screen of 40 columns
    std::string exe = pack_licensed(dir, text);
    sfx::TerminalRun run =
        sfx::run_conversation(exe, {"--yes", "--target", "T"}, dir.path(), {{more_prompt, "q"}, {question, "n\n"}}, 8, 40);
    std::string shown = without_returns(run.shown);
    EXPECT_EQ(run.exit_code, 1);
    // 7 rows before the prompt: three whole lines and the first half of a fourth.
    ASSERT_NE(shown.find(more_prompt), std::string::npos) << shown;
    size_t start = shown.find(wide);
    ASSERT_NE(start, std::string::npos) << shown;
    EXPECT_EQ(shown.substr(start, shown.find(more_prompt) - start),
              wide + "\n" + wide + "\n" + wide + "\n" + std::string(40, 'w'))
        << shown;
    EXPECT_FALSE(sfx::exists(dir / "T"));
}

struct Interrupted {
    const char* name;
    sfx::TerminalStep step;
};

void PrintTo(const Interrupted& interrupted, std::ostream* out)
{
    *out << interrupted.name;
}

class LicensePagerInterrupted : public ::testing::TestWithParam<Interrupted> {};

const Interrupted interrupted_cases[] = {
    {"Break typed", {more_prompt, "\x03"}},
    {"SIGTERM", {more_prompt, "", SIGTERM}},
    {"SIGINT", {more_prompt, "", SIGINT}},
};

// A Break at the prompt ends the run with exit code 1 and nothing written;
// the terminal has its line editing and echo back.
TEST_P(LicensePagerInterrupted, LeavesTheTerminalAsItWas)
{
    sfx::TempDir dir;
    std::string exe = pack_licensed(dir, numbered_lines(40));
    sfx::TerminalRun run =
        sfx::run_conversation(exe, {"--yes", "--target", "T"}, dir.path(), {GetParam().step}, 10, 80);
    EXPECT_EQ(run.exit_code, 1) << run.shown;
    EXPECT_NE(run.shown.find("Break signaled!"), std::string::npos) << run.shown;
    EXPECT_TRUE(run.settings_kept);
    EXPECT_FALSE(sfx::exists(dir / "T"));
}

INSTANTIATE_TEST_SUITE_P(Module, LicensePagerInterrupted, ::testing::ValuesIn(interrupted_cases));

// The text is read from the file a piece at a time across its parts: a
// license of the largest size, in five blocks, with characters of two to
// four bytes cut by every piece's and every block's end, comes out whole,
// controls masked ('?' for each byte of ESC, DEL and a UTF-8 C1 control).
TEST(LicenseText, TheLargestInFivePartsComesOutWholeAndMasked)
{
    sfx::TempDir dir;
    std::string line = "ä € 𝄞 \x1b[31m red \x7f \xc2\x9b tab\there ";
    std::string text;
    while (text.size() + line.size() + 1 <= license_text_limit)
        text += line + std::to_string(text.size() % 97) + "\n";
    text += std::string(license_text_limit - text.size(), 'z');
    ASSERT_EQ(text.size(), license_text_limit);
    std::string exe = pack_licensed(dir, text);
    std::string masked;
    for (size_t i = 0; i < text.size(); i++) {
        if (text[i] == '\x1b' || text[i] == '\x7f')
            masked += '?';
        else if (text.compare(i, 2, "\xc2\x9b") == 0)
            masked += "??", i++;
        else
            masked += text[i];
    }
    masked += "\n"; // behind a text that ends without one

    sfx::RunResult unpacked = sfx::run(unpack_path(), {"--license", exe});
    EXPECT_EQ(unpacked.exit_code, 0) << unpacked.err;
    EXPECT_TRUE(unpacked.out == masked) << unpacked.out.size() << " bytes, not " << masked.size();

    // A screen high enough for the whole text, so that no prompt cuts it.
    sfx::TerminalRun run = sfx::run_conversation(exe, {"--yes", "--target", "T"}, dir.path(),
                                                 {{question, "n\n"}}, 60000, 1000, 120);
    std::string shown = without_returns(run.shown);
    EXPECT_EQ(run.exit_code, 1);
    size_t start = shown.find("ä € 𝄞");
    ASSERT_NE(start, std::string::npos);
    EXPECT_TRUE(shown.compare(start, masked.size() + sizeof question - 1, masked + question) == 0)
        << shown.substr(start, 300);
    EXPECT_EQ(shown.find(more_prompt), std::string::npos);
}

// ---------------------------------------------------------------------------
// Without a terminal
// ---------------------------------------------------------------------------

struct Unattended {
    const char* name;
    std::vector<std::string> arguments;
    bool accepted;
    bool quiet;
};

void PrintTo(const Unattended& unattended, std::ostream* out)
{
    *out << unattended.name;
}

class LicenseWithoutTerminal : public ::testing::TestWithParam<Unattended> {};

const Unattended unattended_cases[] = {
    {"plain run", {}, false, false},
    {"classic -y", {"-y", "--", "T/"}, false, false},
    {"classic x with y and w", {"-xyw", "--", "T/"}, false, false},
    {"--yes", {"--yes", "--target", "T"}, false, false},
    {"--yes --quiet", {"--yes", "--quiet", "--target", "T"}, false, true},
    {"--accept --yes", {"--accept", "--yes", "--target", "T"}, true, false},
    {"--accept --yes --quiet", {"--accept", "--yes", "-q", "--target", "T"}, true, true},
};

// Standard input is a pipe that says y to everything: the run ends before
// it writes anything unless --accept was given, and the text is never
// shown.
TEST_P(LicenseWithoutTerminal, NeedsAccept)
{
    const Unattended& c = GetParam();
    sfx::TempDir dir;
    std::string exe = pack_licensed(dir, "Terms.\n");
    sfx::RunOptions options = sfx::answering("y\ny\ny\ny\n");
    options.cwd = dir.path();
    sfx::RunResult result = sfx::run(exe, c.arguments, options);
    EXPECT_EQ(result.exit_code, c.accepted ? 0 : 1) << result.out << result.err;
    EXPECT_EQ(result.out.find("Terms."), std::string::npos) << result.out;
    EXPECT_EQ(result.out.find(question), std::string::npos) << result.out;
    if (c.quiet) {
        EXPECT_EQ(result.out, "");
    }
    if (c.accepted) {
        EXPECT_EQ(result.err, "");
        EXPECT_TRUE(extracted(dir / "T"));
    } else {
        EXPECT_EQ(result.err, "out.sfx: " + std::string(must_accept) + "\n");
        EXPECT_EQ(result.out.find("Extracting"), std::string::npos) << result.out;
        EXPECT_FALSE(sfx::exists(dir / "T"));
        EXPECT_FALSE(sfx::exists(dir / "app/readme.txt.x") || sfx::exists(dir / "T/app"));
    }
}

INSTANTIATE_TEST_SUITE_P(Module, LicenseWithoutTerminal, ::testing::ValuesIn(unattended_cases));

// Listing, testing and --info neither show the text nor ask, at a terminal
// or not.
TEST(License, ListTestAndInfoNeitherShowNorAsk)
{
    sfx::TempDir dir;
    std::string exe = pack_licensed(dir, "Terms.\n");
    for (std::vector<std::string> arguments :
         {std::vector<std::string>{"-l"}, {"-v"}, {"-t"}, {"--list"}, {"--test"}, {"--info"}}) {
        sfx::RunResult result = run_sfx(exe, dir.path(), arguments);
        EXPECT_EQ(result.exit_code, 0) << arguments[0] << result.out << result.err;
        EXPECT_EQ(result.err, "") << arguments[0];
        EXPECT_EQ(result.out.find("Terms."), std::string::npos) << arguments[0] << result.out;
        sfx::TerminalRun run = sfx::run_conversation(exe, arguments, dir.path(), {});
        EXPECT_EQ(run.exit_code, 0) << arguments[0] << run.shown;
        EXPECT_EQ(run.shown.find(question), std::string::npos) << arguments[0] << run.shown;
        EXPECT_EQ(run.shown.find("Terms."), std::string::npos) << arguments[0] << run.shown;
    }
    EXPECT_FALSE(sfx::exists(dir / "app/readme.txt") && sfx::exists(dir / "readme.txt"));
}

// The archive may not accept its own license: --accept in the built-in
// command line ends the run with code 2 before anything is read.
TEST(License, BuiltInLineMayNotAccept)
{
    sfx::TempDir dir;
    std::string exe = pack_licensed(dir, "Terms.\n", {"--command-line", "--yes --accept --target T"});
    sfx::RunResult result = run_sfx(exe, dir.path(), {});
    EXPECT_EQ(result.exit_code, 2);
    EXPECT_EQ(result.err, "out.sfx: the archive's built-in command line may not use --accept\n");
    EXPECT_FALSE(sfx::exists(dir / "T"));
}

// ---------------------------------------------------------------------------
// vadido-unpack
// ---------------------------------------------------------------------------

TEST(License, VadidoUnpackTellsAndPrintsButNeverAsks)
{
    sfx::TempDir dir;
    std::string exe = pack_licensed(dir, "Terms \x1b[2J\nsecond line");
    sfx::RunResult info = sfx::run(unpack_path(), {"--info", exe});
    EXPECT_EQ(info.exit_code, 0) << info.err;
    EXPECT_NE(info.out.find("\nArchive needs: digest solid license\nLicense: present, 22 bytes\n"), std::string::npos)
        << info.out;
    sfx::RunResult json = sfx::run(unpack_path(), {"--info", "--json", exe});
    EXPECT_NE(json.out.find("  \"license\": {\"bytes\": 22},\n"), std::string::npos) << json.out;

    sfx::RunResult printed = sfx::run(unpack_path(), {"--license", exe}, sfx::answering(""));
    EXPECT_EQ(printed.exit_code, 0) << printed.err;
    EXPECT_EQ(printed.out, "Terms ?[2J\nsecond line\n");
    EXPECT_EQ(printed.err, "");

    // Listing and extracting go on without a word about it.
    sfx::RunResult extracted_run = sfx::run(unpack_path(), {"-x", "-C", dir / "U", exe});
    EXPECT_EQ(extracted_run.exit_code, 0) << extracted_run.err;
    EXPECT_TRUE(extracted(dir / "U"));

    sfx::TempDir plain;
    make_file(plain / "a.txt", "a\n");
    ASSERT_EQ(run_packer(plain.path(), {"-q", "out.sfx", "a.txt"}).exit_code, 0);
    sfx::RunResult none = sfx::run(unpack_path(), {"--license", plain / "out.sfx"});
    EXPECT_EQ(none.exit_code, 1);
    EXPECT_EQ(none.out, "");
    EXPECT_EQ(none.err, "vadido-unpack: " + plain / "out.sfx" + ": the archive has no license\n");
    sfx::RunResult none_info = sfx::run(unpack_path(), {"--info", plain / "out.sfx"});
    EXPECT_NE(none_info.out.find("\nLicense: none\n"), std::string::npos) << none_info.out;
}

// ---------------------------------------------------------------------------
// The packer
// ---------------------------------------------------------------------------

struct Refusal {
    const char* name;
    std::string text;
    const char* message; // behind "LICENSE: "
};

void PrintTo(const Refusal& refusal, std::ostream* out)
{
    *out << refusal.name;
}

class LicenseRefused : public ::testing::TestWithParam<Refusal> {};

const Refusal refusals[] = {
    {"one byte too many", std::string(license_text_limit + 1, 'a'), "a license holds at most 262144 bytes"},
    {"empty", "", "the license is empty"},
    {"Latin-1", "Lizenz f\xfcr alle\n", "the license must be UTF-8 text; byte 8 is not UTF-8"},
    {"overlong slash", "a\xc0\xaf", "the license must be UTF-8 text; byte 1 is not UTF-8"},
    {"surrogate", "ab\xed\xa0\x80", "the license must be UTF-8 text; byte 2 is not UTF-8"},
    {"past U+10FFFF", "\xf4\x90\x80\x80", "the license must be UTF-8 text; byte 0 is not UTF-8"},
    {"cut at the end", "price \xe2\x82", "the license must be UTF-8 text; byte 6 is not UTF-8"},
    {"a lone continuation byte", "x\x80y", "the license must be UTF-8 text; byte 1 is not UTF-8"},
    {"UTF-16", std::string("L\0i\0", 4), "the license must be UTF-8 text; byte 1 is a NUL"},
};

// A license that is not UTF-8 text of 1 to 262,144 bytes is refused, and no
// file is written.
TEST_P(LicenseRefused, NothingWritten)
{
    const Refusal& c = GetParam();
    sfx::TempDir dir;
    make_file(dir / "a.txt", "a\n");
    sfx::write_file(dir / "LICENSE", c.text);
    sfx::RunResult result = run_packer(dir.path(), {"--license", "LICENSE", "out.sfx", "a.txt"});
    EXPECT_EQ(result.exit_code, 1);
    EXPECT_NE(result.err.find("LICENSE: " + std::string(c.message)), std::string::npos) << result.err;
    EXPECT_FALSE(sfx::exists(dir / "out.sfx"));
}

INSTANTIATE_TEST_SUITE_P(Packer, LicenseRefused, ::testing::ValuesIn(refusals));

TEST(LicensePacker, MissingFileAndModuleWithoutTheWord)
{
    sfx::TempDir dir;
    make_file(dir / "a.txt", "a\n");
    sfx::RunResult missing = run_packer(dir.path(), {"--license", "NOPE", "out.sfx", "a.txt"});
    EXPECT_EQ(missing.exit_code, 1);
    EXPECT_NE(missing.err.find("NOPE"), std::string::npos) << missing.err;
    EXPECT_NE(missing.err.find("No such file or directory"), std::string::npos) << missing.err;
    EXPECT_FALSE(sfx::exists(dir / "out.sfx"));

    // A module of before knows the digest, not the license: refused.
    std::string old_module = std::string("\x7f" "ELF", 4) + std::string(60, '\0') + "VADIDO module, version 0.0" +
                             std::string(1, '\0') + "knows: digest" + std::string(1, '\0');
    sfx::write_file(dir / "old", old_module);
    sfx::write_file(dir / "LICENSE", "Terms.\n");
    sfx::RunResult old = run_packer(dir.path(), {"--license", "LICENSE", "--module", "old", "out.sfx", "a.txt"});
    EXPECT_EQ(old.exit_code, 1);
    EXPECT_NE(old.err.find("old: this module does not understand 'license', which the archive needs"),
              std::string::npos)
        << old.err;
    EXPECT_FALSE(sfx::exists(dir / "out.sfx"));
}

// A module of before, which knows the digest but not the license (this
// module with the word changed in the words it knows), refuses an archive
// with a license through its needs: it writes and asks nothing, and lists
// it ending with the line.
TEST(LicensePacker, AModuleOfBeforeRefusesThroughTheNeeds)
{
    sfx::TempDir dir;
    make_file(dir / "a.txt", "a\n");
    sfx::write_file(dir / "LICENSE", "Terms.\n");
    ASSERT_EQ(run_packer(dir.path(), {"-q", "--no-digest", "--archive-only", "--license", "LICENSE", "bare.zeb", "a.txt"})
                  .exit_code,
              0);
    std::string module = sfx::read_file(sfx::module_path());
    const std::string known = " license"; // among the words it knows, a blank or its NUL behind it
    size_t changed = 0;
    for (size_t at = module.find(known); at != std::string::npos; at = module.find(known, at + 1)) {
        char behind = at + known.size() < module.size() ? module[at + known.size()] : 'x';
        if (behind != ' ' && behind != '\0')
            continue;
        module[at + known.size() - 1] = 'x'; // " licensx"
        changed++;
    }
    ASSERT_GT(changed, 0u);
    std::string exe = dir / "old.sfx";
    sfx::write_file(exe, module + sfx::read_file(dir / "bare.zeb"));
    chmod(exe.c_str(), 0755);
    const std::string line = "This archive needs a newer VADIDO module (license)";
    for (std::vector<std::string> arguments :
         {std::vector<std::string>{}, {"-y", "--", "T/"}, {"--yes", "--accept", "--target", "T"}, {"-t"}}) {
        sfx::RunResult result = run_sfx(exe, dir.path(), arguments);
        EXPECT_EQ(result.exit_code, 1);
        EXPECT_NE((result.out + result.err).find(line), std::string::npos) << result.out << result.err;
        EXPECT_EQ(result.out.find("Terms."), std::string::npos) << result.out;
        EXPECT_EQ(result.out.find(question), std::string::npos) << result.out;
    }
    EXPECT_FALSE(sfx::exists(dir / "T"));
    sfx::RunResult listed = run_sfx(exe, dir.path(), {"-l"});
    EXPECT_EQ(listed.exit_code, 1);
    EXPECT_NE(listed.out.find("a.txt"), std::string::npos) << listed.out;
    EXPECT_NE(listed.out.find("\n" + line + "\n"), std::string::npos) << listed.out;
}

// ---------------------------------------------------------------------------
// The blocks as the module reads them
// ---------------------------------------------------------------------------

constexpr uint32_t archive_date = pack_date_time(2024, 3, 9, 4, 0, 0);

std::vector<uint8_t> license_part(uint8_t part, uint8_t count, const std::string& text, uint8_t version = 1)
{
    std::string block = std::string("LI") + static_cast<char>(version) + static_cast<char>(part) +
                        static_cast<char>(count) + text;
    return std::vector<uint8_t>(block.begin(), block.end());
}

// An archive of one file whose main header carries `blocks`.
std::vector<uint8_t> archive_with(const std::vector<std::vector<uint8_t>>& blocks)
{
    writer::ArchiveWriter archive;
    writer::Header main = sfx::main_header("", archive_date);
    main.extended_headers = blocks;
    archive.main_header(main);
    archive.stored_entry(sfx::file_header("readme.txt", archive_date), writer::as_bytes("read me\n"));
    archive.end();
    return archive.bytes();
}

struct Blocks {
    const char* name;
    std::vector<std::vector<uint8_t>> blocks;
};

void PrintTo(const Blocks& blocks, std::ostream* out)
{
    *out << blocks.name;
}

const std::vector<uint8_t> needs_license = writer::needs_block({"license"});

class DamagedLicense : public ::testing::TestWithParam<Blocks> {};

const Blocks damaged_cases[] = {
    {"the second part alone", {needs_license, license_part(1, 2, "b")}},
    {"the first part of two", {needs_license, license_part(0, 2, "a")}},
    {"parts swapped", {needs_license, license_part(1, 2, "b"), license_part(0, 2, "a")}},
    {"a part twice", {needs_license, license_part(0, 2, "a"), license_part(0, 2, "a"), license_part(1, 2, "b")}},
    {"counts that differ", {needs_license, license_part(0, 2, "a"), license_part(1, 3, "b")}},
    {"a part behind the last", {needs_license, license_part(0, 1, "a"), license_part(1, 1, "b")}},
    {"no parts", {needs_license, license_part(0, 0, "a")}},
    {"six parts", {needs_license, license_part(0, 6, "a")}},
    {"another version", {needs_license, license_part(0, 1, "a", 2)}},
    {"no text", {needs_license, {'L', 'I', 1, 0, 1}}},
    {"the word without a license", {needs_license}},
    {"a license without the word", {license_part(0, 1, "a")}},
};

// A license whose blocks break their rules is damage: every command ends
// with "Bad archive header", listings too, nothing written.
TEST_P(DamagedLicense, EndsEveryCommand)
{
    sfx::TempDir dir;
    std::string exe = sfx::make_sfx(dir, "out.sfx", archive_with(GetParam().blocks));
    for (std::vector<std::string> arguments :
         {std::vector<std::string>{"-l"}, {"-t"}, {"-y"}, {"--accept", "--yes"}, {"--info"}}) {
        sfx::RunResult result = sfx::run(exe, arguments, sfx::answering("y\n"));
        EXPECT_EQ(result.exit_code, 1) << arguments[0];
        EXPECT_NE((result.out + result.err).find("Bad archive header"), std::string::npos)
            << arguments[0] << result.out << result.err;
    }
    EXPECT_FALSE(sfx::exists(dir / "readme.txt"));
    sfx::RunResult unpacked = sfx::run(unpack_path(), {"--info", exe});
    EXPECT_EQ(unpacked.exit_code, 1);
    EXPECT_NE(unpacked.err.find("Bad archive header"), std::string::npos) << unpacked.err;
}

INSTANTIATE_TEST_SUITE_P(Module, DamagedLicense, ::testing::ValuesIn(damaged_cases));

// Parts with other blocks between them, and a block of the largest size,
// make one text.
TEST(LicenseBlocks, PartsInOrderWithOtherBlocksBetween)
{
    sfx::TempDir dir;
    std::string largest(license_part_text_limit, 'x');
    std::string exe = sfx::make_sfx(
        dir, "out.sfx",
        archive_with({license_part(0, 3, "first "), writer::run_block(0, {"/bin/true"}), needs_license,
                      license_part(1, 3, largest), {'Z', 'Z', 1}, license_part(2, 3, " last\n")}));
    sfx::RunResult printed = sfx::run(unpack_path(), {"--license", exe});
    EXPECT_EQ(printed.exit_code, 0) << printed.err;
    EXPECT_TRUE(printed.out == "first " + largest + " last\n") << printed.out.size();
    sfx::RunResult info = sfx::run(exe, {"--info"});
    EXPECT_EQ(info.exit_code, 0) << info.err;
    EXPECT_NE(info.out.find("\nLicense: present, " + std::to_string(6 + largest.size() + 6) + " bytes\n"),
              std::string::npos)
        << info.out;
    sfx::RunResult refused = sfx::run(exe, {"-y"}, sfx::answering("y\n"));
    EXPECT_EQ(refused.exit_code, 1);
    EXPECT_EQ(refused.err, "out.sfx: " + std::string(must_accept) + "\n");
}

} // namespace
