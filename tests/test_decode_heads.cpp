// Block heads and codes: the length fields and the pre-code's zero run, codes
// up to 16 bits, single values, position classes, tables that later blocks
// keep or that overfull codes leave, and every kind of damaged head or
// symbol that must end the run with "Bad file data" (never an access
// outside the tables, never an endless walk).
#include "decode/bit_input.h"
#include "decode/huffman.h"
#include "tests/test_decode_fixture.h"

namespace {

using namespace decode_test;

// Appends bits written as '0' and '1' (other characters are skipped).
void put_bits(writer::BitWriter& out, const std::string& bits)
{
    for (char c : bits)
        if (c == '0' || c == '1')
            out.put(static_cast<uint32_t>(c - '0'), 1);
}

std::vector<uint8_t> bytes_of_bits(const std::string& bits)
{
    writer::BitWriter out;
    put_bits(out, bits);
    return out.finish();
}

// The head of `spec` (and its symbols when asked), then raw bits.
std::vector<uint8_t> head_then_bits(const BlockSpec& spec, const std::string& bits, bool with_symbols = false,
                                    const std::vector<uint8_t>& before = {})
{
    writer::BitWriter out;
    if (!before.empty()) {
        for (uint8_t byte : before)
            out.put(byte, 8);
    }
    writer::BlockHead head = writer::head_from_spec(spec);
    writer::write_block_head(out, head);
    if (with_symbols)
        writer::write_symbols(out, head, spec.symbols);
    put_bits(out, bits);
    return out.finish();
}

// Starts the bit input over `data` in a fresh module.
void start_bits(const std::vector<uint8_t>& data)
{
    static sfx::TempDir dir;
    std::string path = dir / "head";
    sfx::write_file(path, std::string(data.begin(), data.end()));
    fresh_module();
    ASSERT_TRUE(stream_open(path.c_str()));
    entry_header.compressed_size = static_cast<int32_t>(data.size());
    entry_header.garbled = false;
    start_bit_input("");
}

std::vector<unsigned> short_lengths_now(unsigned count)
{
    return std::vector<unsigned>(decoder.short_lengths, decoder.short_lengths + count);
}

TEST(BlockHead, LengthFieldsTakeThreeBitsOrAnEndedRunOfOnes)
{
    // A position code with the lengths 1 to 16 and 16: 0-6 in three bits,
    // 7 + m in three 1 bits, m more 1 bits and a 0 bit.
    std::string bits = "10001";                                       // count 17
    bits += "001 010 011 100 101 110";                                // 1..6
    bits += "1110 11110 111110 1111110 11111110 111111110 1111111110"; // 7..13
    bits += "11111111110 111111111110 1111111111110 1111111111110";   // 14, 15, 16, 16
    bits += "1011111011101111";                                       // what follows: 0xBEEF
    start_bits(bytes_of_bits(bits));
    read_short_lengths(position_symbols, short_count_bits, no_zero_run);
    std::vector<unsigned> expected = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 16};
    EXPECT_EQ(short_lengths_now(position_symbols), expected);
    EXPECT_EQ(bit_window(), 0xBEEFu);
    stream_close();
}

