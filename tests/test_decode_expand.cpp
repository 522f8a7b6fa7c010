// The expansion: matches in the work buffer (overlaps, wraps, the block-copy
// limit, the buffer's whole reach), hand-over of full blocks with progress,
// matches past the end, entries of special sizes, and real data compressed
// by the packer.
#include "pack/compressor/compress.h"
#include "tests/test_decode_fixture.h"

#include <random>

namespace {

using namespace decode_test;

constexpr unsigned buffer = work_buffer_size;

// Literal bytes of a pattern that shows every misplaced byte.
std::vector<Symbol> counting_literals(size_t count, unsigned seed = 1)
{
    std::vector<Symbol> symbols;
    for (size_t i = 0; i < count; i++)
        symbols.push_back(Symbol::literal(static_cast<uint8_t>(i * 7 + seed + i / 251)));
    return symbols;
}

// Many blocks of symbols, so that no block needs more than 65,536.
std::vector<uint8_t> blocks_of(const std::vector<Symbol>& symbols, size_t per_block = 5000)
{
    std::vector<BlockSpec> specs;
    for (size_t at = 0; at < symbols.size(); at += per_block)
        specs.push_back({.symbols = std::vector<Symbol>(symbols.begin() + at,
                                                        symbols.begin() + std::min(at + per_block, symbols.size()))});
    return blocks(specs);
}

size_t produced_by(const std::vector<Symbol>& symbols)
{
    size_t total = 0;
    for (const Symbol& s : symbols)
        total += s.is_match() ? s.length() : 1;
    return total;
}

void expect_expands_to_expected_bytes(const std::vector<Symbol>& symbols, const char* what)
{
    std::vector<uint8_t> expected = expected_bytes(symbols);
    Result result = expand_fresh(blocks_of(symbols), static_cast<int32_t>(expected.size()));
    EXPECT_EQ(result.exit_code, -1) << what;
    ASSERT_EQ(result.output.size(), expected.size()) << what;
    EXPECT_TRUE(result.output == expected) << what;
}

TEST(Expansion, OverlappingMatchesRepeatTheirStart)
{
    struct Case {
        std::string start;
        unsigned length, position;
        std::string expected;
    };
    const Case cases[] = {
        {"A", 10, 0, "AAAAAAAAAAA"},                 // distance 1
        {"AB", 9, 1, "ABABABABABA"},                 // distance 2
        {"ABC", 8, 2, "ABCABCABCAB"},                // distance 3
        {"ABCDEFG", 12, 6, "ABCDEFGABCDEFGABCDE"},   // distance 7
        {"ABCDEFGH", 12, 7, "ABCDEFGHABCDEFGHABCD"}, // distance 8
        {"ABCDEFGHI", 5, 8, "ABCDEFGHIABCDE"},       // no overlap
    };
    for (const Case& c : cases) {
        std::vector<Symbol> symbols = literals(c.start) + std::vector<Symbol>{Symbol::match(c.length, c.position)};
        Result result = expand_fresh(one_block(symbols), static_cast<int32_t>(c.expected.size()));
        EXPECT_EQ(result.text(), c.expected) << c.start;
    }
}

// Every distance from 1 to 40 and some long ones, with every length that the
// word copies treat differently, across several passes through the buffer.
TEST(Expansion, MatchesOfAllShortDistancesAndLengthsEqualByteCopies)
{
    std::vector<Symbol> symbols = counting_literals(300);
    std::vector<unsigned> lengths = {3, 4, 5, 7, 8, 9, 15, 16, 17, 31, 64, 255, 256};
    for (int pass = 0; pass < 3; pass++)
        for (unsigned distance = 1; distance <= 40; distance++)
            for (unsigned length : lengths) {
                symbols.push_back(Symbol::match(length, distance - 1));
                symbols.push_back(Symbol::literal(static_cast<uint8_t>(distance + length)));
            }
    for (unsigned distance : {100u, 1000u, 20000u, 26000u})
        for (unsigned length : lengths)
            symbols.push_back(Symbol::match(length, distance - 1));
    ASSERT_GT(produced_by(symbols), 3 * buffer);
    expect_expands_to_expected_bytes(symbols, "all distances");
}

// Matches at random places with random distances reaching the whole buffer,
// many of them wrapping its end or taking their source from the previous
// pass through it.
TEST(Expansion, RandomMatchesOverManyPassesEqualByteCopies)
{
    std::mt19937 random(7);
    std::vector<Symbol> symbols = counting_literals(2000);
    size_t produced = 2000;
    while (produced < 8 * buffer) {
        if (random() % 3 == 0) {
            symbols.push_back(Symbol::literal(static_cast<uint8_t>(random())));
            produced++;
            continue;
        }
        unsigned length = 3 + random() % 254;
        unsigned reach = static_cast<unsigned>(std::min<size_t>(produced, buffer));
        unsigned position = random() % 4 == 0 ? random() % 8 : random() % reach;
        symbols.push_back(Symbol::match(length, position));
        produced += length;
    }
    expect_expands_to_expected_bytes(symbols, "random");
}

// The write index at the block-copy limit and around the buffer's end.
TEST(Expansion, MatchesNearTheBufferEndAreCopiedAndWrapped)
{
    for (unsigned start : {26110u, 26366u, 26367u, 26368u, 26500u, 26620u, 26623u}) {
        std::vector<Symbol> symbols = counting_literals(start) + std::vector<Symbol>{
            Symbol::match(256, 1000), Symbol::literal('x'), Symbol::match(256, 26000)};
        expect_expands_to_expected_bytes(symbols, std::to_string(start).c_str());
    }
}

TEST(Expansion, ADistanceOfTheWholeBufferRepeatsTheByteWrittenThatFarBack)
{
    std::vector<Symbol> symbols = counting_literals(buffer + 10) +
        std::vector<Symbol>{Symbol::match(20, buffer - 1)};
    std::vector<uint8_t> expected = expected_bytes(symbols);
    Result result = expand_fresh(blocks_of(symbols), static_cast<int32_t>(expected.size()));
    ASSERT_EQ(result.output.size(), expected.size());
    for (size_t i = 0; i < 20; i++)
        EXPECT_EQ(result.output[buffer + 10 + i], result.output[10 + i]) << i;
    EXPECT_TRUE(result.output == expected);
}

TEST(Expansion, ReferencesBeforeTheFirstByteSeeZerosInAFreshRun)
{
    std::vector<Symbol> symbols = {Symbol::match(5, 9), Symbol::literal('A'), Symbol::match(4, 2)};
    Result result = expand_fresh(one_block(symbols), 10);
    EXPECT_EQ(result.output, (std::vector<uint8_t>{0, 0, 0, 0, 0, 'A', 0, 0, 'A', 0}));
}

TEST(Expansion, ReferencesBeforeTheFirstByteSeeEarlierEntries)
{
    fresh_module();
    // A stored entry fills the whole buffer; a compressed one then reaches
    // back into it.
    std::vector<uint8_t> stored(buffer);
    for (size_t i = 0; i < stored.size(); i++)
        stored[i] = static_cast<uint8_t>(i % 251);
    Result first = decode({.data = stored, .original_size = static_cast<int32_t>(buffer), .stored = true});
    ASSERT_EQ(first.exit_code, -1);
    std::vector<Symbol> symbols = {Symbol::match(5, 9)};
    Result second = decode({.data = one_block(symbols), .original_size = 5});
    EXPECT_EQ(second.output, std::vector<uint8_t>(stored.end() - 10, stored.end() - 5));


    // A compressed entry that wraps the buffer leaves the end of its first
    // pass behind.
    std::vector<Symbol> long_entry = counting_literals(buffer + 6, 5);
    Result third = decode({.data = blocks_of(long_entry), .original_size = static_cast<int32_t>(buffer + 6)});
    ASSERT_EQ(third.output.size(), buffer + 6);
    Result fourth = decode({.data = one_block({Symbol::match(4, 9)}), .original_size = 4});
    EXPECT_EQ(fourth.output, std::vector<uint8_t>(third.output.begin() + buffer - 10, third.output.begin() + buffer - 6));
}

TEST(Expansion, ALastMatchPastTheOriginalSizeIsHandedOverWhole)
{
    Result result = expand_fresh(one_block(literals("AB") + std::vector<Symbol>{Symbol::match(10, 1)}), 5);
    EXPECT_EQ(result.exit_code, -1);
    EXPECT_EQ(result.text(), "ABABABABABAB");
}

TEST(Expansion, OriginalSizeZeroDecodesNothingAndFetchesTwoBytes)
{
    std::vector<uint8_t> data = one_block(literals("ABCDEF"));
    ASSERT_GT(data.size(), 2u);
    Result result = expand_fresh(data, 0);
    EXPECT_EQ(result.exit_code, -1);
    EXPECT_TRUE(result.output.empty());
    EXPECT_EQ(result.stream_offset, 2);
    EXPECT_EQ(result.compressed_size, static_cast<int32_t>(data.size() - 2));

    fresh_module();
    Result short_data = decode({.data = {0x41}, .original_size = 0});
    EXPECT_EQ(short_data.stream_offset, 1);
    EXPECT_EQ(short_data.compressed_size, 0);
}

// Full blocks go out inside the loop, progress first; the rest at the end.
TEST(Expansion, FullBlocksAreHandedOverAfterTheirProgressCall)
{
    struct Case {
        size_t size;
        std::vector<std::string> progress_done_and_written;
    };
    const Case cases[] = {
        {buffer, {"0 0", "26624 0"}},
        {buffer + 1, {"0 0", "26624 0"}},
        {2 * buffer + 100, {"0 0", "26624 0", "53248 26624"}},
    };
    for (const Case& c : cases) {
        std::vector<Symbol> symbols = counting_literals(c.size);
        fresh_module();
        Result result = decode({.data = blocks_of(symbols), .original_size = static_cast<int32_t>(c.size),
                                .log_progress = true});
        EXPECT_TRUE(result.output == expected_bytes(symbols)) << c.size;
        ASSERT_EQ(result.progress.size(), c.progress_done_and_written.size()) << c.size;
        for (size_t i = 0; i < result.progress.size(); i++) {
            std::istringstream fields(result.progress[i]);
            std::string done, remaining, written;
            fields >> done >> remaining >> written;
            EXPECT_EQ(done + " " + written, c.progress_done_and_written[i]) << c.size << " call " << i;
        }
    }
}

// The count shown at a full block includes the whole match that filled it.
TEST(Expansion, AMatchThatFillsTheBufferIsCountedWholeAtTheHandOver)
{
    std::vector<Symbol> symbols = counting_literals(26500) + std::vector<Symbol>{Symbol::match(256, 3000)};
    fresh_module();
    Result result = decode({.data = blocks_of(symbols), .original_size = 26756, .log_progress = true});
    EXPECT_TRUE(result.output == expected_bytes(symbols));
    ASSERT_EQ(result.progress.size(), 2u);
    EXPECT_EQ(result.progress[1].substr(0, 6), "26756 ");
}

TEST(Expansion, ABlockSizeOfZeroHas65536Symbols)
{
    // Single-value codes cost no data bits: the first block is 65,536 'x'
    // and nothing else, the second block follows right behind its head.
    std::vector<BlockSpec> specs = {
        {.symbols = std::vector<Symbol>(65536, Symbol::literal('x')), .block_size = 0},
        {.symbols = literals("yz")},
    };
    Result result = expand_fresh(blocks(specs), 65538);
    ASSERT_EQ(result.output.size(), 65538u);
    EXPECT_EQ(std::count(result.output.begin(), result.output.end(), 'x'), 65536);
    EXPECT_EQ(result.text().substr(65536), "yz");
}

TEST(Expansion, RealDataRoundTripsThroughEveryMethod)
{
    std::mt19937 random(3);
    std::string text;
    const char* words[] = {"archive ", "entry ", "block ", "code ", "table ", "\n", "window ", "match "};
    while (text.size() < 1500000)
        text += random() % 50 == 0 ? std::string(1, static_cast<char>(random())) : words[random() % 8];
    std::vector<uint8_t> original(text.begin(), text.end());
    for (int method : {compressor::best_method, compressor::normal_method, compressor::fastest_method}) {
        std::vector<uint8_t> data = compressor::compress(original, method).value();
        Result result = expand_fresh(data, static_cast<int32_t>(original.size()));
        EXPECT_EQ(result.exit_code, -1) << method;
        EXPECT_TRUE(result.output == original) << method;
        EXPECT_EQ(result.compressed_size, 0) << method;
        EXPECT_EQ(result.stream_offset, static_cast<int64_t>(data.size())) << method;
    }
}

} // namespace
