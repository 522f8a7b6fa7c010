// Groups of entries packed as one stream, as the module reads them: a
// group's later members refer back into the work buffer that the members
// before them left, so every member that a run passes over (not selected
// by a file specification or a pattern, skipped by N, U or F, Overwrite?
// answered No, an unsafe path, a file that cannot be opened) is decoded
// without being written, and every later member still comes out right.
// Listings never decode.  A damaged group (a flipped byte, a missing member,
// a cut) never leaves a wrong file behind a run that reports success, and
// a group block that breaks its rules is a damaged header.
//
// The group here is made by hand, so that each member's dependence is
// plain: A is stored; B is 300 literal bytes and then a match that reaches
// back into A; C is nothing but matches back into B and two literals.  A
// run that skipped A's or B's data would give another C.
#include "common/format/block_format.h"
#include "common/format/group_block.h"
#include "common/format/unix_block.h"
#include "pack/writer/archive_writer.h"
#include "pack/writer/block_writer.h"
#include "tests/support/sfx.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sys/stat.h>
#include <utime.h>

namespace {

constexpr uint32_t archive_date = pack_date_time(2024, 3, 9, 4, 0, 0);
constexpr uint8_t method_compressed = 1;

// A match whose source lies `distance` bytes back in the work buffer.
writer::Symbol match_back(unsigned length, unsigned distance)
{
    return writer::Symbol::match(length, distance - 1);
}

struct Member {
    std::string path;    // stored with '\' separators
    std::string content; // what it decodes to
    uint8_t method;
    std::vector<uint8_t> data; // its entry data
};

// The three members and an entry outside the group behind them.
struct Group {
    Member a, b, c, d;
};

Group make_group(const std::string& a_path = "grp\\a.txt")
{
    Group g;
    std::string a;
    for (int line = 0; a.size() < 2000; line++)
        a += "A line " + std::to_string(line * 7919 % 10007) + "\n";
    a.resize(2000);
    g.a = {a_path, a, 0, std::vector<uint8_t>(a.begin(), a.end())};

    // B: 300 literals, then 200 bytes from A[1300..1500): at write index
    // 300 the source lies window_size - 1000 back, at 1300.
    std::string b;
    writer::BlockSpec b_block;
    for (int i = 0; i < 300; i++) {
        char byte = static_cast<char>('a' + (i * 7) % 26);
        b += byte;
        b_block.symbols.push_back(writer::Symbol::literal(static_cast<uint8_t>(byte)));
    }
    b_block.symbols.push_back(match_back(200, window_size - 1000));
    b += a.substr(1300, 200);
    g.b = {"grp\\b.txt", b, method_compressed, writer::write_blocks(std::vector{b_block})};

    // C: B's 500 bytes, from buffer index 0 on (a whole window back), and "C\n".
    writer::BlockSpec c_block;
    c_block.symbols = {match_back(256, window_size), match_back(244, window_size), writer::Symbol::literal('C'),
                       writer::Symbol::literal('\n')};
    g.c = {"grp\\c.txt", b + "C\n", method_compressed, writer::write_blocks(std::vector{c_block})};

    g.d = {"d.txt", "outside the group\n", 0, sfx::bytes_of("outside the group\n")};
    return g;
}

struct Layout {
    std::vector<uint8_t> group_block = writer::group_block(3); // on the first member
    bool leave_out_b = false;
    std::vector<std::string> needs = {solid_need_word};
};

std::vector<uint8_t> archive_of(const Group& g, const Layout& layout = {})
{
    writer::ArchiveWriter archive;
    writer::Header main = sfx::main_header("", archive_date);
    main.extended_headers = {writer::needs_block(layout.needs)};
    archive.main_header(main);
    bool first = true;
    for (const Member* m : {&g.a, &g.b, &g.c, &g.d}) {
        if (m == &g.b && layout.leave_out_b)
            continue;
        writer::Header h = sfx::file_header(m->path, archive_date);
        h.method = m->method;
        if (first && !layout.group_block.empty())
            h.extended_headers.push_back(layout.group_block);
        first = false;
        archive.entry(h, m->data, sfx::bytes_of(m->content));
    }
    archive.end();
    return archive.bytes();
}

// A self-extractor of the group in a folder of its own, run there.
class Sfx {
public:
    explicit Sfx(const std::vector<uint8_t>& archive) { exe_ = sfx::make_sfx(dir_, "group.sfx", archive); }