TEST(BlockHead, ThePreCodeZeroRunFollowsItsThirdLengthAndCounts)
{
    struct Case {
        const char* what;
        std::string bits;
        std::vector<unsigned> lengths;
    };
    const Case cases[] = {
        {"count 4, run 3: no fourth field", "00100 001 010 010 11", {1, 2, 2, 0, 0, 0, 0}},
        {"count 5, run 1: a fourth field", "00101 010 010 010 01 010", {2, 2, 2, 0, 2, 0, 0}},
        {"run field read even when 0", "00011 001 010 010 00", {1, 2, 2, 0, 0, 0, 0}},
        {"count 2: no run field", "00010 001 001", {1, 1, 0, 0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        start_bits(bytes_of_bits(c.bits + "1011111011101111"));
        read_short_lengths(pre_code_symbols, short_count_bits, pre_zero_run_after);
        EXPECT_EQ(short_lengths_now(7), c.lengths) << c.what;
        EXPECT_EQ(bit_window(), 0xBEEFu) << c.what;
        stream_close();
    }
}

// One block whose symbol and class frequencies follow the Fibonacci
// numbers, so that the codes reach 16 bits.
BlockSpec skewed_block()
{
    BlockSpec spec;
    uint32_t a = 1, b = 1;
    for (unsigned rank = 0; rank < 22; rank++) {
        for (uint32_t i = 0; i < a; i++)
            spec.symbols.push_back(Symbol::literal(static_cast<uint8_t>('A' + rank)));
        if (rank < 16) {
            for (uint32_t i = 0; i < a; i++)
                spec.symbols.push_back(Symbol::match(4, std::min((1u << rank) + i % (1u << rank), 26623u)));
        }
        uint32_t next = a + b;
        a = b;
        b = next;
    }
    return spec;
}

TEST(Codes, CodesOfEveryLengthUpTo16Decode)
{
    BlockSpec spec = skewed_block();
    ASSERT_LE(spec.symbols.size(), 65536u);
    writer::BlockHead head = writer::head_from_spec(spec);
    ASSERT_EQ(*std::max_element(head.literal.lengths.begin(), head.literal.lengths.end()), 16);
    ASSERT_GT(*std::max_element(head.position.lengths.begin(), head.position.lengths.end()), 8);
    std::vector<uint8_t> expected = expected_bytes(spec.symbols);
    Result result = expand_fresh(blocks({spec}), static_cast<int32_t>(expected.size()));
    EXPECT_EQ(result.exit_code, -1);
    EXPECT_TRUE(result.output == expected);
}

TEST(Codes, PositionClassesCarryTheirExtraBits)
{
    // Classes 0, 1, 2 (both values) and 3, between literals.
    std::vector<Symbol> symbols = literals("0123456789");
    for (unsigned position : {0u, 1u, 2u, 3u, 5u}) {
        symbols.push_back(Symbol::match(3, position));
        symbols.push_back(Symbol::literal('-'));
    }
    std::vector<uint8_t> expected = expected_bytes(symbols);
    EXPECT_EQ(expand_fresh(one_block(symbols), static_cast<int32_t>(expected.size())).output, expected);

    // Class 15 up to the whole buffer.
    std::vector<Symbol> far(work_buffer_size, Symbol::literal('x'));
    far[0] = Symbol::literal('F');
    far.push_back(Symbol::match(3, work_buffer_size - 1));
    Result result = expand_fresh(one_block(far), static_cast<int32_t>(far.size() + 2));
    ASSERT_EQ(result.output.size(), far.size() + 2);
    EXPECT_EQ(result.output[work_buffer_size], 'F');
}

TEST(Codes, SingleValuesTakeNoBits)
{
    struct Case {
        const char* what;
        BlockSpec spec;
        int32_t size;
        std::string expected;
    };
    const Case cases[] = {
        {"a run of one literal", {.symbols = std::vector<Symbol>(6, Symbol::literal('Q'))}, 6, "QQQQQQ"},
        {"every symbol a match of 4 from distance 2",
         {.symbols = std::vector<Symbol>(2, Symbol::match(4, 1)), .literal_single_value = 4 + 253,
          .position_single_value = 1},
         8, std::string(8, '\0')},
        {"a single position class still reads its extra bits",
         {.symbols = literals("ABCDEFGHIJKLMNOPQRSTUVWXYZ") + std::vector<Symbol>{Symbol::match(3, 16 + 5)},
          .position_single_value = 5},
         29, "ABCDEFGHIJKLMNOPQRSTUVWXYZEFG"},
    };
    for (const Case& c : cases) {
        Result result = expand_fresh(blocks({c.spec}), c.size);
        EXPECT_EQ(result.exit_code, -1) << c.what;
        EXPECT_EQ(result.text(), c.expected) << c.what;
    }
    // With single values everywhere, the head is all the data there is.
    writer::BlockHead head = writer::head_from_spec(cases[0].spec);
    EXPECT_TRUE(head.literal.single && head.position.single);
}

// A code whose count is not 0 but whose lengths are all 0 keeps the table
// of the block before, and its symbols take no bits: the window decides.
TEST(Codes, AllZeroLengthsKeepThePreviousTable)
{
    BlockSpec first = {.symbols = literals("ABBA"), .literal_lengths = std::vector<uint8_t>(67, 0)};
    first.literal_lengths['A'] = 1;
    first.literal_lengths['B'] = 1;
    BlockSpec kept = {.symbols = literals("AAA"), .literal_lengths = std::vector<uint8_t>(5, 0),
                      .literal_count = 5, .position_single_value = 0};
    // The kept block's symbols are decoded from the next block's first bits:
    // its size field, 1, begins with a 0 bit, which is the code of 'A'.
    BlockSpec last = {.symbols = literals("Z")};
    Result result = expand_fresh(blocks({first, kept, last}), 8);
    EXPECT_EQ(result.exit_code, -1);
    EXPECT_EQ(result.text(), "ABBAAAAZ");
}

// Lengths whose weights add up to twice the code space pass the
// completeness test; the table then holds the codes given last.
TEST(Codes, AnOverfullCodeThatPassesDecodesAsItsLastCodes)
{
    BlockSpec spec = {.block_size = 4, .literal_lengths = std::vector<uint8_t>(103, 0), .position_single_value = 0};
    for (char c : std::string("ab"))
        spec.literal_lengths[static_cast<uint8_t>(c)] = 1;
    for (char c : std::string("cdef"))
        spec.literal_lengths[static_cast<uint8_t>(c)] = 2;
    Result result = expand_fresh(head_then_bits(spec, "11 10 01 00"), 4);
    EXPECT_EQ(result.exit_code, -1);
    EXPECT_EQ(result.text(), "fedc");
}

TEST(Codes, PositionsThroughThePreCodesTableWithinItsSymbols)
{
    // The position code sends lengths that are all 0, so positions are
    // decoded through the pre-code's table left in the same place.  A
    // pre-code symbol below 17 stands for that class.
    BlockSpec spec = {.symbols = {Symbol::match(5, 0)}, .pre_lengths = std::vector<uint8_t>(19, 0),
                      .literal_single_value = 5 + 253, .position_lengths = {0, 0, 0}, .position_count = 3};
    spec.pre_lengths[0] = 1;
    spec.pre_lengths[18] = 1;
    Result result = expand_fresh(head_then_bits(spec, "0", false), 5);
    EXPECT_EQ(result.exit_code, -1);
    EXPECT_EQ(result.output, std::vector<uint8_t>(5, 0));
}

// ---------------------------------------------------------------------------
// Damaged data
// ---------------------------------------------------------------------------

struct BadCase {
    const char* what;
    std::vector<uint8_t> data;
    int32_t original_size = 100;
};

std::vector<uint8_t> damaged_block(BlockSpec spec)
{
    if (spec.symbols.empty())
        spec.symbols = literals("AB");
    return blocks({spec});
}

std::vector<BadCase> bad_cases()
{
    std::vector<BadCase> cases;
    auto literal_code = [](std::initializer_list<std::pair<char, uint8_t>> lengths) {
        std::vector<uint8_t> all(80, 0);
        for (auto [symbol, length] : lengths)
            all[static_cast<uint8_t>(symbol)] = length;
        return all;
    };
    cases.push_back({"a code that leaves codes unused",
                     damaged_block({.symbols = literals("AAAA"), .literal_lengths = literal_code({{'A', 1}})})});
    cases.push_back({"four codes of one bit (overfull)",
                     damaged_block({.literal_lengths = literal_code({{'A', 1}, {'B', 1}, {'C', 1}, {'D', 1}})})});
    cases.push_back({"a pre-code length of 20", damaged_block({.pre_lengths = {20, 1, 1}})});
    cases.push_back({"a pre-code length of 17", damaged_block({.pre_lengths = {17, 1, 1}})});
    cases.push_back({"a position length of 17",
                     damaged_block({.symbols = literals("AB") + std::vector<Symbol>{Symbol::match(3, 1)},
                               .position_lengths = {0, 1, 17}})});
    cases.push_back({"a pre-code count of 20", damaged_block({.pre_count = 20})});
    cases.push_back({"a position count of 18",
                     damaged_block({.symbols = literals("AB") + std::vector<Symbol>{Symbol::match(3, 1), Symbol::match(3, 0)},
                               .position_count = 18})});
    cases.push_back({"a literal/length count of 511", damaged_block({.literal_count = 511})});
    cases.push_back({"a pre-code single value of 19", damaged_block({.pre_single_value = 19})});
    cases.push_back({"a literal/length single value of 510", damaged_block({.literal_single_value = 510})});
    cases.push_back({"a literal/length single value of 511", damaged_block({.literal_single_value = 511})});
    cases.push_back({"a position single value of 17", damaged_block({.position_single_value = 17})});
    cases.push_back({"a position single value of 31", damaged_block({.position_single_value = 31})});
    for (unsigned position : {26624u, 32768u, 65535u})
        cases.push_back({"a position beyond the buffer",
                         damaged_block({.symbols = literals("AB") + std::vector<Symbol>{Symbol::match(3, position)}})});

    // A zero run that passes the last literal/length symbol.
    {
        BlockSpec spec = {.symbols = literals("AB"), .pre_lengths = {2, 2, 2, 2}};
        writer::BlockHead head = writer::head_from_spec(spec);
        head.literal.count = 510;
        head.literal_steps = {{3, 0}, {2, 511 - 20}};
        writer::BitWriter out;
        writer::write_block_head(out, head);
        cases.push_back({"a zero run past the last symbol", out.finish()});
    }
    // Data cut inside the block head: the zero bits that follow read as the
    // pre-code's all-zero code, here a literal/length length of 1, again and
    // again.
    {
        BlockSpec spec = {.symbols = literals("ABABBA"), .pre_lengths = std::vector<uint8_t>(19, 0)};
        spec.pre_lengths[0] = 3;
        spec.pre_lengths[1] = 3;
        spec.pre_lengths[2] = 2;
        spec.pre_lengths[3] = 1;
        std::vector<uint8_t> whole = damaged_block(spec);
        whole.resize(5); // the size field, the pre-code and part of the count
        cases.push_back({"data cut inside the block head", whole});
    }
    // A position code with lengths that are all 0 leaves the pre-code's
    // table in place; where that holds a pre-code symbol of 17 or 18 (or a
    // node of the pre-code's tree) the walk leaves the position code.
    {
        BlockSpec spec = {.symbols = {Symbol::match(5, 0)}, .pre_lengths = std::vector<uint8_t>(19, 0),
                          .literal_single_value = 5 + 253, .position_lengths = {0, 0, 0}, .position_count = 3};
        spec.pre_lengths[0] = 1;
        spec.pre_lengths[18] = 1;
        cases.push_back({"a position walk into the pre-code's table", head_then_bits(spec, "1")});
    }
    return cases;
}

TEST(DamagedData, EndsTheRunWithBadFileData)
{
    for (const BadCase& c : bad_cases()) {
        Result result = expand_fresh(c.data, c.original_size);
        EXPECT_EQ(result.exit_code, 1) << c.what;
        EXPECT_EQ(result.printed, bad_data_text) << c.what;
        EXPECT_TRUE(result.output.empty()) << c.what;
    }
}

TEST(DamagedData, GarbledEntriesEndTheSameWay)
{
    BadCase c = bad_cases()[0];
    writer::garble(c.data, "pw!", 7);
    fresh_module();
    Result result = decode({.data = c.data, .original_size = c.original_size, .password = "pw!", .modifier = 7});
    EXPECT_EQ(result.exit_code, 1);
    EXPECT_EQ(result.printed, bad_data_text);
}

// Data that ends inside the symbols decodes on from zero bits: the entry
// still ends at its size, with other bytes.
TEST(DamagedData, DataThatEndsEarlyStillEndsAtTheOriginalSize)
{
    std::vector<Symbol> symbols;
    for (int i = 0; i < 3000; i++)
        symbols.push_back(Symbol::literal(static_cast<uint8_t>(i * 31 % 97)));
    std::vector<uint8_t> data = one_block(symbols);
    data.resize(data.size() / 2);
    Result result = expand_fresh(data, 3000);
    EXPECT_EQ(result.exit_code, -1);
    EXPECT_GE(result.output.size(), 3000u);
    EXPECT_EQ(result.compressed_size, 0);
    EXPECT_EQ(result.stream_offset, static_cast<int64_t>(data.size()));
}

} // namespace
