// The module against the plain decoder of test_decode_model.h on many
// random entries: block heads of every kind (codes chosen for the symbols,
// single values in and out of range, lengths that are all 0, overfull codes
// that pass the completeness test, random and out-of-range lengths and
// counts), cut or padded data, several entries in a row so that tables
// carry over.  Wherever the plain decoder finishes, the module gives the
// same bytes and leaves the same counts; wherever it stops, the module ends
// with "Bad file data".
#include "tests/test_decode_fixture.h"
#include "tests/test_decode_model.h"

#include <algorithm>
#include <memory>
#include <random>

namespace {

using namespace decode_test;
using decode_model::ModelDecoder;
using decode_model::ModelWindow;
using decode_model::Outcome;

using Random = std::mt19937;

unsigned pick(Random& random, unsigned below) { return static_cast<unsigned>(random() % below); }

std::vector<uint8_t> random_lengths(Random& random, unsigned count, unsigned longest)
{
    std::vector<uint8_t> lengths(count);
    for (uint8_t& length : lengths)
        length = static_cast<uint8_t>(pick(random, 3) == 0 ? 0 : pick(random, longest + 1));
    return lengths;
}

// Two codes of one bit and four of two bits: twice the code space.
std::vector<uint8_t> overfull_lengths(Random& random, unsigned alphabet)
{
    std::vector<uint8_t> lengths(alphabet, 0);
    for (uint8_t length : {1, 1, 2, 2, 2, 2}) {
        unsigned symbol;
        do
            symbol = pick(random, alphabet);
        while (lengths[symbol] != 0);
        lengths[symbol] = length;
    }
    return lengths;
}

void choose_literal_code(Random& random, BlockSpec& spec)
{
    switch (pick(random, 24)) {
    case 0:
        spec.literal_single_value = pick(random, 10) == 0 ? 500 + pick(random, 12) : pick(random, 510);
        break;
    case 1:
        spec.literal_lengths = std::vector<uint8_t>(1 + pick(random, 40), 0);
        spec.literal_count = static_cast<unsigned>(spec.literal_lengths.size());
        break;
    case 2:
        spec.literal_lengths = overfull_lengths(random, 300);
        break;
    case 3:
        spec.literal_lengths = random_lengths(random, 1 + pick(random, 300), 16);
        break;
    default:
        break; // chosen for the symbols
    }
}

void choose_position_code(Random& random, BlockSpec& spec)
{
    switch (pick(random, 24)) {
    case 0:
        spec.position_single_value = pick(random, 8) == 0 ? 17 + pick(random, 15) : pick(random, 17);
        break;
    case 1:
        spec.position_lengths = std::vector<uint8_t>(1 + pick(random, 17), 0);
        spec.position_count = static_cast<unsigned>(spec.position_lengths.size());
        break;
    case 2:
        spec.position_lengths = overfull_lengths(random, 17);
        break;
    case 3:
        spec.position_lengths = random_lengths(random, 1 + pick(random, 17), 18);
        break;
    default:
        break;
    }
}

void choose_pre_code(Random& random, BlockSpec& spec)
{
    switch (pick(random, 30)) {
    case 0:
        spec.pre_single_value = pick(random, 22);
        break;
    case 1:
        spec.pre_lengths = std::vector<uint8_t>(1 + pick(random, 19), 0);
        spec.pre_count = static_cast<unsigned>(spec.pre_lengths.size());
        break;
    case 2:
        spec.pre_lengths = random_lengths(random, 19, 9);
        break;
    case 3:
        spec.pre_count = 19 + pick(random, 13);
        break;
    default:
        break;
    }
}

// Pre-code lengths from frequencies that follow the Fibonacci numbers, in
// random order: codes up to 16 bits, so that the pre-code's table leads
// into a tree.
std::vector<uint8_t> deep_pre_code(Random& random)
{
    std::vector<uint32_t> frequencies(19);
    uint32_t a = 1, b = 1;
    for (uint32_t& frequency : frequencies) {
        frequency = a;
        uint32_t next = a + b;
        a = b;
        b = next;
    }
    std::shuffle(frequencies.begin(), frequencies.end(), random);
    return writer::code_from_frequencies(frequencies).lengths;
}

BlockSpec random_block(Random& random, size_t& produced)
{
    BlockSpec spec;
    unsigned count = 1 + pick(random, 300);
    unsigned alphabet = 2 + pick(random, 255);
    for (unsigned i = 0; i < count; i++) {
        if (pick(random, 3) != 0) {
            spec.symbols.push_back(Symbol::literal(static_cast<uint8_t>(pick(random, alphabet))));
            produced++;
            continue;
        }
        unsigned length = pick(random, 4) == 0 ? 3 + pick(random, 254) : 3 + pick(random, 8);
        unsigned position = pick(random, 400) == 0 ? pick(random, 65536)
                                                  : pick(random, static_cast<unsigned>(std::min<size_t>(produced, 30000)) + 1);
        spec.symbols.push_back(Symbol::match(length, position));
        produced += length;
    }
    if (pick(random, 8) == 0)
        spec.block_size = pick(random, 4) == 0 ? 0 : pick(random, count + 20);
    choose_literal_code(random, spec);
    choose_position_code(random, spec);
    choose_pre_code(random, spec);
    if (pick(random, 12) == 0) {
        // Positions decoded through a pre-code table that holds a tree.
        spec.pre_lengths = deep_pre_code(random);
        spec.pre_count.reset();
        spec.pre_single_value.reset();
        spec.position_lengths = std::vector<uint8_t>(3, 0);
        spec.position_count = 3;
        spec.position_single_value.reset();
    }
    return spec;
}

struct RandomEntry {
    std::vector<uint8_t> data;
    int32_t original_size;
};

RandomEntry random_entry(Random& random)
{
    std::vector<BlockSpec> specs;
    size_t produced = 0;
    unsigned block_count = 1 + pick(random, 4);
    for (unsigned i = 0; i < block_count; i++)
        specs.push_back(random_block(random, produced));
    RandomEntry entry{blocks(specs), static_cast<int32_t>(produced)};
    switch (pick(random, 8)) {
    case 0:
        entry.data.resize(pick(random, static_cast<unsigned>(entry.data.size()) + 1));
        break;
    case 1:
        for (unsigned i = pick(random, 20); i > 0; i--)
            entry.data.push_back(static_cast<uint8_t>(random()));
        break;
    case 2:
        entry.original_size += static_cast<int32_t>(pick(random, 70000));
        break;
    case 3:
        entry.original_size = static_cast<int32_t>(pick(random, static_cast<unsigned>(produced) + 1));
        break;
    default:
        break;
    }
    return entry;
}

TEST(AgainstThePlainDecoder, RandomEntriesDecodeAlikeOrEndAsDamaged)
{
    auto model = std::make_unique<ModelDecoder>();
    unsigned finished = 0, bad = 0, open = 0;
    for (unsigned seed = 1; seed <= 1500 && !testing::Test::HasFailure(); seed++) {
        Random random(seed);
        fresh_module();
        *model = ModelDecoder{};
        for (int entry_number = 0; entry_number < 3; entry_number++) {
            RandomEntry entry = random_entry(random);
            Result result = decode({.data = entry.data, .original_size = entry.original_size});
            ModelWindow window{entry.data, static_cast<int32_t>(entry.data.size())};
            std::vector<uint8_t> expected;
            Outcome outcome = model->expand(window, entry.original_size, expected);
            SCOPED_TRACE("seed " + std::to_string(seed) + " entry " + std::to_string(entry_number));
            if (outcome != Outcome::ok) {
                (outcome == Outcome::bad ? bad : open)++;
                EXPECT_EQ(result.exit_code, 1);
                EXPECT_EQ(result.printed, bad_data_text);
                break; // the tables are half built now
            }
            finished++;
            EXPECT_EQ(result.exit_code, -1);
            EXPECT_TRUE(result.output == expected) << result.output.size() << " bytes, expected " << expected.size();
            EXPECT_EQ(result.compressed_size, model->in.remaining);
            EXPECT_EQ(result.stream_offset, static_cast<int64_t>(model->in.next));
        }
    }
    // The entries reach every ending.
    EXPECT_GT(finished, 500u);
    EXPECT_GT(bad, 100u);
    EXPECT_GT(open, 100u);
    std::printf("finished %u, damaged %u, left open %u\n", finished, bad, open);
}

// Bytes without any structure (some beginning with zero bytes, which read
// as single values), plain and garbled, as data of any length claiming any
// size.
TEST(AgainstThePlainDecoder, RandomBytesDecodeAlikeOrEndAsDamaged)
{
    auto model = std::make_unique<ModelDecoder>();
    unsigned finished = 0;
    for (unsigned seed = 1; seed <= 3000 && !testing::Test::HasFailure(); seed++) {
        Random random(seed);
        std::vector<uint8_t> data(pick(random, 600));
        for (uint8_t& byte : data)
            byte = static_cast<uint8_t>(random());
        if (pick(random, 2) == 0) // zero bits read as single values of 0: more heads pass
            std::fill_n(data.begin(), std::min<size_t>(data.size(), pick(random, 9)), 0);
        int32_t original_size = static_cast<int32_t>(pick(random, 3) == 0 ? pick(random, 200000) : pick(random, 3000));
        int32_t compressed_size = static_cast<int32_t>(data.size()) + (pick(random, 4) == 0 ? static_cast<int32_t>(pick(random, 50)) : 0);
        std::string password = pick(random, 3) == 0 ? std::string(1 + pick(random, 4), static_cast<char>('a' + pick(random, 26))) : "";
        uint8_t modifier = static_cast<uint8_t>(random());
        fresh_module();
        *model = ModelDecoder{};
        Result result = decode({.data = data, .original_size = original_size, .compressed_size = compressed_size,
                                .password = password, .modifier = modifier, .after = {}});
        ModelWindow window{data, compressed_size, 0, password, modifier};
        std::vector<uint8_t> expected;
        Outcome outcome = model->expand(window, original_size, expected);
        SCOPED_TRACE("seed " + std::to_string(seed));
        if (outcome != Outcome::ok) {
            EXPECT_EQ(result.exit_code, 1);
            EXPECT_EQ(result.printed, bad_data_text);
            continue;
        }
        finished++;
        EXPECT_EQ(result.exit_code, -1);
        EXPECT_TRUE(result.output == expected);
        EXPECT_EQ(result.compressed_size, model->in.remaining);
        EXPECT_EQ(result.stream_offset, static_cast<int64_t>(model->in.next));
        if (!password.empty()) {
            EXPECT_EQ(result.password_position, model->in.password_position);
        }
    }
    EXPECT_GT(finished, 50u);
}

} // namespace
