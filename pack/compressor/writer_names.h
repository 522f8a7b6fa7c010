// The names the compressor takes from the format writer (symbols, block
// heads, the bit output and the code limits), declared in the compressor's
// namespace so that its code reads as it would inside one.
#pragma once

#include "pack/writer/bit_writer.h"
#include "pack/writer/block_writer.h"
#include "pack/writer/huffman.h"

namespace compressor {

using writer::BitWriter;
using writer::BlockHead;
using writer::CodeHead;
using writer::HeadSearch;
using writer::LiteralFrequencies;
using writer::PositionFrequencies;
using writer::Symbol;

using writer::block_data_bits;
using writer::count_symbols;
using writer::plan_block_head;
using writer::position_class;
using writer::position_extra_bits;
using writer::write_block;

} // namespace compressor
