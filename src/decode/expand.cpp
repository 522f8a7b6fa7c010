// The expansion of a compressed entry: literal bytes and matches decoded
// into the work buffer, which is at once the sliding window (the last
// 26,624 bytes produced) and the output block handed over whenever it is
// full.
//
// The loop works on a copy of the bit reader held in registers and puts it
// back wherever other code can look (progress, output, the block heads).
// The build compiles this file without the vectorizer (cmake/flags.cmake).
#include "decode/decode.h"

#include "archive/entry_header.h"
#include "decode/bit_input.h"
#include "decode/decoder_state.h"
#include "decode/fast_tables.h"
#include "decode/huffman.h"
#include "decode/match_copy.h"
#include "common/format/block_format.h"

#include <algorithm>
#include <cstdint>

// A match may be copied as one block only while its write index lies below
// this: then even the longest match stays inside the buffer.
inline constexpr unsigned block_copy_limit = work_buffer_size - max_match_length - 1;
static_assert(block_copy_limit == 26367);
// Literals taken in one turn of the fast loop at most; below the limit on
// the write index they stay far from the buffer's end.
inline constexpr unsigned literals_per_turn = 3;
static_assert(block_copy_limit + literals_per_turn < work_buffer_size);

// One literal/length code and one position code with its extra bits.
inline constexpr unsigned max_symbol_bits = 3 * max_code_length - 1;
static_assert(max_symbol_bits <= refill_target);
// The first literal of a turn takes up to 16 bits, each further one up to
// the direct table's 12, and the look-up after them 12 more.
static_assert(max_code_length + literals_per_turn * literal_index_bits <= refill_target);

// The count shown to the progress indicator.
static int32_t progress_count(int64_t produced)
{
    return produced < INT32_MAX ? static_cast<int32_t>(produced) : INT32_MAX;
}

// The buffer is full: progress first (counting the whole current match),
// then the whole buffer to the output.
static void hand_over_block(BitReader in, int64_t produced)
{
    settle_bit_input(in);
    decoder.hooks->progress(progress_count(produced));
    decoder.hooks->output(decoder.work_buffer, work_buffer_size);
}

[[noreturn]] static void bad_data_at(BitReader in)
{
    bit_reader = in;
    settle_bit_input(in);
    bad_file_data();
}

// A match that reaches an end of the buffer: copied in runs up to the next
// end of either index, handing the buffer over each time the write index
// reaches its end.  Returns the new write index.
static unsigned copy_wrapping(BitReader in, int64_t produced, unsigned write,
                              unsigned source, unsigned length)
{
    while (length > 0) {
        unsigned room = work_buffer_size - (write > source ? write : source);
        unsigned run = length < room ? length : room;
        copy_run(decoder.work_buffer + write, decoder.work_buffer + source, run);
        write += run;
        source += run;
        length -= run;
        if (write == work_buffer_size) {
            write = 0;
            hand_over_block(in, produced);
        }
        if (source == work_buffer_size)
            source = 0;
    }
    return write;
}

// An entry of the look-up table `fast`, whose trees are `tree_bits` deep,
// for the front of `in`, with its sub-table step; damaged data ends the run.
static uint32_t resolve_entry(BitReader in, uint32_t entry, const uint32_t* fast, unsigned tree_bits)
{
    entry = subtable_entry(fast, tree_bits, in, entry);
    if (entry & fast_bad)
        bad_data_at(in);
    return entry;
}

// The next literal/length entry, its bits dropped.
static inline uint32_t take_literal_entry(BitReader& in)
{
    uint32_t entry = decoder.literal_fast[peek_bits(in, literal_index_bits)];
    if (entry & (fast_subtable | fast_bad))
        entry = resolve_entry(in, entry, decoder.literal_fast, literal_tree_bits);
    drop_bits(in, entry & fast_length_mask);
    return entry;
}

// The position of a match, its bits dropped; one without a source in the
// buffer is damaged data.
static inline unsigned take_match_position(BitReader& in)
{
    uint32_t entry = decoder.position_fast[peek_bits(in, short_index_bits)];
    unsigned position; // untrusted
    if (!(entry & (fast_subtable | fast_bad | fast_split)))
        position = take_joined_position(in, entry);
    else
        position = take_position(in, resolve_entry(in, entry, decoder.position_fast, short_tree_bits));
    if (position >= work_buffer_size)
        bad_data_at(in);
    return position;
}

// Where a match at `write` copies from, `distance` bytes back in the ring.
static inline unsigned match_source(unsigned write, unsigned distance)
{
    return write >= distance ? write - distance : write + work_buffer_size - distance;
}

// refill_bits() with the bound on word fills kept by the caller, which is
// renewed whenever the bytes are taken singly (they may have moved on to a
// new run of the stream buffer).
static inline void refill_within(BitReader& in, uint32_t& source_limit)
{
    if (in.source_position < source_limit) {
        refill_word(in);
    } else {
        in = refill_bytes(in);
        source_limit = byte_source.fast_end;
    }
}

