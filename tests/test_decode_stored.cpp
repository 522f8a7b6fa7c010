// The stored copy in chunks with its progress calls, short reads, garbled
// entries of both methods, and the count of compressed bytes not yet read
// that every progress call shows.
#include "pack/compressor/compress.h"
#include "tests/test_decode_fixture.h"

#include <random>

namespace {

using namespace decode_test;

std::vector<uint8_t> random_bytes(size_t size, unsigned seed)
{
    std::mt19937 random(seed);
    std::vector<uint8_t> bytes(size);
    for (uint8_t& byte : bytes)
        byte = static_cast<uint8_t>(random());
    return bytes;
}

std::vector<std::string> lines(std::initializer_list<const char*> texts)
{
    return {texts.begin(), texts.end()};
}

TEST(StoredCopy, CopiesInChunksOfTheWholeBufferWithProgressAfterEach)
{
    std::vector<uint8_t> data = random_bytes(60000, 1);
    fresh_module();
    Result result = decode({.data = data, .original_size = 60000, .stored = true, .log_progress = true});
    EXPECT_EQ(result.exit_code, -1);
    EXPECT_TRUE(result.output == data);
    // done, bytes not yet read, bytes written: output comes before progress.
    EXPECT_EQ(result.progress,
              lines({"0 60000 0", "26624 33376 26624", "53248 6752 53248", "60000 0 60000"}));
    EXPECT_EQ(result.compressed_size, 0);
    EXPECT_EQ(result.stream_offset, 60000);
}

TEST(StoredCopy, AnEmptyEntryShowsOnlyItsStart)
{
    fresh_module();
    Result result = decode({.data = {}, .stored = true, .log_progress = true});
    EXPECT_EQ(result.exit_code, -1);
    EXPECT_TRUE(result.output.empty());
    EXPECT_EQ(result.progress, lines({"0 0 0"}));
}

TEST(StoredCopy, AShortReadEndsTheRunWithoutHandingOverTheChunk)
{
    std::vector<uint8_t> data = random_bytes(30000, 2);
    fresh_module();
    Result result = decode({.data = data, .compressed_size = 40000, .stored = true, .after = {}});
    EXPECT_EQ(result.exit_code, 1);
    EXPECT_EQ(result.printed, "\nCan't read file!  Damaged file?\n");
    EXPECT_EQ(result.output, std::vector<uint8_t>(data.begin(), data.begin() + 26624));
}

TEST(StoredCopy, GarblingRunsOnAcrossChunks)
{
    // Zero bytes garbled show the key of every position.
    fresh_module();
    Result keys = decode({.data = std::vector<uint8_t>(60000, 0), .original_size = 60000, .stored = true,
                          .password = "xyz", .modifier = 0x81});
    ASSERT_EQ(keys.output.size(), 60000u);
    EXPECT_EQ(keys.output[0], static_cast<uint8_t>(0x81 + 'x'));
    EXPECT_EQ(keys.output[26624], static_cast<uint8_t>(0x81 + 'z')); // 26,624 mod 3 = 2
    EXPECT_EQ(keys.output[59998], static_cast<uint8_t>(0x81 + 'y'));
    EXPECT_EQ(keys.password_position, 60000u % 3);

    std::vector<uint8_t> original = random_bytes(60000, 3);
    std::vector<uint8_t> data = original;
    writer::garble(data, "xyz", 0x81);
    fresh_module();
    Result result = decode({.data = data, .original_size = 60000, .stored = true, .password = "xyz", .modifier = 0x81});
    EXPECT_TRUE(result.output == original);
}

TEST(GarbledExpansion, OneAndThreeCharacterPasswordsRoundTrip)
{
    std::vector<uint8_t> original = random_bytes(40000, 4);
    for (size_t i = 0; i < original.size(); i += 3)
        original[i] = 'a'; // some matches
    std::vector<uint8_t> plain = compressor::compress(original, compressor::normal_method).value();
    for (const char* password : {"Q", "k3y"}) {
        std::vector<uint8_t> data = plain;
        writer::garble(data, password, 0x5A);
        fresh_module();
        Result result = decode({.data = data, .original_size = 40000, .password = password, .modifier = 0x5A});
        EXPECT_EQ(result.exit_code, -1) << password;
        EXPECT_TRUE(result.output == original) << password;
        EXPECT_EQ(result.stream_offset, static_cast<int64_t>(data.size())) << password;
    }
}

// The count of bytes not yet read, at each progress call, is the count the
// window has fetched when it holds the 16 bits after the last code used.
TEST(Countdown, EachProgressCallShowsTheBytesNotYetFetched)
{
    std::vector<Symbol> symbols;
    std::mt19937 random(5);
    for (int i = 0; i < 60000; i++)
        symbols.push_back(Symbol::literal(static_cast<uint8_t>(random() % 200)));
    BlockSpec spec = {.symbols = symbols};
    writer::BlockHead head = writer::head_from_spec(spec);
    // Bits used when the buffer fills: after symbol 26,624 and 53,248.
    auto bits_after = [&](size_t count) {
        writer::BitWriter out;
        writer::write_block_head(out, head);
        writer::write_symbols(out, head, std::span<const Symbol>(symbols.data(), count));
        return out.bit_count();
    };
    std::vector<uint8_t> data = blocks({spec});
    const int64_t size = static_cast<int64_t>(data.size()) + 3; // three bytes more than needed
    auto left = [&](uint64_t bits) { return std::to_string(size - static_cast<int64_t>((bits + 16 + 7) / 8)); };

    data.insert(data.end(), {1, 2, 3});
    fresh_module();
    Result result = decode({.data = data, .original_size = 60000, .log_progress = true});
    EXPECT_TRUE(result.output == expected_bytes(symbols));
    std::vector<std::string> expected = {
        std::to_string(size - 2) + " 0",
        "26624 " + left(bits_after(26624)) + " 0",
        "53248 " + left(bits_after(53248)) + " 26624",
    };
    ASSERT_EQ(result.progress.size(), 3u);
    EXPECT_EQ(result.progress[0].substr(2), expected[0]);
    EXPECT_EQ(result.progress[1], expected[1]);
    EXPECT_EQ(result.progress[2], expected[2]);

    // The stream stops behind the last byte fetched, before the extra ones.
    int64_t fetched = static_cast<int64_t>((bits_after(60000) + 16 + 7) / 8);
    EXPECT_EQ(result.stream_offset, fetched);
    EXPECT_EQ(result.compressed_size, size - fetched);
}

} // namespace
