// Large files streamed into the output: read, compressed and written in
// pieces of a fixed size, so that the memory a file takes does not grow
// with it.  The header goes first with its sizes and CRC left 0 and is
// written again in place once the data is done.  Pieces none of whose
// chunks would get smaller are written as they are while no piece would;
// a file that turns out not to get smaller is stored (read again only when
// it was compressed); a file that changes while it is read is refused.
// The bytes are those the whole-file way gives.
#pragma once

#include "pack/compressor/compress.h"
#include "pack/packer/entries.h"
#include "pack/packer/output.h"

namespace packer {

// Files larger than this are streamed rather than read whole.
inline constexpr uint64_t stream_threshold = 8u << 20;
// File bytes read and compressed at a time: whole chunks, enough of them to
// keep the cores busy.
inline constexpr size_t stream_piece_size = size_t{32} * compressor::chunk_size;

// Writes the entry of the regular file `source` at the end of `output`
// and returns it without its data (for the report).  Throws PackError
// when the file cannot be read or changed while it was read.
// A file of twice the part size or more is written as parts (see
// common/format/part_block.h); the last part's entry is returned.
PreparedEntry write_streamed_entry(const Source& source, const EntrySettings& settings, OutputFile& output);

// The size of the parts written: part_size, or for tests a smaller one
// (a multiple of hole_block_size; 0 puts part_size back), so that parts can
// be made of small files.
void set_part_size_for_tests(uint64_t size);
uint64_t packed_part_size();

// True when the file of `source` is stored as parts.
bool stored_as_parts(const Source& source);

} // namespace packer
