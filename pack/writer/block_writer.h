// The block writer: turns a list of symbols (literal bytes and matches) and
// the three codes of a block into the block format the decoder reads.
//
// A block is: a 16-bit symbol count (0 stands for 65,536); the pre-code
// lengths (19 symbols, 5-bit count, 3-bit length fields with a unary
// extension for 7 to 16, a 2-bit zero run after the third length); the
// literal/length lengths (510 symbols, 9-bit count) coded with the pre-code;
// the position lengths (17 classes, 5-bit count, no zero run); then the
// symbols, each match followed by its position class and extra bits.  A
// count of 0 sends a single value instead of lengths: every symbol of that
// code is that value and costs no bits.  Blocks follow each other without
// alignment; the last byte is padded with zero bits.
//
// Two ways in: plan_block_head()/write_block() for the compressor, which
// picks the cheapest head for its symbol frequencies, and BlockSpec with
// write_blocks() for tests, which may fix any part of a block by hand,
// including deliberately broken codes, counts and lengths.
#pragma once

#include "pack/writer/bit_writer.h"
#include "common/format/block_format.h"

#include <array>
#include <bit>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace writer {

// One literal/length symbol, with the position of a match.
struct Symbol {
    uint16_t code = 0;     // 0..255: that literal byte; 256..509: a match of length code - 253
    uint16_t position = 0; // a match's source lies position + 1 bytes back (0..65,535)

    static constexpr Symbol literal(uint8_t byte) { return {byte, 0}; }
    static constexpr Symbol match(unsigned length, unsigned position)
    {
        return {static_cast<uint16_t>(length + match_length_offset), static_cast<uint16_t>(position)};
    }
    constexpr bool is_match() const { return code >= first_match_symbol; }
    constexpr unsigned length() const { return code - match_length_offset; }
};

// The class of a position: 0 for position 0, else j for 2^(j-1) .. 2^j - 1.
// Class j is followed by j - 1 extra bits (position - 2^(j-1)).
constexpr unsigned position_class(unsigned position) { return static_cast<unsigned>(std::bit_width(position)); }
constexpr unsigned position_extra_bits(unsigned position_class) { return position_class == 0 ? 0 : position_class - 1; }

// One code of a block head, as sent.
struct CodeHead {
    bool single = false;           // sent as count 0 and a single value
    unsigned single_value = 0;     // that value (may be out of range in a broken stream)
    unsigned count = 0;            // otherwise: the count field
    std::vector<uint8_t> lengths;  // the lengths: the first `count` are sent, the alphabet's first ones form the code
    std::vector<uint16_t> codes;   // canonical code of each symbol of the alphabet (0 for unused)

    // Bits a symbol of this code costs in the data (0 for a single value).
    unsigned length_of(unsigned symbol) const
    {
        return single || symbol >= lengths.size() ? 0 : lengths[symbol];
    }
};

// One pre-code symbol in the coding of the literal/length lengths.
struct PreCodeStep {
    uint8_t symbol = 0; // 0: one zero; 1: 3..18 zeros; 2: 20..531 zeros; 3..18: length symbol - 2
    uint16_t extra = 0; // the extra-bit value of symbols 1 (4 bits) and 2 (9 bits)
};

// A complete block head.
struct BlockHead {
    uint16_t size_field = 0;               // the 16-bit symbol count (0 for 65,536)
    CodeHead pre;                          // the pre-code
    unsigned pre_zero_run = 0;             // the 2-bit zero run after the third pre-code length
    CodeHead literal;                      // the literal/length code
    std::vector<PreCodeStep> literal_steps; // the literal/length lengths in pre-code symbols
    CodeHead position;                     // the position code

    uint64_t bits() const; // size of the head in bits
};

using LiteralFrequencies = std::array<uint32_t, literal_symbols>;
using PositionFrequencies = std::array<uint32_t, position_symbols>;

// Symbol frequencies of a list of symbols.
void count_symbols(std::span<const Symbol> symbols, LiteralFrequencies& literals, PositionFrequencies& positions);