// A literal from the bits at hand, if the next code is one.
static inline bool is_plain_literal(uint32_t entry)
{
    return !(entry & (fast_match | fast_subtable | fast_bad));
}

void expand_entry(const DecoderHooks& hooks)
{
    decoder.hooks = &hooks;
    start_decoder(hooks.key);
    settle_bit_input(bit_reader);
    hooks.progress(0);

    BitReader in = bit_reader;
    const int64_t wanted = entry_header.original_size;
    int64_t produced = 0;
    unsigned write = 0;
    unsigned symbols_left = decoder.block_remaining;
    uint8_t* const window = decoder.work_buffer;

    while (produced < wanted) {
        if (symbols_left == 0) {
            bit_reader = in;
            read_block_head();
            in = bit_reader;
            symbols_left = decoder.block_remaining == 0 ? max_block_symbols : decoder.block_remaining;
        }

        // Away from the ends of the buffer, the block and the entry, a turn
        // of the loop takes up to three literals or one match without a
        // check: the buffer is not full after them, a match is copied as one
        // block, the block and the entry have room for them.  The next
        // code's entry is looked up from the bits at hand before the reader
        // is filled again, so that the look-ups do not wait for the fills.
        // Here every byte produced is one more at the write index, and each
        // literal one symbol, so bounds on the index keep every end away;
        // a match moves the symbol bound by its length less one.
        refill_bits(in);
        uint32_t entry = decoder.literal_fast[peek_bits(in, literal_index_bits)];
        const unsigned fast_start = write;
        uint32_t source_limit = byte_source.fast_end;
        const int64_t entry_limit = std::min<int64_t>(
            block_copy_limit, int64_t{write} + (wanted - produced) - (literals_per_turn - 1));
        int64_t symbol_end = int64_t{write} + symbols_left; // symbols left: symbol_end - write
        int64_t limit = std::min(entry_limit, symbol_end - (literals_per_turn - 1));
        while (write < limit) {
            if (entry & (fast_subtable | fast_bad))
                entry = resolve_entry(in, entry, decoder.literal_fast, literal_tree_bits);
            drop_bits(in, entry & fast_length_mask);
            if (!(entry & fast_match)) {
                // The first code took at most 16 bits, a plain one at most
                // 12: the reader still has the bits for two more literals
                // and the look-up after them.
                window[write] = static_cast<uint8_t>(entry >> fast_value_shift);
                entry = decoder.literal_fast[peek_bits(in, literal_index_bits)];
                unsigned taken = 1;
                if (is_plain_literal(entry)) {
                    drop_bits(in, entry & fast_length_mask);
                    window[write + 1] = static_cast<uint8_t>(entry >> fast_value_shift);
                    entry = decoder.literal_fast[peek_bits(in, literal_index_bits)];
                    taken = 2;
                    if (is_plain_literal(entry)) {
                        drop_bits(in, entry & fast_length_mask);
                        window[write + 2] = static_cast<uint8_t>(entry >> fast_value_shift);
                        entry = decoder.literal_fast[peek_bits(in, literal_index_bits)];
                        taken = 3;
                    }
                }
                write += taken;
                refill_within(in, source_limit);
                continue;
            }
            const unsigned length = entry >> fast_value_shift;
            unsigned distance = take_match_position(in) + 1;
            refill_within(in, source_limit);
            entry = decoder.literal_fast[peek_bits(in, literal_index_bits)];
            if (distance <= write) {
                copy_match(window + write, distance, length);
            } else {
                // From the previous pass: up to the buffer's end, then on
                // from its start.
                unsigned source = write + work_buffer_size - distance;
                unsigned first = std::min(length, work_buffer_size - source);
                copy_run(window + write, window + source, first);
                if (first < length)
                    copy_match(window + write + first, distance, length - first);
            }
            write += length;
            symbol_end += length - 1;
            limit = std::min(entry_limit, symbol_end - (literals_per_turn - 1));
        }
        symbols_left = static_cast<unsigned>(symbol_end - write);
        produced += write - fast_start;
        if (produced >= wanted || symbols_left == 0)
            continue;

        // One symbol near an end, with every check.
        symbols_left--;
        refill_bits(in);
        entry = take_literal_entry(in);
        if (!(entry & fast_match)) {
            window[write++] = static_cast<uint8_t>(entry >> fast_value_shift);
            produced++;
            if (write == work_buffer_size) {
                write = 0;
                hand_over_block(in, produced);
            }
            continue;
        }
        const unsigned length = entry >> fast_value_shift;
        produced += length; // counted whole, also when it runs past the end
        unsigned distance = take_match_position(in) + 1;
        unsigned source = match_source(write, distance);
        if (source < write && write < block_copy_limit) {
            copy_match(window + write, distance, length);
            write += length;
        } else {
            write = copy_wrapping(in, produced, write, source, length);
        }
    }

    decoder.block_remaining = static_cast<uint16_t>(symbols_left);
    bit_reader = in;
    if (write != 0)
        hooks.output(decoder.work_buffer, write);
    finish_bit_input();
}
