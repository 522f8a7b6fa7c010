// The bit input, compared step by step with a window that takes one byte at
// a time only when its 16 bits need one: the window's bits, the countdown
// of compressed_size, the password position and where the stream is left,
// for plain and garbled data, data across stream-buffer refills, data the
// file lacks, and the zero bytes after the data.
#include "decode/bit_input.h"
#include "tests/test_decode_fixture.h"
#include "tests/test_decode_model.h"

#include <random>

namespace {

using namespace decode_test;
using decode_model::ModelWindow;

struct Input {
    std::vector<uint8_t> file;     // data bytes present in the file
    int32_t compressed_size;       // may claim more than the file has
    std::string password;
    uint8_t modifier = 0;
    size_t header_bytes = 5;       // bytes read before the data
};

// Opens the data as the archive stream behind `header_bytes` bytes and
// starts the bit input and the model on it.
ModelWindow start(const Input& input)
{
    static sfx::TempDir dir;
    std::string path = dir / "bits";
    std::string content(input.header_bytes, 'H');
    content.append(input.file.begin(), input.file.end());
    sfx::write_file(path, content);
    fresh_module();
    EXPECT_TRUE(stream_open(path.c_str()));
    std::vector<uint8_t> header(input.header_bytes);
    stream_read_block(header.data(), header.size());
    entry_header.compressed_size = input.compressed_size;
    entry_header.garbled = !input.password.empty();
    entry_header.garble_modifier = input.modifier;
    decoder.password_position = 0;
    start_bit_input(input.password.c_str());

    ModelWindow model{input.file, input.compressed_size, 0, input.password, input.modifier};
    model.advance(16);
    return model;
}

void expect_same(const ModelWindow& model, const Input& input, const std::string& step)
{
    EXPECT_EQ(bit_window(), model.window) << step;
    settle_bit_input(bit_reader);
    EXPECT_EQ(entry_header.compressed_size, model.remaining) << step;
    if (!input.password.empty()) {
        EXPECT_EQ(decoder.password_position, model.password_position) << step;
    }
}

// Random steps of 0 to 20 bits, checked after each one, then the stream
// position at the end.
void run_against_model(const Input& input, unsigned seed, size_t steps)
{
    ModelWindow model = start(input);
    expect_same(model, input, "start");
    std::mt19937 random(seed);
    for (size_t i = 0; i < steps && !testing::Test::HasFailure(); i++) {
        unsigned n = random() % 21;
        if (n <= 16 && random() % 2 == 0) {
            unsigned expected = model.read(n);
            EXPECT_EQ(read_bits(n), expected) << "read " << n << " at step " << i;
        } else {
            model.advance(n);
            advance_bits(n);
        }
        expect_same(model, input, "step " + std::to_string(i));
    }
    finish_bit_input();
    EXPECT_EQ(stream_tell(), static_cast<int64_t>(input.header_bytes + model.next));
    stream_close();
}

std::vector<uint8_t> random_data(size_t size, unsigned seed)
{
    std::mt19937 random(seed);
    std::vector<uint8_t> data(size);
    for (uint8_t& byte : data)
        byte = static_cast<uint8_t>(random());
    return data;
}

TEST(BitInput, FollowsTheByteAtATimeWindow)
{
    struct Case {
        const char* what;
        Input input;
        size_t steps;
    };
    const std::vector<uint8_t> data = random_data(20000, 1);
    const Case cases[] = {
        {"across two buffer refills", {data, 20000}, 20000},
        {"unaligned start", {data, 20000, "", 0, 8191}, 20000},
        {"data used up: zero bytes", {std::vector<uint8_t>(data.begin(), data.begin() + 300), 300}, 2000},
        {"file ends early: 0xFF bytes", {std::vector<uint8_t>(data.begin(), data.begin() + 100), 400}, 2000},
        {"fewer bytes than a word", {{0xA5, 0x3C, 0x0F}, 3}, 100},
        {"nothing at all", {{}, 0}, 100},
        {"one-character password", {data, 20000, "k", 0x11}, 20000},
        {"three-character password", {data, 20000, "PwD", 0xF0}, 20000},
        {"garbled zero bytes after the data", {std::vector<uint8_t>(data.begin(), data.begin() + 50), 50, "abc", 3}, 500},
    };
    unsigned seed = 1;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        run_against_model(c.input, seed++, c.steps);
    }
}

TEST(BitInput, TakesTheFirstBitsFirst)
{
    struct Case {
        std::vector<uint8_t> file;
        int32_t compressed_size;
        unsigned window;
        int32_t remaining;
        int64_t stream_after;
    };
    const Case cases[] = {
        {{0xA5, 0x5A, 0x77}, 3, 0xA55A, 1, 2}, // bits 1,0,1,0,0,1,0,1 first
        {{0x80}, 1, 0x8000, 0, 1},
        {{0x12, 0x34}, 0, 0x0000, 0, 0}, // nothing is read from the stream
    };
    for (const Case& c : cases) {
        Input input{c.file, c.compressed_size};
        ModelWindow model = start(input);
        EXPECT_EQ(bit_window(), c.window);
        EXPECT_EQ(read_bits(0), 0u);
        EXPECT_EQ(bit_window(), c.window) << "a read of no bits takes none";
        finish_bit_input();
        EXPECT_EQ(entry_header.compressed_size, c.remaining);
        EXPECT_EQ(stream_tell(), static_cast<int64_t>(input.header_bytes) + c.stream_after);
        stream_close();
    }
}

TEST(BitInput, UngarblingCombinesEachByteWithTheNextPasswordCharacter)
{
    fresh_module();
    const char key[] = "abc";
    entry_header.garble_modifier = 0x10;
    decoder.password_position = 0;
    std::string keys;
    for (int i = 0; i < 7; i++)
        keys += static_cast<char>(ungarble_byte(0, key));
    EXPECT_EQ(keys, "qrsqrsq");
    EXPECT_EQ(decoder.password_position, 1u);

    // The key is taken modulo 256, and the rule is its own inverse.
    entry_header.garble_modifier = 0xF0;
    decoder.password_position = 0;
    EXPECT_EQ(ungarble_byte(0, key), static_cast<uint8_t>(0xF0 + 'a'));
    decoder.password_position = 2;
    uint8_t once = ungarble_byte(0x5C, key);
    decoder.password_position = 2;
    EXPECT_EQ(ungarble_byte(once, key), 0x5C);
}

} // namespace
