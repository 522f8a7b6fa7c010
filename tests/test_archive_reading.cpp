// The CRC-32 and the header reader's limits, run in-process on the real code.
#include "archive/crc_accumulator.h"
#include "archive/entry_header.h"
#include "archive/header_reader.h"
#include "archive/needs_block.h"
#include "archive/run_block.h"
#include "archive/unix_block.h"
#include "base/run_state.h"
#include "control/entry_point.h"
#include "pack/writer/archive_writer.h"
#include "platform/archive_stream.h"
#include "platform/platform.h"
#include "tests/support/sfx.h"

#include <cstring>
#include <gtest/gtest.h>

namespace {

uint32_t module_crc(const std::string& text, size_t piece)
{
    crc32 = crc_start_value;
    for (size_t at = 0; at < text.size(); at += piece)
        crc_update_block(reinterpret_cast<const uint8_t*>(text.data()) + at,
                         std::min(piece, text.size() - at));
    return ~crc32;
}

// The CRC-32 by its definition, a bit at a time: the oracle of the
// module's methods (which the packer uses too).
uint32_t crc_by_bits(const uint8_t* data, size_t count, uint32_t previous = 0)
{
    uint32_t crc = ~previous;
    for (size_t i = 0; i < count; i++) {
        crc ^= data[i];
        for (int bit = 0; bit < 8; bit++)
            crc = (crc & 1) != 0 ? (crc >> 1) ^ 0xEDB88320u : crc >> 1;
    }
    return ~crc;
}

// Both methods, the portable table one and the processor's carry-less
// multiplication where it has one, give the CRC of the definition for
// every length, and so does the packer's, fed in pieces.
class Crc32Methods : public testing::TestWithParam<bool> {
protected:
    void SetUp() override
    {
        build_crc_table();
        crc_choose_portable(GetParam());
    }
    void TearDown() override { crc_choose_portable(false); }
};

INSTANTIATE_TEST_SUITE_P(Portable, Crc32Methods, testing::Values(true, false));

TEST_P(Crc32Methods, EveryLengthAndAlignment)
{
    std::vector<uint8_t> data(5000);
    for (size_t i = 0; i < data.size(); i++)
        data[i] = static_cast<uint8_t>(i * 131 + (i >> 7) * 17);
    for (size_t start : {0, 1, 7}) {
        for (size_t length = 0; length < 600; length++) {
            crc32 = crc_start_value;
            crc_update_block(data.data() + start, length);
            ASSERT_EQ(~crc32, crc_by_bits(data.data() + start, length)) << start << " " << length;
        }
        crc32 = crc_start_value;
        crc_update_block(data.data() + start, data.size() - start);
        EXPECT_EQ(~crc32, crc_by_bits(data.data() + start, data.size() - start));
    }
}

TEST_P(Crc32Methods, PackersCrcInPiecesIsTheDefinitions)
{
    std::vector<uint8_t> data(70000);
    uint32_t state = 12345;
    for (uint8_t& byte : data) {
        state = state * 1103515245u + 12345u;
        byte = static_cast<uint8_t>(state >> 24);
    }
    const uint32_t whole = crc_by_bits(data.data(), data.size());
    EXPECT_EQ(writer::crc32(data), whole);
    for (size_t piece : {1, 15, 16, 63, 64, 65, 4096, 65536}) {
        uint32_t crc = 0;
        for (size_t at = 0; at < data.size(); at += piece)
            crc = writer::crc32({data.data() + at, std::min(piece, data.size() - at)}, crc);
        EXPECT_EQ(crc, whole) << piece;
    }
    EXPECT_EQ(writer::crc32({}), 0u);
}

TEST_P(Crc32Methods, KnownVectorsInAnyPieces)
{
    EXPECT_EQ(module_crc("", 1), 0u);
    EXPECT_EQ(module_crc("123456789", 9), 0xCBF43926u);
    std::string long_text;
    for (int i = 0; i < 1000; i++)
        long_text += static_cast<char>(i * 7 + i / 3);
    uint32_t whole = module_crc(long_text, long_text.size());
    EXPECT_EQ(whole, crc_by_bits(reinterpret_cast<const uint8_t*>(long_text.data()), long_text.size()));
    for (size_t piece : {1, 3, 4, 5, 7, 8, 9, 13, 64})
        EXPECT_EQ(module_crc(long_text, piece), whole) << piece;
}

// Writes `bytes` to a file, opens it as the archive stream and reads one
// header; returns the exit code of a fatal ending, or 100 + its result.
int read_one(void* is_main)
{
    return 100 + read_header(is_main != nullptr);
}

int read_header_from(const std::vector<uint8_t>& bytes, bool is_main = false)
{
    static sfx::TempDir dir;
    std::string path = dir / "frame";
    sfx::write_file(path, std::string(bytes.begin(), bytes.end()));
    reset_module_state();
    build_crc_table();
    run_state.banner_shown = true;
    EXPECT_TRUE(stream_open(path.c_str()));
    int code = platform_run_in_process(read_one, is_main ? &run_state.banner_shown : nullptr);
    stream_close();
    return code;
}

std::vector<uint8_t> frame(writer::Header header)
{
    writer::ArchiveWriter writer;
    writer.entry(header, {});
    return writer.bytes();
}

TEST(HeaderReader, NamePositionOutsideThePathGivesAnEmptyName)
{
    for (uint16_t position : {uint16_t(6), uint16_t(200), uint16_t(0x8000), uint16_t(0xFFFF)}) {
        writer::Header header = sfx::file_header("DIR\\AB");
        header.name_position = position;
        EXPECT_EQ(read_header_from(frame(header)), 101);
        EXPECT_STREQ(entry_header.stored_path, "DIR/AB");
        EXPECT_EQ(entry_header.entry_name, entry_header.stored_path + 6);
    }
    writer::Header inside = sfx::file_header("DIR\\AB");
    EXPECT_EQ(read_header_from(frame(inside)), 101);
    EXPECT_STREQ(entry_header.entry_name, "AB");
}

TEST(HeaderReader, TextsWithoutNulEndAtTheHeaderEnd)
{
    writer::Header header = sfx::file_header("PATH");
    header.terminate_path = false;
    header.comment = "";
    header.terminate_comment = false;
    EXPECT_EQ(read_header_from(frame(header)), 101);
    EXPECT_STREQ(entry_header.stored_path, "PATH");
    EXPECT_STREQ(entry_header.entry_comment, "");

    header = sfx::file_header("P");
    header.comment = "NOTE";
    header.terminate_comment = false;
    EXPECT_EQ(read_header_from(frame(header)), 101);
    EXPECT_STREQ(entry_header.entry_comment, "NOTE");
}

TEST(HeaderReader, LongPathIsCutAndTheCommentStillFound)
{
    writer::Header header = sfx::file_header(std::string(600, 'p'));
    header.comment = "after";
    EXPECT_EQ(read_header_from(frame(header)), 101);
    EXPECT_EQ(strlen(entry_header.stored_path), 511u);
    EXPECT_STREQ(entry_header.entry_comment, "after");
}

TEST(HeaderReader, FixedSizeAtOrPastTheHeaderEndGivesEmptyTexts)
{
    writer::Header header = sfx::file_header("");
    header.fixed_size = 40;
    header.terminate_path = false;
    header.terminate_comment = false; // the basic header is exactly 40 bytes
    EXPECT_EQ(read_header_from(frame(header)), 101);
    EXPECT_STREQ(entry_header.stored_path, "");
    EXPECT_STREQ(entry_header.entry_comment, "");
}

TEST(HeaderReader, ShortHeaderReadsMissingFixedFieldsAsZero)
{
    // First a full header leaves its bytes in the reader's buffer.
    writer::Header full = sfx::file_header("FULL");
    full.file_attributes = 0x21;
    full.name_position = 0;
    EXPECT_EQ(read_header_from(frame(full)), 101);
    // Then a 10-byte basic header: everything from offset 10 on reads as 0.
    std::vector<uint8_t> basic = {0x0A, 11, 1, 0, 0, 1, 0, 0, 0x44, 0x33};
    std::vector<uint8_t> bytes = {0x60, 0xEA, 10, 0};
    bytes.insert(bytes.end(), basic.begin(), basic.end());
    uint32_t crc = writer::crc32(basic);
    for (int i = 0; i < 4; i++)
        bytes.push_back(static_cast<uint8_t>(crc >> (8 * i)));
    bytes.push_back(0);
    bytes.push_back(0);
    EXPECT_EQ(read_header_from(bytes), 101);
    EXPECT_EQ(entry_header.date_time, 0x3344u);
    EXPECT_EQ(entry_header.compressed_size, 0);
    EXPECT_EQ(entry_header.file_attributes, 0);
    EXPECT_STREQ(entry_header.stored_path, "");
}

TEST(HeaderReader, OtherHostsLoseBitSevenAndBackslashesBecomeSlashes)
{
    writer::Header header = sfx::file_header("A\xAF" "B\\C\xC1" "\x80" "REST");
    header.host_os = 2;
    header.flags = 0x10;
    header.comment = "x/y\xE9";
    EXPECT_EQ(read_header_from(frame(header)), 101);
    EXPECT_STREQ(entry_header.stored_path, "A/B/CA");
    EXPECT_STREQ(entry_header.entry_comment, "x/yi");
}

TEST(HeaderReader, MainHeaderAloneSetsTheSecuredFlag)
{
    writer::Header header = sfx::file_header("A");
    header.flags = 0x40;
    header.file_crc = 1234;
    EXPECT_EQ(read_header_from(frame(header)), 101);
    EXPECT_FALSE(archive_reader.secured);
    EXPECT_EQ(read_header_from(frame(header), true), 101);
    EXPECT_TRUE(archive_reader.secured);
}

} // namespace

