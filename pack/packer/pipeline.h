// The entry pipeline: entries are read and compressed on worker threads,
// several at a time, and handed over strictly in archive order, so that
// the output is the same whatever the number of threads.  Only a bounded
// amount of file data is held at once; files too large to hold are left
// for the consumer to stream.
#pragma once

#include "pack/packer/entries.h"
#include "pack/packer/solid.h"

#include <cstdint>
#include <functional>
#include <vector>

namespace packer {

struct PipelineLimits {
    unsigned threads = 1;                // entries prepared at once
    uint64_t bytes_in_flight = 1u << 26; // file bytes held at once (a larger file goes alone)
    uint64_t stream_above = UINT64_MAX;  // regular files larger than this are not read but
                                         // handed over streamed, for the consumer to stream
};

// The limits for this machine.
PipelineLimits default_limits(int method);

// Prepares the entries of every unit of `sources` (a group by one worker,
// in order) and calls `consume` with each, in the order of `sources`, on
// the calling thread.  An exception from preparing
// or consuming stops the pipeline (entries under way are finished and
// thrown away) and is passed on.
void prepare_in_order(const std::vector<Source>& sources, const std::vector<Unit>& units,
                      const EntrySettings& settings, const PipelineLimits& limits,
                      const std::function<void(const Source&, PreparedEntry&&)>& consume);
// The same with the units of `sources` that `settings.method` makes
// without solid groups: method 14's groups, else every source alone.
void prepare_in_order(const std::vector<Source>& sources, const EntrySettings& settings,
                      const PipelineLimits& limits,
                      const std::function<void(const Source&, PreparedEntry&&)>& consume);

} // namespace packer