// A code made from chosen lengths (count: last non-zero length + 1 unless given).
CodeHead code_from_lengths(std::vector<uint8_t> lengths, unsigned alphabet, std::optional<unsigned> count = {});
// A code sent as a single value.
CodeHead single_value_code(unsigned value);
// The code a block should use for these frequencies: no used symbol gives
// the single value 0, one used symbol that single value, more a Huffman code
// with lengths of at most 16.
CodeHead code_from_frequencies(std::span<const uint32_t> frequencies);

// Chooses the pre-code, its zero run and the pre-code symbols that send
// `literal`'s lengths in the fewest bits, in `rounds` rounds of choosing
// the steps for a pre-code and then the pre-code for those steps.
// `pre_lengths`/`pre_single` fix the pre-code instead of choosing it.
void plan_literal_lengths(BlockHead& head, const std::vector<uint8_t>* pre_lengths = nullptr,
                          std::optional<unsigned> pre_single = {}, unsigned rounds = 3);

// How hard plan_block_head looks: `quick` takes the Huffman codes of the
// frequencies and one round of pre-code choice (for estimates); `thorough`
// takes three rounds and also tries literal/length codes with shorter
// longest lengths, whose heads may cost fewer bits than their data gains
// (for the blocks actually written).
enum class HeadSearch { quick, thorough };

// The cheapest head for a block with these frequencies and symbol count.
BlockHead plan_block_head(const LiteralFrequencies& literals, const PositionFrequencies& positions,
                          uint32_t symbol_count, HeadSearch search = HeadSearch::thorough);

// Bits of the block's symbols (without the head) under the head's codes.
uint64_t block_data_bits(const BlockHead& head, const LiteralFrequencies& literals,
                         const PositionFrequencies& positions);

// Writes the head and then the symbols.  A symbol without a code (length 0)
// is written as no bits, so that broken streams can be made.
void write_block_head(BitWriter& out, const BlockHead& head);
void write_symbols(BitWriter& out, const BlockHead& head, std::span<const Symbol> symbols);
inline void write_block(BitWriter& out, const BlockHead& head, std::span<const Symbol> symbols)
{
    write_block_head(out, head);
    write_symbols(out, head, symbols);
}

// Plain blocks: every byte a literal under one code in which each byte
// value has 8 bits, so that a byte is sent as its own bits, and no match.
// The form of bytes that do not compress, written at the speed of a copy;
// blocks of max_block_symbols bytes, the last one shorter.
void write_plain_blocks(BitWriter& out, std::span<const uint8_t> bytes);
// Bits the plain blocks of `size` bytes take.
uint64_t plain_blocks_bits(size_t size);

// A block described by hand.  Every field but `symbols` is optional: what is
// left out is chosen automatically from the symbols as the compressor would.
// Lengths may be given for more symbols than the alphabet has and up to 20
// (short codes) so that out-of-range counts and lengths can be sent.
struct BlockSpec {
    std::vector<Symbol> symbols{};
    std::optional<uint32_t> block_size{};          // the size field (mod 65,536); default: the symbol count

    std::vector<uint8_t> pre_lengths{};            // chosen pre-code lengths (empty: automatic)
    std::optional<unsigned> pre_single_value{};    // send the pre-code as this single value
    std::optional<unsigned> pre_count{};           // the pre-code count field
    std::optional<unsigned> pre_zero_run{};        // the 2-bit zero run (default: as many zero lengths as follow, up to 3)

    std::vector<uint8_t> literal_lengths{};        // chosen literal/length lengths (empty: automatic)
    std::optional<unsigned> literal_single_value{}; // send the literal/length code as this single value
    std::optional<unsigned> literal_count{};       // the 9-bit count field

    std::vector<uint8_t> position_lengths{};       // chosen position lengths (empty: automatic)
    std::optional<unsigned> position_single_value{}; // send the position code as this single value
    std::optional<unsigned> position_count{};      // the 5-bit count field
};

// The head a BlockSpec describes.
BlockHead head_from_spec(const BlockSpec& spec);

// Writes the blocks one after the other and pads the last byte.  With
// `keep_bits`, only that many bits of the stream are kept (the rest of the
// last kept byte is zero): a stream that ends early.
std::vector<uint8_t> write_blocks(std::span<const BlockSpec> blocks, std::optional<uint64_t> keep_bits = {});

} // namespace writer