// ---------------------------------------------------------------------------
// The Unix block
// ---------------------------------------------------------------------------

namespace {

void put(std::vector<uint8_t>& bytes, uint64_t value, int count)
{
    for (int i = 0; i < count; i++)
        bytes.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

// A Unix block's data: tag, version, kind, mode, seconds, nanoseconds.
std::vector<uint8_t> unix_data(uint8_t kind, uint16_t mode, int64_t seconds, uint32_t nanoseconds,
                               const char* tag = "UX", uint8_t version = 1)
{
    std::vector<uint8_t> data = {static_cast<uint8_t>(tag[0]), static_cast<uint8_t>(tag[1]), version,
                                 kind};
    put(data, mode, 2);
    put(data, static_cast<uint64_t>(seconds), 8);
    put(data, nanoseconds, 4);
    return data;
}

struct BlockCase {
    const char* name;
    uint8_t file_type;
    std::vector<std::vector<uint8_t>> blocks; // extended headers in order
    bool corrupt_first_crc;
    bool taken;             // a valid block is kept
    uint8_t kind;           // what it says when taken
    uint16_t mode;
    int64_t seconds;
    uint32_t nanoseconds;
};

std::vector<BlockCase> block_cases()
{
    std::vector<uint8_t> longer = unix_data(0, 0755, 5, 6);
    longer.resize(40, 0xEE);
    std::vector<uint8_t> short17 = unix_data(0, 0755, 5, 6);
    short17.resize(17);
    return {
        {"plain file", 0, {unix_data(0, 0755, 1700000000, 123456789)}, false, true, 0, 0755, 1700000000, 123456789},
        {"text file", 1, {unix_data(0, 0600, 0, 0)}, false, true, 0, 0600, 0, 0},
        {"before 1970", 0, {unix_data(0, 0644, -172800, 999999999)}, false, true, 0, 0644, -172800, 999999999},
        {"far future", 0, {unix_data(0, 0644, 5680281600LL, 0)}, false, true, 0, 0644, 5680281600LL, 0},
        {"directory", 3, {unix_data(1, 0700, 10, 0)}, false, true, 1, 0700, 10, 0},
        {"link", 0, {unix_data(2, 0777, 10, 0)}, false, true, 2, 0777, 10, 0},
        {"bits above 07777 dropped", 0, {unix_data(0, 0xF9ED, 1, 0)}, false, true, 0, 04755, 1, 0},
        {"fields past 18 bytes ignored", 0, {longer}, false, true, 0, 0755, 5, 6},
        {"first valid one counts", 0, {unix_data(0, 0700, 1, 0), unix_data(0, 0755, 2, 0)}, false, true, 0, 0700, 1, 0},
        {"an invalid one before it is passed over", 0, {unix_data(0, 0700, 1, 0, "ux"), unix_data(0, 0711, 2, 0)}, false, true, 0, 0711, 2, 0},
        {"other extended header before it", 0, {{1, 2, 3}, unix_data(0, 0711, 2, 0)}, false, true, 0, 0711, 2, 0},
        {"bad CRC, then a valid one", 0, {unix_data(0, 0700, 1, 0), unix_data(0, 0755, 2, 0)}, true, true, 0, 0755, 2, 0},
        {"wrong tag", 0, {unix_data(0, 0755, 1, 0, "XU")}, false, false, 0, 0, 0, 0},
        {"version 2", 0, {unix_data(0, 0755, 1, 0, "UX", 2)}, false, false, 0, 0, 0, 0},
        {"size 17", 0, {short17}, false, false, 0, 0, 0, 0},
        {"bad CRC", 0, {unix_data(0, 0755, 1, 0)}, true, false, 0, 0, 0, 0},
        {"nanoseconds 10^9", 0, {unix_data(0, 0755, 1, 1000000000)}, false, false, 0, 0, 0, 0},
        {"directory kind on a file", 0, {unix_data(1, 0755, 1, 0)}, false, false, 0, 0, 0, 0},
        {"file kind on a directory", 3, {unix_data(0, 0755, 1, 0)}, false, false, 0, 0, 0, 0},
        {"link kind on a directory", 3, {unix_data(2, 0755, 1, 0)}, false, false, 0, 0, 0, 0},
        {"kind 3", 0, {unix_data(3, 0755, 1, 0)}, false, false, 0, 0, 0, 0},
        {"file kind on file type 2", 2, {unix_data(0, 0755, 1, 0)}, false, false, 0, 0, 0, 0},
    };
}

} // namespace

TEST(UnixBlock, ValidBlocksAreTakenAndEveryOtherOnePassedOver)
{
    for (const BlockCase& c : block_cases()) {
        writer::Header header = sfx::file_header("DIR\\F");
        header.file_type = c.file_type;
        header.extended_headers = c.blocks;
        std::vector<uint8_t> bytes = frame(header);
        if (c.corrupt_first_crc) {
            size_t crc_at = bytes.size() - 2; // behind the list's end
            for (auto block = c.blocks.rbegin(); block != c.blocks.rend(); ++block)
                crc_at -= block->size() + 6;
            bytes[crc_at + 2 + c.blocks[0].size()] ^= 0x01;
        }
        bytes.insert(bytes.end(), {0x60, 0xEA, 0, 0}); // then the end marker
        ASSERT_EQ(read_header_from(bytes), 101) << c.name;
        EXPECT_EQ(unix_block.present, c.taken) << c.name;
        if (!c.taken)
            continue;
        EXPECT_EQ(unix_block.kind, c.kind) << c.name;
        EXPECT_EQ(unix_block.mode, c.mode) << c.name;
        EXPECT_EQ(unix_block.seconds, c.seconds) << c.name;
        EXPECT_EQ(unix_block.nanoseconds, c.nanoseconds) << c.name;
    }
}

TEST(UnixBlock, MainHeaderCarriesNoneAndTheNextHeaderStartsWithout)
{
    writer::Header header = sfx::file_header("A");
    header.extended_headers = {unix_data(0, 0755, 1, 0)};
    EXPECT_EQ(read_header_from(frame(header), true), 101);
    EXPECT_FALSE(unix_block.present);
    EXPECT_EQ(read_header_from(frame(header)), 101);
    EXPECT_TRUE(unix_block.present);
    EXPECT_EQ(read_header_from(frame(sfx::file_header("B"))), 101);
    EXPECT_FALSE(unix_block.present);
}

TEST(UnixBlock, CutShortEndsTheRunLikeAnyExtendedHeader)
{
    writer::Header header = sfx::file_header("A");
    std::vector<uint8_t> data = unix_data(0, 0755, 1, 0);
    data.resize(3000, 0x55); // larger than the header buffer
    header.extended_headers = {data};
    std::vector<uint8_t> whole = frame(header);
    EXPECT_EQ(read_header_from(whole), 101);
    EXPECT_TRUE(unix_block.present);
    for (size_t cut : {size_t(40), whole.size() - 3000, whole.size() - 5, whole.size() - 1})
        EXPECT_EQ(read_header_from({whole.begin(), whole.begin() + static_cast<long>(cut)}), 1) << cut;
}

// ---------------------------------------------------------------------------
// Blocks told apart by their tag, and the needs block
// ---------------------------------------------------------------------------

namespace {

std::vector<uint8_t> bytes_with(std::vector<uint8_t> data, std::initializer_list<uint8_t> more)
{
    data.insert(data.end(), more);
    return data;
}

// Reads a main header with `blocks` (the first one's CRC spoilt when
// asked), then the end marker; the exit code as read_header_from gives it.
int read_main_with(const std::vector<std::vector<uint8_t>>& blocks, bool spoil_first_crc = false)
{
    writer::Header header = sfx::main_header();
    header.extended_headers = blocks;
    std::vector<uint8_t> bytes = frame(header);
    if (spoil_first_crc) {
        size_t first = bytes.size() - 2;
        for (const std::vector<uint8_t>& block : blocks)
            first -= block.size() + 6;
        bytes[first + 2 + blocks[0].size()] ^= 0x01;
    }
    bytes.insert(bytes.end(), {0x60, 0xEA, 0, 0});
    return read_header_from(bytes, true);
}

std::string needs_words()
{
    std::string words;
    const char* word = needs_block.words;
    for (unsigned i = 0; i < needs_block.word_count; i++, word += strlen(word) + 1)
        words += std::string(words.empty() ? "" : " ") + word;
    return words;
}

} // namespace

TEST(ExtendedBlocks, EachKindIsFoundByItsTagOnlyWhereItMayStand)
{
    std::vector<uint8_t> run = writer::run_block(0, {"/bin/true"});
    std::vector<uint8_t> needs = writer::needs_block({"digest", "x-2"});
    std::vector<uint8_t> unix_18 = unix_data(0, 0755, 1, 0);
    // In the main header: the run and needs blocks behind blocks of other
    // tags and sizes, a Unix block among them, all passed over.
    ASSERT_EQ(read_main_with({{1}, {'Z', 'Z', 1, 2, 3, 4, 5, 6}, unix_18, needs, run}), 101);
    EXPECT_TRUE(run_block.present);
    EXPECT_TRUE(needs_block.present);
    EXPECT_EQ(needs_words(), "digest x-2");
    EXPECT_FALSE(unix_block.present);
    // In a file header the run and needs blocks are passed over, even a
    // damaged needs block, and the Unix block behind them is read.
    writer::Header header = sfx::file_header("A");
    header.extended_headers = {run, bytes_with(needs, {9}), unix_18};
    ASSERT_EQ(read_header_from(frame(header)), 101);
    EXPECT_TRUE(unix_block.present);
    EXPECT_FALSE(run_block.present);
    EXPECT_FALSE(needs_block.present);
}

TEST(ExtendedBlocks, ARunBlockOfAnotherLayoutIsPassedOverAsBefore)
{
    std::vector<uint8_t> valid = writer::run_block(0, {"/bin/true"});
    std::vector<uint8_t> new_flag = writer::run_block(0x80, {"/bin/true"});
    std::vector<uint8_t> long_block = writer::run_block(0, {std::string(2100, 'a')});
    for (const auto& blocks : std::vector<std::vector<std::vector<uint8_t>>>{
             {new_flag}, {long_block}, {bytes_with(valid, {0})}}) {
        ASSERT_EQ(read_main_with(blocks), 101);
        EXPECT_FALSE(run_block.present);
    }
    ASSERT_EQ(read_main_with({new_flag, long_block, valid}), 101);
    EXPECT_TRUE(run_block.present);
    ASSERT_EQ(read_main_with({valid}, true), 101); // a bad CRC
    EXPECT_FALSE(run_block.present);
}

struct NeedsCase {
    const char* name;
    std::vector<std::vector<uint8_t>> blocks;
    bool spoil_first_crc;
    int code;          // 101 read, 1 the run ended
    const char* words; // as read
};

void PrintTo(const NeedsCase& c, std::ostream* out)
{
    *out << c.name;
}

std::vector<NeedsCase> needs_cases()
{
    using writer::needs_block;
    std::vector<uint8_t> longest;
    std::vector<std::string> sixteen(16, std::string(15, 'z'));
    longest = needs_block(sixteen);
    return {
        {"one word", {needs_block({"a"})}, false, 101, "a"},
        {"sixteen words of fifteen characters", {longest}, false, 101,
         "zzzzzzzzzzzzzzz zzzzzzzzzzzzzzz zzzzzzzzzzzzzzz zzzzzzzzzzzzzzz zzzzzzzzzzzzzzz zzzzzzzzzzzzzzz "
         "zzzzzzzzzzzzzzz zzzzzzzzzzzzzzz zzzzzzzzzzzzzzz zzzzzzzzzzzzzzz zzzzzzzzzzzzzzz zzzzzzzzzzzzzzz "
         "zzzzzzzzzzzzzzz zzzzzzzzzzzzzzz zzzzzzzzzzzzzzz zzzzzzzzzzzzzzz"},
        {"bad CRC", {needs_block({"a"})}, true, 1, ""},
        {"no word", {{'U', 'N', 1, 0}}, false, 1, ""},
        {"count larger than the words", {bytes_with({'U', 'N', 1, 2}, {'a', 0})}, false, 1, ""},
        {"bytes behind the last word", {bytes_with(needs_block({"a"}), {0})}, false, 1, ""},
        {"word without its NUL", {{'U', 'N', 1, 1, 'a', 'b'}}, false, 1, ""},
        {"empty word", {{'U', 'N', 1, 2, 'a', 0, 0}}, false, 1, ""},
        {"capital letter", {needs_block({"Digest"})}, false, 1, ""},
        {"word of sixteen characters", {needs_block({std::string(16, 'a')})}, false, 1, ""},
        {"seventeen words", {needs_block(std::vector<std::string>(17, "a"))}, false, 1, ""},
        {"version 2", {{'U', 'N', 2, 1, 'a', 0}}, false, 1, ""},
        {"larger than the block's limit", {bytes_with(longest, {0})}, false, 1, ""},
        {"two needs blocks", {needs_block({"a"}), needs_block({"b"})}, false, 1, ""},
        {"tag alone", {{'U', 'N'}}, false, 1, ""},
        {"lower-case tag: another block", {{'u', 'n', 1, 1, 'a', 0}}, false, 101, ""},
    };
}

class NeedsBlockLayout : public testing::TestWithParam<NeedsCase> {};

// A needs block is read whole or it is damage: every block that breaks
// its layout, or whose CRC does not match, ends the run.
TEST_P(NeedsBlockLayout, IsReadWholeOrEndsTheRun)
{
    const NeedsCase& c = GetParam();
    ASSERT_EQ(read_main_with(c.blocks, c.spoil_first_crc), c.code);
    if (c.code == 101) {
        EXPECT_EQ(needs_words(), c.words);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, NeedsBlockLayout, testing::ValuesIn(needs_cases()));
