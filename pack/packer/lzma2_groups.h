// Method 14's groups: consecutive files share one LZMA2 stream and so one
// dictionary, as a folder of small files compresses best when it is coded
// as one.  Each member keeps its own header, CRC-32 and Unix block; its data
// is the piece of the stream that the module's decoder reads to produce the
// member's bytes, found by running that very decoder over the stream with
// each member's size as its output limit, so that what the packer cuts is
// what the module reads.  The group's first entry carries the group block
// (its count of entries).
//
// A group runs from a file with data to the last such file before the
// group's bytes would pass the dictionary limit, before a file too large
// to hold (which is streamed alone) or the end; folders, links and empty
// files between its files are members without data (stored, outside the
// stream).  A file alone is a stream of its own without a group block.
// Groups are made from the walk alone, before anything is read, so that
// the archive is the same whatever the number of threads.
#pragma once

#include "pack/packer/entries.h"
#include "pack/packer/solid.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace packer {

// The units of `sources` for method 14 (solid.h): its groups and single
// entries, each with the dictionary of its stream.
std::vector<Unit> lzma2_units(const std::vector<Source>& sources, const EntrySettings& settings);

// Reads and codes the entries of a group of kind lzma2_group.  Throws
// PackError when a file cannot be read whole.
std::vector<PreparedEntry> prepare_lzma2_group(const std::vector<Source>& sources, const Unit& unit,
                                               const EntrySettings& settings);

} // namespace packer