    sfx::RunResult run(const std::vector<std::string>& arguments, const std::string& input = "") const
    {
        sfx::RunOptions options = sfx::answering(input);
        options.cwd = dir_.path();
        options.environment = {"TZ=UTC0"};
        return sfx::run(exe_, arguments, options);
    }

    std::string operator/(const std::string& name) const { return dir_ / name; }
    const std::string& exe() const { return exe_; }
    const std::string& folder() const { return dir_.path(); }

private:
    sfx::TempDir dir_;
    std::string exe_;
};

std::string file_or_none(const std::string& path)
{
    return sfx::exists(path) ? sfx::read_file(path) : "(none)";
}

void set_modified(const std::string& path, time_t when)
{
    struct utimbuf times = {when, when};
    ASSERT_EQ(utime(path.c_str(), &times), 0) << path;
}

// The lines a run printed between the archive date and the totals.
std::string entry_lines(const std::string& out)
{
    size_t date = out.find("Archive date      : ");
    size_t totals = out.rfind(" file(s)\n");
    if (date == std::string::npos || totals == std::string::npos)
        return "(no run)";
    size_t start = out.find('\n', date) + 1;
    size_t end = out.rfind('\n', totals) + 1;
    return start <= end ? out.substr(start, end - start) : "(no run)";
}

// ---------------------------------------------------------------------------
// Extracting and testing some members
// ---------------------------------------------------------------------------

enum class Before { nothing, old_b, newer_b, old_c_only, folder_at_a };

struct PassOverCase {
    const char* name;
    Before before;                       // what stands in the folder before the run
    std::vector<std::string> arguments;
    std::string input;
    std::string printed;                 // between the archive lines and the totals
    const char* a;                       // what grp/a.txt holds afterwards: "A", "old" or "(none)"
    const char* b;                       // the same for grp/b.txt: "B", "old" or "(none)"
    int exit_code;
};

const char all_extracted[] = "Extracting grp/a.txt, OK   \nExtracting grp/b.txt, OK   \n"
                             "Extracting grp/c.txt, OK   \nExtracting d.txt, OK   \n";

const PassOverCase pass_over_cases[] = {
    {"everything", Before::nothing, {"-xyi"}, "", all_extracted, "A", "B", 0},
    {"a classic file specification", Before::nothing, {"-xyi", "grp/c.txt"}, "",
     "Extracting grp/c.txt, OK   \n", "(none)", "(none)", 0},
    {"a classic wildcard", Before::nothing, {"-xyi", "grp/c.*", "d.txt"}, "",
     "Extracting grp/c.txt, OK   \nExtracting d.txt, OK   \n", "(none)", "(none)", 0},
    {"a GNU-style pattern", Before::nothing, {"--yes", "--target", ".", "grp/c*"}, "",
     "Extracting grp/c.txt    to ./grp/c.txt, OK   \n",
     "(none)", "(none)", 0},
    {"testing one member", Before::nothing, {"-ti", "grp/c.txt"}, "", "Testing grp/c.txt\nOK   \n", "(none)",
     "(none)", 0},
    {"N skips an existing member", Before::old_b, {"-xyin"}, "",
     "Extracting grp/a.txt, OK   \ngrp/b.txt    exists, Skipped grp/b.txt\n"
     "Extracting grp/c.txt, OK   \nExtracting d.txt, OK   \n",
     "A", "old", 0},
    {"U skips a newer file", Before::newer_b, {"-xyiu"}, "",
     "Extracting grp/a.txt, OK   \ngrp/b.txt    is same or newer, Skipped grp/b.txt\n"
     "Extracting grp/c.txt, OK   \nExtracting d.txt, OK   \n",
     "A", "old", 0},
    {"F skips the members that do not exist", Before::old_c_only, {"-xyif"}, "",
     "grp/a.txt    does not exist, Skipped grp/a.txt\ngrp/b.txt    does not exist, Skipped grp/b.txt\n"
     "Extracting grp/c.txt, OK   \nd.txt        does not exist, Skipped d.txt\n",
     "(none)", "(none)", 0},
    {"Overwrite? answered No", Before::old_b, {"-xwi"}, "n\n",
     "Extracting grp/a.txt, OK   \ngrp/b.txt    exists, Overwrite? Skipped grp/b.txt\n"
     "Extracting grp/c.txt, OK   \nExtracting d.txt, OK   \n",
     "A", "old", 0},
    {"a member that cannot be opened", Before::folder_at_a, {"-xyi"}, "",
     "Can't open grp/a.txt\nSkipped grp/a.txt\nExtracting grp/b.txt, OK   \n"
     "Extracting grp/c.txt, OK   \nExtracting d.txt, OK   \n",
     "(folder)", "B", 1},
};

TEST(SolidGroup, EveryMemberPassedOverIsDecodedSoThatTheLaterOnesComeOutRight)
{
    Group g = make_group();
    for (const PassOverCase& c : pass_over_cases) {
        SCOPED_TRACE(c.name);
        Sfx setup(archive_of(g));
        std::filesystem::create_directories(setup / "grp");
        if (c.before == Before::old_b || c.before == Before::newer_b) {
            sfx::write_file(setup / "grp/b.txt", "old");
            set_modified(setup / "grp/b.txt", c.before == Before::old_b ? 946684800 : 4102444800);
        } else if (c.before == Before::old_c_only) {
            sfx::write_file(setup / "grp/c.txt", "old");
            set_modified(setup / "grp/c.txt", 946684800);
        } else if (c.before == Before::folder_at_a) {
            std::filesystem::create_directories(setup / "grp/a.txt");
        }
        sfx::RunResult result = setup.run(c.arguments, c.input);
        EXPECT_EQ(result.exit_code, c.exit_code) << result.out;
        EXPECT_EQ(entry_lines(result.out), c.printed) << result.out;
        bool tested = c.arguments[0] == "-ti";
        EXPECT_EQ(file_or_none(setup / "grp/c.txt"), tested ? "(none)" : g.c.content);
        std::string a = std::filesystem::is_directory(setup / "grp/a.txt") ? "(folder)" : file_or_none(setup / "grp/a.txt");
        EXPECT_EQ(a, std::string(c.a) == "A" ? g.a.content : c.a);
        EXPECT_EQ(file_or_none(setup / "grp/b.txt"), std::string(c.b) == "B" ? g.b.content : c.b);
    }
}

TEST(SolidGroup, AMemberWithAnUnsafePathIsDecodedButNotWritten)
{
    Group g = make_group("..\\a.txt");
    Sfx setup(archive_of(g));
    std::filesystem::create_directories(setup / "inner");
    sfx::RunResult result = setup.run({"-xyi", "--", setup / "inner/"});
    EXPECT_EQ(result.exit_code, 1) << result.out;
    EXPECT_NE(result.out.find("../a.txt     has an unsafe path, Skipped ../a.txt\n"), std::string::npos) << result.out;
    EXPECT_FALSE(sfx::exists(setup / "a.txt"));
    EXPECT_EQ(sfx::read_file(setup / "inner/grp/b.txt"), g.b.content);
    EXPECT_EQ(sfx::read_file(setup / "inner/grp/c.txt"), g.c.content);
    EXPECT_EQ(sfx::read_file(setup / "inner/d.txt"), g.d.content);
}

// A member that is a link with an unsafe target is decoded before it is
// refused, and its target stays in the work buffer, where C finds it in
// place of B's first bytes: passing the link over then decodes nothing more.
TEST(SolidGroup, ALinkRefusedForItsTargetIsDecodedOnce)
{
    Group g = make_group();
    const std::string target = "/etc/passwd";
    writer::ArchiveWriter archive;
    writer::Header main = sfx::main_header("", archive_date);
    main.extended_headers = {writer::needs_block({solid_need_word})};
    archive.main_header(main);
    auto add = [&](const Member& m, std::vector<std::vector<uint8_t>> blocks) {
        writer::Header h = sfx::file_header(m.path, archive_date);
        h.method = m.method;
        h.extended_headers = std::move(blocks);
        archive.entry(h, m.data, sfx::bytes_of(m.content));
    };
    add(g.a, {writer::group_block(4)});
    add(g.b, {});
    writer::BlockSpec literals;
    for (char c : target)
        literals.symbols.push_back(writer::Symbol::literal(static_cast<uint8_t>(c)));
    Member link = {"grp\\link", target, method_compressed, writer::write_blocks(std::vector{literals})};
    add(link, {writer::unix_block(unix_kind_link, 0777, 1700000000, 0)});
    Member c = g.c;
    c.content = target + g.b.content.substr(target.size()) + "C\n";
    add(c, {});
    archive.end();
    Sfx setup(archive.bytes());
    for (const std::vector<std::string>& arguments : {std::vector<std::string>{"-xyi"}, {"-xyi", "grp/c.txt"}}) {
        std::filesystem::remove_all(setup / "grp");
        sfx::RunResult result = setup.run(arguments);
        EXPECT_EQ(result.exit_code, arguments.size() == 1 ? 1 : 0) << result.out;
        EXPECT_NE(result.out.find("Extracting grp/c.txt, OK   \n"), std::string::npos) << result.out;
        EXPECT_EQ(sfx::read_file(setup / "grp/c.txt"), c.content);
    }
}

// The same archive without its group block shows the fault the rule
// prevents: a run that skips the data of B gives C from A's bytes.
TEST(SolidGroup, WithoutTheGroupBlockAPassedOverMemberIsSkippedAndTheNextOneFails)
{
    Group g = make_group();
    Layout layout;
    layout.group_block.clear();
    Sfx setup(archive_of(g, layout));
    sfx::RunResult result = setup.run({"-xyi", "grp/c.txt"});
    EXPECT_NE(result.out.find("Extracting grp/c.txt, Data error!\n"), std::string::npos) << result.out;
    EXPECT_EQ(result.exit_code, 1);
    // Extracted whole, in order, it reads right all the same, as a reader
    // that knows nothing of groups reads it.
    Sfx whole(archive_of(g, layout));
    sfx::RunResult all = whole.run({"-xyi"});
    EXPECT_EQ(all.exit_code, 0) << all.out;
    EXPECT_EQ(sfx::read_file(whole / "grp/c.txt"), g.c.content);
}

// Listings read headers only: damaged member data is never met.
TEST(SolidGroup, ListingsNeverDecode)
{
    Group g = make_group();
    std::string intact_listing[2];
    for (int damaged = 0; damaged < 2; damaged++) {
        Group listed = g;
        if (damaged == 1)
            std::fill(listed.b.data.begin(), listed.b.data.end(), 0xFF); // no block head reads so
        Sfx setup(archive_of(listed));
        for (const char* command : {"-l", "-v"}) {
            sfx::RunResult result = setup.run({command, "grp/c.txt"});
            EXPECT_EQ(result.exit_code, 0) << result.out;
            EXPECT_EQ(result.out.find("Bad file data"), std::string::npos) << result.out;
        }
        sfx::RunResult result = setup.run({"-v"});
        std::string listing = result.out.substr(result.out.find("Archive date"));
        if (damaged == 0)
            intact_listing[0] = listing;
        else
            EXPECT_EQ(listing, intact_listing[0]);
        sfx::RunResult gnu = setup.run({"--list", "grp/c.txt"});
        EXPECT_EQ(gnu.exit_code, 0) << gnu.out << gnu.err;
    }
}

// ---------------------------------------------------------------------------
// Damage
// ---------------------------------------------------------------------------

// After a run, C is either right or the run said that something failed.
void expect_no_silent_wrong_c(const Sfx& setup, const Group& g, const std::vector<std::string>& arguments,
                              const std::string& what)
{
    std::filesystem::remove_all(setup / "grp");
    sfx::RunResult result = setup.run(arguments);
    std::string c = file_or_none(setup / "grp/c.txt");
    if (c == "(none)" || c == g.c.content)
        return;
    EXPECT_NE(result.exit_code, 0) << what << "\n" << result.out;
    EXPECT_NE(result.out.find("grp/c.txt, Data error!"), std::string::npos) << what << "\n" << result.out;
}

TEST(SolidGroupDamage, AFlipInAnEarlierMemberIsNeverAWrongFileInSilence)
{
    Group g = make_group();
    // Every byte of B's block head, then a sample of its symbols; the bit
    // flipped goes round the byte.
    for (size_t at = 0; at < g.b.data.size(); at += at < 48 ? 1 : 7) {
        Group damaged = g;
        uint8_t bit = static_cast<uint8_t>(1u << (at % 8));
        damaged.b.data[at] ^= bit;
        Sfx setup(archive_of(damaged));
        std::string what = "B's byte " + std::to_string(at) + " ^ " + std::to_string(bit);
        expect_no_silent_wrong_c(setup, g, {"-xyi", "grp/c.txt"}, what);
        if (at % 4 == 0)
            expect_no_silent_wrong_c(setup, g, {"-xyi"}, what);
    }
    // A's stored bytes that B copies.
    for (size_t at : {1300, 1400, 1499}) {
        Group damaged = g;
        damaged.a.data[at] ^= 0x20;
        Sfx setup(archive_of(damaged));
        expect_no_silent_wrong_c(setup, g, {"-xyi", "grp/c.txt"}, "A's byte " + std::to_string(at));
    }
}

TEST(SolidGroupDamage, AMissingMemberOrACutIsNeverAWrongFileInSilence)
{
    Group g = make_group();
    Layout missing;
    missing.leave_out_b = true;
    Sfx without_b(archive_of(g, missing));
    for (const std::vector<std::string>& arguments : {std::vector<std::string>{"-xyi"}, {"-xyi", "grp/c.txt"}}) {
        std::filesystem::remove_all(without_b / "grp");
        sfx::RunResult result = without_b.run(arguments);
        EXPECT_EQ(result.exit_code, 1) << result.out;
        EXPECT_NE(result.out.find("Extracting grp/c.txt, Data error!\n"), std::string::npos) << result.out;
    }
    std::vector<uint8_t> whole = archive_of(g);
    for (size_t cut = whole.size() - 40; cut > whole.size() - 200; cut -= 7) {
        Sfx setup(std::vector<uint8_t>(whole.begin(), whole.begin() + static_cast<long>(cut)));
        expect_no_silent_wrong_c(setup, g, {"-xyi", "grp/c.txt"}, "cut at " + std::to_string(cut));
        expect_no_silent_wrong_c(setup, g, {"-xyi"}, "cut at " + std::to_string(cut));
    }
}

// A group block that breaks its rules ends every command but a listing as
// a damaged header does; one of a later version's larger size is read.
TEST(SolidGroupDamage, AGroupBlockThatBreaksItsRulesIsADamagedHeader)
{
    Group g = make_group();
    std::vector<uint8_t> good = writer::group_block(3);
    struct Case {
        const char* name;
        std::vector<uint8_t> block;
        bool refused;
    };
    std::vector<uint8_t> count_zero = writer::group_block(0);
    std::vector<uint8_t> version_two = good;
    version_two[group_version_offset] = 2;
    std::vector<uint8_t> short_block(good.begin(), good.begin() + group_block_size - 1);
    std::vector<uint8_t> longer = good;
    longer.insert(longer.end(), {9, 9, 9});
    std::vector<uint8_t> flagged = writer::group_block(3, 0x80);
    const Case cases[] = {
        {"a count of 0", count_zero, true},
        {"version 2", version_two, true},
        {"shorter than 8 bytes", short_block, true},
        {"longer, a later field", longer, false},
        {"a flag bit", flagged, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Layout layout;
        layout.group_block = c.block;
        Sfx setup(archive_of(g, layout));
        sfx::RunResult result = setup.run({"-xyi", "grp/c.txt"});
        if (c.refused) {
            EXPECT_EQ(result.exit_code, 1) << result.out;
            EXPECT_NE(result.out.find("Bad archive header"), std::string::npos) << result.out;
            EXPECT_FALSE(sfx::exists(setup / "grp/c.txt"));
        } else {
            EXPECT_EQ(result.exit_code, 0) << result.out;
            EXPECT_EQ(sfx::read_file(setup / "grp/c.txt"), g.c.content);
        }
    }
    // A block whose CRC does not match.
    std::vector<uint8_t> bytes = archive_of(g);
    std::string text(bytes.begin(), bytes.end());
    size_t at = text.find(std::string("SG\x01", 3));
    ASSERT_NE(at, std::string::npos);
    bytes[at + group_count_offset] ^= 0x02;
    Sfx setup(bytes);
    sfx::RunResult result = setup.run({"-xyi", "grp/c.txt"});
    EXPECT_EQ(result.exit_code, 1) << result.out;
    EXPECT_FALSE(sfx::exists(setup / "grp/c.txt"));
}

// A count that runs past the group's real end makes the entries behind it
// members too, which costs their decoding when they are passed over and
// nothing else; a group of one is an entry like any other.
TEST(SolidGroup, CountsOfOneAndOfMoreThanTheArchiveHolds)
{
    Group g = make_group();
    for (uint32_t count : {1u, 3u, 4u, 1000u}) {
        SCOPED_TRACE(count);
        Layout layout;
        layout.group_block = writer::group_block(count);
        Sfx setup(archive_of(g, layout));
        sfx::RunResult result = setup.run({"-xyi", "grp/c.txt", "d.txt"});
        if (count >= 3) {
            EXPECT_EQ(result.exit_code, 0) << result.out;
            EXPECT_EQ(sfx::read_file(setup / "grp/c.txt"), g.c.content);
        } else {
            EXPECT_NE(result.out.find("Extracting grp/c.txt, Data error!\n"), std::string::npos) << result.out;
        }
        EXPECT_EQ(sfx::read_file(setup / "d.txt"), g.d.content);
    }
}

// ---------------------------------------------------------------------------
// vadido-unpack
// ---------------------------------------------------------------------------

TEST(SolidGroupUnpack, FollowsTheSameRule)
{
    Group g = make_group();
    Sfx setup(archive_of(g));
    sfx::RunResult tested = sfx::run(VADIDO_UNPACK_PATH, {"-t", setup.exe(), "grp/c.txt"});
    EXPECT_EQ(tested.exit_code, 0) << tested.out << tested.err;
    sfx::RunResult extracted = sfx::run(VADIDO_UNPACK_PATH, {"-x", "-C", setup / "out", setup.exe(), "grp/c.txt"});
    EXPECT_EQ(extracted.exit_code, 0) << extracted.out << extracted.err;
    EXPECT_EQ(sfx::read_file(setup / "out/grp/c.txt"), g.c.content);
    EXPECT_FALSE(sfx::exists(setup / "out/grp/b.txt"));
    // An existing C is tested before it is replaced (the run keeps no
    // damaged data), and decoded again from the same buffer.
    sfx::write_file(setup / "out/grp/c.txt", "old");
    sfx::RunResult again = sfx::run(VADIDO_UNPACK_PATH, {"-x", "-y", "-C", setup / "out", setup.exe(), "grp/b.txt", "grp/c.txt"});
    EXPECT_EQ(again.exit_code, 0) << again.out << again.err;
    EXPECT_EQ(sfx::read_file(setup / "out/grp/b.txt"), g.b.content);
    EXPECT_EQ(sfx::read_file(setup / "out/grp/c.txt"), g.c.content);
    sfx::RunResult listed = sfx::run(VADIDO_UNPACK_PATH, {setup.exe()});
    EXPECT_EQ(listed.exit_code, 0) << listed.out << listed.err;
}

} // namespace
