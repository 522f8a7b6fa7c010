// The digest trailer as a user meets it: every self-extractor the packer
// writes ends with the BLAKE2b-512 of every byte in front of it, and the
// self-extractor checks it before it writes or runs anything.  Every byte
// from the main header to the end of a small installer flipped in turn, a
// sample of a larger one, the file cut at every length of its last 200
// bytes and at sampled places: t, the setup flow and vadido-unpack -t end
// with the Damaged-file line, exit 1, nothing written, nothing run.  Flips
// in the module's own code are sampled and what they do recorded.  Then
// trailers that break the rules (a flag with no trailer, huge and
// overlapping sizes, a misplaced trailer), l and v of a damaged file, the
// GNU form, --no-digest archives as before, an older module refused, and
// what vadido-unpack shows.
#include "tests/test_pack_support.h"

#include <sodium.h>

#include <map>
#include <random>

using namespace pack_test;

namespace {

const char digest_line[] = "Damaged file: its digest does not match";
const char trailer_line[] = "Damaged file: bad trailer";
const char damaged_prefix[] = "Damaged file: ";

// The setup script: leaves ran.marker where it runs.
const char setup_script[] = "#!/bin/sh\necho ran > ran.marker\n";

// An installer: a setup script, a readme and a link to it.
void make_installer_tree(const std::string& root)
{
    make_file(root + "/app/setup.sh", setup_script, 1700000000, 0755);
    make_file(root + "/app/readme.txt", "read me\n", 1700000000, 0644);
    std::filesystem::create_symlink("readme.txt", root + "/app/link");
}

// Packs app/ of `dir` into dir/NAME with the setup command and `options`.
std::string pack_installer(const sfx::TempDir& dir, const std::vector<std::string>& options = {},
                           const std::string& name = "out.sfx")
{
    if (!sfx::exists(dir / "app"))
        make_installer_tree(dir.path());
    std::vector<std::string> arguments = {"-q", "--module", sfx::module_path(), "--run", "./app/setup.sh"};
    arguments.insert(arguments.end(), options.begin(), options.end());
    arguments.insert(arguments.end(), {name, "app"});
    sfx::RunResult packed = run_packer(dir.path(), arguments, {"TZ=UTC0", "SOURCE_DATE_EPOCH=1700000000"});
    EXPECT_EQ(packed.exit_code, 0) << packed.err;
    return dir / name;
}

size_t module_size()
{
    return sfx::read_file(sfx::module_path()).size();
}

void put_number(std::string& bytes, size_t at, uint32_t value, unsigned width)
{
    for (unsigned i = 0; i < width; i++)
        bytes[at + i] = static_cast<char>(value >> (8 * i));
}

std::string blake2b_of(const std::string& bytes, size_t count)
{
    unsigned char digest[trailer_digest_size];
    crypto_generichash(digest, sizeof digest, reinterpret_cast<const unsigned char*>(bytes.data()), count,
                       nullptr, 0);
    return std::string(reinterpret_cast<const char*>(digest), sizeof digest);
}

std::string hex_of(const std::string& bytes)
{
    static const char digits[] = "0123456789abcdef";
    std::string hex;
    for (unsigned char byte : bytes) {
        hex += digits[byte >> 4];
        hex += digits[byte & 0x0F];
    }
    return hex;
}

// The CRC of the trailer that ends `bytes`, its footer giving `size`, set
// again over what it holds now.
void seal_trailer(std::string& bytes, uint32_t size)
{
    size_t footer = bytes.size() - trailer_footer_size;
    put_number(bytes, footer + footer_size_offset, size, 4);
    size_t start = size <= bytes.size() ? bytes.size() - size : 0;
    std::string covered = bytes.substr(start, footer + footer_crc_offset - start);
    put_number(bytes, footer + footer_crc_offset, writer::crc32(writer::as_bytes(covered)), 4);
}

// An unsigned trailer for the digest of the first `covered` bytes of `bytes`.
std::string trailer_for(const std::string& bytes, size_t covered)
{
    std::string trailer(trailer_unsigned_size, '\0');
    trailer[trailer_digest_kind_offset] = static_cast<char>(trailer_digest_blake2b);
    trailer.replace(trailer_digest_offset, trailer_digest_size, blake2b_of(bytes, covered));
    size_t footer = trailer_unsigned_size - trailer_footer_size;
    put_number(trailer, footer + footer_version_offset, trailer_version, 2);
    trailer.replace(footer + footer_magic_offset, footer_magic_size, "VADIDOTR");
    seal_trailer(trailer, trailer_unsigned_size);
    return trailer;
}

// Where the main header's frame that starts at `archive` ends.
size_t main_frame_end(const std::string& bytes, size_t archive)
{
    size_t at = archive + 4 + little_endian(bytes, archive + 2, 2) + 4;
    while (size_t size = little_endian(bytes, at, 2))
        at += 2 + size + 4;
    return at + 2;
}

// A copy of a self-extractor in a folder of its own, with an empty target
// folder T beside it.
class Copy {
public:
    explicit Copy(const std::string& bytes)
    {
        exe_ = dir_ / "copy.sfx";
        sfx::write_file(exe_, bytes);
        chmod(exe_.c_str(), 0755);
        std::filesystem::create_directories(dir_ / "T");
    }

