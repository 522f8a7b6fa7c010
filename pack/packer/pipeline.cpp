// The entry pipeline (see pipeline.h): a pool of workers takes the units
// in order (solid.h), each preparing one unit at a time (a solid group's
// entries one after the other, an LZMA2 group's stream whole), while the calling thread waits for the entries in order and
// consumes them.  A worker may
// run ahead of the writer only while the file bytes held (started and not
// yet consumed) stay within the limit; the entry the writer waits for may
// always start, so that a file larger than the limit goes through alone.
#include "pack/packer/pipeline.h"

#include "pack/compressor/compress.h"
#include "pack/compressor/cores.h"
#include "pack/compressor/memory_budget.h"
#include "pack/packer/compression.h"
#include "pack/packer/error.h"
#include "pack/packer/lzma2_groups.h"
#include "pack/packer/solid.h"
#include "pack/packer/streamed.h"

#include <algorithm>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <optional>
#include <string>
#include <system_error>
#include <thread>

namespace packer {

namespace {

struct Result {
    std::vector<PreparedEntry> entries; // one for each source of the unit
    std::exception_ptr error;
};

class Pipeline {
public:
    Pipeline(const std::vector<Source>& sources, const std::vector<Unit>& units, const EntrySettings& settings,
             const PipelineLimits& limits)
        : sources_(sources), units_(units), settings_(settings), limits_(limits), results_(units.size())
    {
        unsigned threads = limits.threads == 0 ? 1 : limits.threads;
        for (unsigned t = 0; t < threads; t++) {
            try {
                workers_.emplace_back([this] { work(); });
            } catch (const std::system_error& error) {
                // Fewer workers (the system or a memory limit allows no
                // more threads): the work gets done all the same.
                if (workers_.empty())
                    throw PackError(std::string("cannot start a worker thread: ") + error.what());
                break;
            }
        }
    }

    ~Pipeline()
    {
        {
            std::lock_guard lock(mutex_);
            stopped_ = true;
        }
        room_.notify_all();
        for (std::thread& worker : workers_)
            worker.join();
    }

    Pipeline(const Pipeline&) = delete;
    Pipeline& operator=(const Pipeline&) = delete;

    void run(const std::function<void(const Source&, PreparedEntry&&)>& consume)
    {
        for (size_t index = 0; index < units_.size(); index++) {
            Result result = wait_for(index);
            if (result.error)
                std::rethrow_exception(result.error);
            for (size_t i = 0; i < result.entries.size(); i++)
                consume(sources_[units_[index].first + i], std::move(result.entries[i]));
            {
                std::lock_guard lock(mutex_);
                held_ -= held_size(index);
                consumed_ = index + 1;
            }
            room_.notify_all();
        }
    }

private:
    // A unit of one large file, left to the consumer to stream.
    bool streamed(size_t index) const
    {
        const Source& source = sources_[units_[index].first];
        return units_[index].count == 1 && !source.is_directory && !source.is_link &&
               (source.size > limits_.stream_above || stored_as_parts(source));
    }

    // The file bytes a unit holds until it is consumed.
    uint64_t held_size(size_t index) const
    {
        if (streamed(index))
            return 0;
        uint64_t bytes = 0;
        for (size_t i = 0; i < units_[index].count; i++)
            bytes += sources_[units_[index].first + i].size;
        return bytes;
    }

    bool may_start(size_t index) const
    {
        return index == consumed_ || held_ + held_size(index) <= limits_.bytes_in_flight;
    }

    void work()
    {
        for (;;) {
            size_t index;
            {
                std::unique_lock lock(mutex_);
                room_.wait(lock, [this] { return stopped_ || next_ == units_.size() || may_start(next_); });
                if (stopped_ || next_ == units_.size())
                    return;
                index = next_++;
                held_ += held_size(index);
            }
            Result result;
            try {
                result.entries = prepare_unit(index);
            } catch (...) {
                result.error = std::current_exception();
            }
            {
                std::lock_guard lock(mutex_);
                results_[index] = std::move(result);
            }
            ready_.notify_all();
        }
    }

    std::vector<PreparedEntry> prepare_unit(size_t index) const
    {
        const Unit& unit = units_[index];
        if (unit.kind == UnitKind::solid_group)
            return prepare_solid_group(std::span(sources_).subspan(unit.first, unit.count), settings_);
        if (unit.kind == UnitKind::lzma2_group)
            return prepare_lzma2_group(sources_, unit, settings_);
        std::vector<PreparedEntry> entries(1);
        if (streamed(index))
            entries[0].streamed = true;
        else
            entries[0] = prepare_entry(sources_[unit.first], settings_);
        return entries;
    }

    Result wait_for(size_t index)
    {
        std::unique_lock lock(mutex_);
        ready_.wait(lock, [&] { return results_[index].has_value(); });
        Result result = std::move(*results_[index]);
        results_[index].reset();
        return result;
    }

    const std::vector<Source>& sources_;
    const std::vector<Unit>& units_;
    const EntrySettings& settings_;
    PipelineLimits limits_;

    std::mutex mutex_;                 // guards everything below
    std::condition_variable room_;     // workers: a source may start, or the end
    std::condition_variable ready_;    // the writer: a result is in
    std::vector<std::optional<Result>> results_;
    size_t next_ = 0;                  // the next unit to start
    size_t consumed_ = 0;              // units consumed so far
    uint64_t held_ = 0;                // file bytes of started, unconsumed units
    bool stopped_ = false;
    std::vector<std::thread> workers_; // last: they start once all else is set
};

} // namespace

PipelineLimits default_limits(int method)
{
    PipelineLimits limits;
    // The affinity mask, not the machine; and no more workers than chunks
    // of the method the compressor's memory budget lets run at once, since
    // each worker compresses on its own thread and keeps what it took.
    // LZMA2 coders hold their share of the budget themselves
    // (compressor/lzma2_coder.h), so any number may wait for it.
    limits.threads = method == method_lzma2
                         ? compressor::available_cores()
                         : std::min(compressor::available_cores(), compressor::useful_threads(method));
    limits.stream_above = stream_threshold;
    return limits;
}

void prepare_in_order(const std::vector<Source>& sources, const std::vector<Unit>& units,
                      const EntrySettings& settings, const PipelineLimits& limits,
                      const std::function<void(const Source&, PreparedEntry&&)>& consume)
{
    Pipeline pipeline(sources, units, settings, limits);
    pipeline.run(consume);
}

void prepare_in_order(const std::vector<Source>& sources, const EntrySettings& settings,
                      const PipelineLimits& limits,
                      const std::function<void(const Source&, PreparedEntry&&)>& consume)
{
    prepare_in_order(sources, units_of(sources, settings, 0), settings, limits, consume);
}

} // namespace packer
