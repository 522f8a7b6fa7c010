// Method 14's groups: consecutive files share one LZMA2 stream and so one
// dictionary, as a folder of small files compresses best when it is coded
// as one.  Each member keeps its own header, CRC-32 and Unix block; its data
// is the piece of the stream that the module's decoder reads to produce the
// member's bytes, found by running that very decoder over the stream with
// each member's size as its output limit, so that what the packer cuts is
// what the module reads.  The group's first entry carries the group block
// (its count of entries).
//
// The files to be grouped run from a file with data to the last such file
// before their bytes would pass the dictionary limit, before a file too
// large to hold (which is streamed alone) or the end; they are chosen from
// the walk alone, before anything is read, so that the archive is the same
// whatever the number of threads.  Of them, the files whose bytes no coder
// makes smaller are stored outside the stream; the group runs from the
// first file in the stream to the last, and folders, links, empty and
// stored files between them are members without a piece of it.  A stream
// of one file is a file alone, without a group block; a group whose stream
// would not be smaller than its files is stored file by file.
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