    sfx::RunResult run(const std::vector<std::string>& arguments, int timeout_seconds = 120) const
    {
        sfx::RunOptions options;
        options.cwd = dir_.path();
        options.environment = base_environment();
        options.timeout_seconds = timeout_seconds;
        return sfx::run(exe_, arguments, options);
    }

    sfx::RunResult unpack(const std::vector<std::string>& arguments) const
    {
        sfx::RunOptions options;
        options.cwd = dir_.path();
        std::vector<std::string> with_file = arguments;
        with_file.push_back(exe_);
        return sfx::run(VADIDO_UNPACK_PATH, with_file, options);
    }

    // The setup flow: everything extracted into T/, then the setup command.
    sfx::RunResult setup_flow() const { return run({"-y", dir_ / "T/"}); }

    bool nothing_written() const
    {
        return names_in(dir_ / "T").empty() && names_in(dir_.path()) == std::vector<std::string>{"T", "copy.sfx"};
    }

    const std::string& exe() const { return exe_; }
    std::string folder(const std::string& name) const { return dir_ / name; }

private:
    sfx::TempDir dir_;
    std::string exe_;
};

// t, the setup flow and vadido-unpack -t of `bytes` each end with a line
// that starts with `line` (the whole Damaged-file line when it is given
// whole), exit 1, and leave nothing behind.
void expect_refused(const std::string& bytes, const std::string& where, const std::string& line = damaged_prefix)
{
    Copy copy(bytes);
    sfx::RunResult tested = copy.run({"-t"});
    EXPECT_EQ(tested.exit_code, 1) << where << "\n" << tested.out;
    EXPECT_NE(tested.out.find("\n" + line), std::string::npos) << where << "\n" << tested.out;
    EXPECT_EQ(tested.out.find("Testing"), std::string::npos) << where << "\n" << tested.out;
    sfx::RunResult installed = copy.setup_flow();
    EXPECT_EQ(installed.exit_code, 1) << where << "\n" << installed.out;
    EXPECT_NE(installed.out.find("\n" + line), std::string::npos) << where << "\n" << installed.out;
    EXPECT_EQ(installed.err, "") << where;
    EXPECT_TRUE(copy.nothing_written()) << where << "\n" << installed.out;
    sfx::RunResult unpacked = copy.unpack({"-t"});
    EXPECT_EQ(unpacked.exit_code, 1) << where;
    EXPECT_NE(unpacked.err.find(": " + line), std::string::npos) << where << "\n" << unpacked.err;
    EXPECT_EQ(unpacked.out, "") << where;
}

// ---------------------------------------------------------------------------
// Sweeps
// ---------------------------------------------------------------------------

// In shards that run side by side: every shard_count-th byte each.
constexpr int shard_count = 4;

class DigestByteSweep : public ::testing::TestWithParam<int> {};

TEST_P(DigestByteSweep, EveryByteFromTheMainHeaderToTheEndFlippedEndsTheRunBeforeAnything)
{
    sfx::TempDir dir;
    std::string bytes = sfx::read_file(pack_installer(dir));
    size_t start = module_size();
    ASSERT_EQ(bytes.substr(start, 2), "\x60\xEA");
    for (size_t at = start + static_cast<size_t>(GetParam()); at < bytes.size(); at += shard_count) {
        std::string damaged = bytes;
        damaged[at] = static_cast<char>(damaged[at] ^ (1 << (at % 8)));
        expect_refused(damaged, "flip at " + std::to_string(at) + " of " + std::to_string(bytes.size()));
    }
}

INSTANTIATE_TEST_SUITE_P(Shards, DigestByteSweep, ::testing::Range(0, shard_count));

TEST(DigestSweep, SampledFlipsOfALargerSelfExtractorEndTheRunBeforeAnything)
{
    sfx::TempDir dir;
    make_installer_tree(dir.path());
    make_file(dir / "app/data.bin", random_bytes(150000, 3));
    make_file(dir / "app/text.txt", repeated("installer text, repeated at many distances\n", 120000));
    std::string bytes = sfx::read_file(pack_installer(dir));
    size_t start = module_size();
    std::mt19937 generator(19);
    for (int i = 0; i < 120; i++) {
        size_t at = start + generator() % (bytes.size() - start);
        std::string damaged = bytes;
        damaged[at] = static_cast<char>(damaged[at] ^ (1 << (generator() % 8)));
        expect_refused(damaged, "flip at " + std::to_string(at));
    }
}

TEST(DigestSweep, EveryCutOfTheLastBytesAndSampledCutsEndTheRunBeforeAnything)
{
    sfx::TempDir dir;
    make_installer_tree(dir.path());
    make_file(dir / "app/noise.bin", random_bytes(3000, 5));
    std::string bytes = sfx::read_file(pack_installer(dir));
    // A file cut inside its main header has no main header to say that a
    // trailer must end it: that is not an archive ("Bad archive header").
    size_t after_main = main_frame_end(bytes, module_size());
    ASSERT_GT(bytes.size() - after_main, 400u);
    for (size_t length = bytes.size() - 200; length < bytes.size(); length++)
        expect_refused(bytes.substr(0, length), "cut to " + std::to_string(length), trailer_line);
    for (size_t length = after_main; length < bytes.size() - 200; length += 97)
        expect_refused(bytes.substr(0, length), "cut to " + std::to_string(length), trailer_line);
}

// The module cannot be relied on to catch a change of its own code: such a
// copy may fail anywhere, or run.  What a sample of them did is printed
// (and recorded as the test's properties), nothing is required.
TEST(DigestSweep, FlipsInTheModulesOwnCodeAreRecorded)
{
    sfx::TempDir dir;
    std::string bytes = sfx::read_file(pack_installer(dir));
    size_t start = module_size();
    std::mt19937 generator(23);
    std::map<std::string, int> outcomes;
    for (int i = 0; i < 24; i++) {
        size_t at = generator() % start;
        std::string damaged = bytes;
        damaged[at] = static_cast<char>(damaged[at] ^ (1 << (generator() % 8)));
        Copy copy(damaged);
        sfx::RunResult tested = copy.run({"-t"}, 10);
        std::string outcome = tested.signal != 0            ? "ended by a signal"
                              : tested.out.find(digest_line) != std::string::npos ? "digest does not match"
                              : tested.exit_code == 0       ? "tested OK"
                                                            : "exit " + std::to_string(tested.exit_code);
        outcomes[outcome]++;
    }
    for (const auto& [outcome, count] : outcomes) {
        std::cout << "module code flips: " << count << " of 24 " << outcome << "\n";
        testing::Test::RecordProperty("flips " + outcome, count);
    }
}

// ---------------------------------------------------------------------------
// Single cases
// ---------------------------------------------------------------------------

// The one-bit changes that once passed silently: a main header that lost
// its flags or its CRC (its setup command gone with it), and the Unix block
// of a link.
TEST(DigestCases, OneBitFlipsThatOncePassedNowEndWithTheDamagedFileLine)
{
    sfx::TempDir dir;
    std::string bytes = sfx::read_file(pack_installer(dir));
    size_t archive = module_size();
    size_t basic = little_endian(bytes, archive + 2, 2);
    size_t unix_block = bytes.find("UX", bytes.find("app\\link", archive));
    ASSERT_LT(unix_block, bytes.size() - trailer_unsigned_size);
    const std::pair<const char*, size_t> flips[] = {
        {"main header flags: the trailer's flag itself", archive + 4 + 4},
        {"main header CRC", archive + 4 + basic},
        {"main header size", archive + 2},
        {"the link's Unix block: its mode", unix_block + 4},
    };
    for (const auto& [what, at] : flips) {
        std::string damaged = bytes;
        damaged[at] = static_cast<char>(damaged[at] ^ (at == archive + 8 ? flag_secured : 0x01));
        expect_refused(damaged, what, digest_line);
    }
}

// Trailers that break the rules, each with its line.
TEST(DigestCases, TrailersThatBreakTheRulesAreRefused)
{
    sfx::TempDir dir;
    std::string bytes = sfx::read_file(pack_installer(dir));
    std::string plain = sfx::read_file(pack_installer(dir, {"--no-digest"}, "plain.sfx"));
    size_t archive = module_size();
    size_t footer = bytes.size() - trailer_footer_size;

    struct Case {
        const char* what;
        std::string bytes;
        const char* line;
    };
    std::vector<Case> cases;
    // A --no-digest archive whose main header says that a trailer ends it.
    std::string flagged = plain;
    size_t basic = little_endian(flagged, archive + 2, 2);
    flagged[archive + 8] = static_cast<char>(flagged[archive + 8] | flag_secured);
    put_number(flagged, archive + 4 + basic,
               writer::crc32(writer::as_bytes(flagged.substr(archive + 4, basic))), 4);
    cases.push_back({"a flag with no trailer", flagged, trailer_line});
    cases.push_back({"the trailer cut off", bytes.substr(0, bytes.size() - trailer_unsigned_size), trailer_line});
    std::string huge = bytes;
    seal_trailer(huge, 0xFFFFFFF0u);
    cases.push_back({"a huge trailer size", huge, trailer_line});
    std::string past = bytes;
    seal_trailer(past, static_cast<uint32_t>(bytes.size() + 1));
    cases.push_back({"a size past the file's start", past, trailer_line});
    std::string whole = bytes;
    seal_trailer(whole, static_cast<uint32_t>(bytes.size()));
    cases.push_back({"a size that takes the whole file", whole, trailer_line});
    std::string into = bytes;
    seal_trailer(into, trailer_unsigned_size + 100);
    cases.push_back({"a size that reaches into the archive", into, trailer_line});
    std::string version = bytes;
    version[footer + footer_version_offset] = 2;
    seal_trailer(version, trailer_unsigned_size);
    cases.push_back({"another version", version, trailer_line});
    std::string digest = bytes;
    digest[bytes.size() - trailer_unsigned_size + trailer_digest_offset + 7] ^= 0x10;
    seal_trailer(digest, trailer_unsigned_size);
    cases.push_back({"another digest, its CRC right", digest, digest_line});
    std::string wrong = plain + trailer_for(plain, plain.size());
    wrong[archive + 40] ^= 0x01; // a trailer of an archive of before, then a change
    cases.push_back({"an added trailer, the file changed after", wrong, digest_line});

    for (const Case& c : cases)
        expect_refused(c.bytes, c.what, c.line);
}

// A trailer that does not begin right behind the end-of-archive marker
// (its digest right) is found when the walk reaches the marker: t and l
// end there with the line.
TEST(DigestCases, ATrailerThatDoesNotFollowTheEndMarkerIsRefused)
{
    sfx::TempDir dir;
    std::string bytes = sfx::read_file(pack_installer(dir));
    std::string front = bytes.substr(0, bytes.size() - trailer_unsigned_size) + std::string(16, '\0');
    Copy copy(front + trailer_for(front, front.size()));
    for (const char* command : {"-t", "-l"}) {
        sfx::RunResult run = copy.run({command});
        EXPECT_EQ(run.exit_code, 1) << command;
        EXPECT_TRUE(run.out.ends_with(std::string("\n") + trailer_line + "\n")) << run.out;
    }
    sfx::RunResult unpacked = copy.unpack({"-t"});
    EXPECT_EQ(unpacked.exit_code, 1);
    EXPECT_NE(unpacked.err.find(trailer_line), std::string::npos) << unpacked.err;
    EXPECT_FALSE(sfx::exists(copy.folder("T/ran.marker")));
}

// A trailer added to an archive of before is checked as well: the file
// ends with one.
TEST(DigestCases, AGoodTrailerOnAnArchiveWithoutTheFlagIsCheckedAndPasses)
{
    sfx::TempDir dir;
    std::string plain = sfx::read_file(pack_installer(dir, {"--no-digest"}));
    Copy copy(plain + trailer_for(plain, plain.size()));
    sfx::RunResult installed = copy.setup_flow();
    EXPECT_EQ(installed.exit_code, 0) << installed.out;
    EXPECT_TRUE(sfx::exists(copy.folder("T/ran.marker")));
}

TEST(DigestCases, ListingsOfADamagedFileListAndEndWithTheLine)
{
    sfx::TempDir dir;
    std::string bytes = sfx::read_file(pack_installer(dir));
    size_t at = bytes.rfind("read me\n");
    ASSERT_NE(at, std::string::npos);
    bytes[at] ^= 0x01;
    Copy copy(bytes);
    for (const char* command : {"-l", "-v"}) {
        sfx::RunResult listed = copy.run({command});
        EXPECT_EQ(listed.exit_code, 1) << command;
        EXPECT_NE(listed.out.find("readme.txt"), std::string::npos) << listed.out;
        EXPECT_TRUE(listed.out.ends_with(std::string("\n") + digest_line + "\n")) << listed.out;
    }
    sfx::RunResult listed = copy.unpack({});
    EXPECT_EQ(listed.exit_code, 1);
    EXPECT_NE(listed.out.find("readme.txt"), std::string::npos) << listed.out;
    EXPECT_EQ(listed.err, "vadido-unpack: " + copy.exe() + ": " + digest_line + "\n");
    // e extracts nothing either.
    sfx::RunResult extracted = copy.run({"-e", "-y", copy.folder("T/")});
    EXPECT_EQ(extracted.exit_code, 1);
    EXPECT_TRUE(copy.nothing_written());
}

TEST(DigestCases, TheGnuFormTellsTheLineOnStandardError)
{
    sfx::TempDir dir;
    std::string bytes = sfx::read_file(pack_installer(dir));
    bytes[bytes.rfind("read me\n")] ^= 0x01;
    Copy copy(bytes);
    for (const std::vector<std::string>& arguments : std::vector<std::vector<std::string>>{
             {"--test"}, {"--extract", "--yes", "--target", copy.folder("T")}, {"--quiet", "--yes", "--test"}}) {
        sfx::RunResult run = copy.run(arguments);
        EXPECT_EQ(run.exit_code, 1) << arguments[0];
        EXPECT_EQ(run.err, std::string("copy.sfx: ") + digest_line + "\n") << arguments[0];
    }
    EXPECT_TRUE(copy.nothing_written());
}

// ---------------------------------------------------------------------------
// The packer
// ---------------------------------------------------------------------------

// --no-digest writes the archive of before: the same entries, byte for byte,
// without the flag, the needs word and the trailer.  (That it is the
// previous packer's archive byte for byte is PackUnix's golden test.)
TEST(DigestPacker, NoDigestWritesTheArchiveOfBeforeAndTheDigestOnlyAddsItsParts)
{
    sfx::TempDir dir;
    // Without groups, whose needs word would stand behind the digest's.
    ParsedArchive with = parse_self_extractor(pack_installer(dir, {"--no-solid"}));
    ParsedArchive without = parse_self_extractor(pack_installer(dir, {"--no-solid", "--no-digest"}, "plain.sfx"));
    EXPECT_EQ(with.main.flags, flag_secured);
    EXPECT_EQ(with.trailer.size(), trailer_unsigned_size);
    ASSERT_EQ(with.main.extended.size(), 2u);
    EXPECT_EQ(with.main.extended[0], std::string("UN\x01\x01" "digest", 10) + '\0');
    EXPECT_EQ(without.main.flags, 0);
    EXPECT_EQ(without.trailer, "");
    ASSERT_EQ(without.main.extended.size(), 1u);
    EXPECT_EQ(without.main.extended[0], with.main.extended[1]);
    EXPECT_EQ(without.main.file_crc, 0u);
    EXPECT_EQ(with.main.file_crc, 0u); // the envelope position, written 0
    ASSERT_EQ(with.entries.size(), without.entries.size());
    for (size_t i = 0; i < with.entries.size(); i++) {
        EXPECT_EQ(with.entries[i].stored_path, without.entries[i].stored_path);
        EXPECT_EQ(with.entries[i].extended, without.entries[i].extended);
        EXPECT_EQ(with.entries[i].data, without.entries[i].data);
    }
    // Reproducible, with and without.
    EXPECT_TRUE(sfx::read_file(pack_installer(dir, {"--no-solid", "--name", "out.sfx"}, "again.sfx")) ==
                sfx::read_file(dir / "out.sfx"));
    EXPECT_TRUE(sfx::read_file(pack_installer(dir, {"--no-solid", "--no-digest", "--name", "plain.sfx"}, "again-plain.sfx")) ==
                sfx::read_file(dir / "plain.sfx"));
}

TEST(DigestPacker, ABareArchiveEndsWithTheDigestOfItsOwnBytes)
{
    sfx::TempDir dir;
    make_file(dir / "a.txt", "bare\n");
    sfx::RunResult packed = run_packer(dir.path(), {"-q", "--archive-only", "out.zeb", "a.txt"});
    ASSERT_EQ(packed.exit_code, 0) << packed.err;
    ParsedArchive archive = parse_archive(sfx::read_file(dir / "out.zeb"));
    EXPECT_EQ(archive.trailer.size(), trailer_unsigned_size);
    sfx::RunResult tested = sfx::run(VADIDO_UNPACK_PATH, {"--archive-only", "-t", dir / "out.zeb"});
    EXPECT_EQ(tested.exit_code, 0) << tested.err;
}

// A module of before (its marker names no "digest") would not check the
// trailer: the packer refuses to put it in front of an archive with one.
TEST(DigestPacker, AModuleThatDoesNotKnowTheDigestIsRefused)
{
    sfx::TempDir dir;
    make_file(dir / "a.txt", "a\n");
    auto module = [&](const std::string& known) {
        std::string bytes = std::string("\x7f" "ELF", 4) + std::string(60, '\0') + "VADIDO module, version 9.9" +
                            std::string(1, '\0') + "knows:" + known + std::string(1, '\0');
        sfx::write_file(dir / "module", bytes);
        return dir / "module";
    };
    for (const char* known : {"", " parts"}) {
        sfx::RunResult refused = run_packer(dir.path(), {"-q", "--module", module(known), "out.sfx", "a.txt"});
        EXPECT_EQ(refused.exit_code, 1);
        EXPECT_NE(refused.err.find("this module does not understand 'digest'"), std::string::npos) << refused.err;
        EXPECT_FALSE(sfx::exists(dir / "out.sfx"));
        EXPECT_EQ(run_packer(dir.path(), {"-q", "--no-digest", "--module", module(known), "out.sfx", "a.txt"})
                      .exit_code,
                  0);
        std::filesystem::remove(dir / "out.sfx");
    }
    EXPECT_EQ(run_packer(dir.path(), {"-q", "--module", module(" digest"), "out.sfx", "a.txt"}).exit_code, 0);
}

// ---------------------------------------------------------------------------
// vadido-unpack
// ---------------------------------------------------------------------------

TEST(DigestUnpack, InfoAndJsonShowTheStatusAndTheDigest)
{
    sfx::TempDir dir;
    std::string good = pack_installer(dir);
    std::string plain = pack_installer(dir, {"--no-digest"}, "plain.sfx");
    std::string bytes = sfx::read_file(good);
    std::string hex = hex_of(blake2b_of(bytes, bytes.size() - trailer_unsigned_size));
    bytes[bytes.rfind("read me\n")] ^= 0x01;
    std::string damaged = dir / "damaged.sfx";
    sfx::write_file(damaged, bytes);

    struct Case {
        std::string file;
        std::string info_line;
        std::string json;
        int exit_code;
    };
    const Case cases[] = {
        {good, "Digest: good, BLAKE2b-512 " + hex + "\n",
         "\"digest\": {\"status\": \"good\", \"blake2b\": \"" + hex + "\", \"problem\": null}", 0},
        {plain, "Digest: none\n", "\"digest\": {\"status\": \"none\", \"blake2b\": null, \"problem\": null}", 0},
        {damaged, "Digest: damaged (" + std::string(digest_line) + "), BLAKE2b-512 " + hex + "\n",
         "\"digest\": {\"status\": \"damaged\", \"blake2b\": \"" + hex + "\", \"problem\": \"" + digest_line + "\"}",
         1},
    };
    for (const Case& c : cases) {
        sfx::RunResult info = sfx::run(VADIDO_UNPACK_PATH, {"--info", c.file});
        EXPECT_EQ(info.exit_code, c.exit_code) << c.file;
        EXPECT_NE(info.out.find("\n" + c.info_line), std::string::npos) << info.out;
        sfx::RunResult json = sfx::run(VADIDO_UNPACK_PATH, {"--info", "--json", c.file});
        EXPECT_NE(json.out.find(c.json), std::string::npos) << json.out;
        if (c.exit_code != 0) {
            EXPECT_EQ(info.err, "vadido-unpack: " + c.file + ": " + digest_line + "\n");
        }
    }
}

TEST(DigestUnpack, TestAndExtractOfADamagedFileEndBeforeAnyEntry)
{
    sfx::TempDir dir;
    std::string bytes = sfx::read_file(pack_installer(dir));
    bytes[bytes.rfind("read me\n")] ^= 0x01;
    Copy copy(bytes);
    for (const std::vector<std::string>& arguments :
         std::vector<std::vector<std::string>>{{"-t"}, {"-x", "-C", copy.folder("T")}}) {
        sfx::RunResult run = copy.unpack(arguments);
        EXPECT_EQ(run.exit_code, 1) << arguments[0];
        EXPECT_EQ(run.out, "") << arguments[0];
        EXPECT_EQ(run.err, "vadido-unpack: " + copy.exe() + ": " + digest_line + "\n");
    }
    EXPECT_TRUE(copy.nothing_written());
}

} // namespace
