// The entry pipeline (see packer_pipeline.h).
#include "pack/packer_pipeline.h"

#include <atomic>
#include <deque>
#include <future>
#include <thread>

namespace packer {

namespace {

// Prepares entries on several threads but hands them to the caller in source order. run starts as
// many tasks as the limits allow, waits for the oldest future and calls consume on its own thread,
// so a slow entry holds back those behind it. The queue and its counters are touched only by that
// thread; stopped_ is shared with the tasks. If run throws, the destructor sets it and tasks that
// have not begun return at once.
class Pipeline {
public:
    Pipeline(const std::vector<Source>& sources, const EntrySettings& settings, const PipelineLimits& limits)
        : sources_(sources), settings_(settings), limits_(limits)
    {
    }

    ~Pipeline()
    {
        // Work still under way is not started anew; the futures wait for
        // what has begun.
        stopped_ = true;
    }

    void run(const std::function<void(const Source&, PreparedEntry&&)>& consume)
    {
        for (size_t index = 0; index < sources_.size(); index++) {
            // With a thread limit of at least 1 this leaves at least one future to wait for.
            launch_while_room();
            PreparedEntry entry = pending_.front().get();
            pending_.pop_front();
            in_flight_ -= sources_[index].size;
            consume(sources_[index], std::move(entry));
        }
    }

private:
    bool room_for(const Source& next) const
    {
        // An empty queue admits a source of any size, or one larger than the budget would never
        // start. Otherwise, with a budget of 100 and 80 in flight, a source of 30 waits.
        return pending_.size() < limits_.threads &&
               (pending_.empty() || in_flight_ + next.size <= limits_.bytes_in_flight);
    }

    void launch_while_room()
    {
        while (next_ < sources_.size() && room_for(sources_[next_])) {
            const Source& source = sources_[next_++];
            in_flight_ += source.size;
            pending_.push_back(std::async(std::launch::async, [this, &source] {
                if (stopped_)
                    return PreparedEntry{};
                return prepare_entry(source, settings_);
            }));
        }
    }

    const std::vector<Source>& sources_;
    const EntrySettings& settings_;
    PipelineLimits limits_;
    // Declared before pending_ and so destroyed after it: the futures wait for tasks that still
    // read this flag.
    std::atomic<bool> stopped_{false};
    std::deque<std::future<PreparedEntry>> pending_;
    size_t next_ = 0;
    uint64_t in_flight_ = 0;
};

} // namespace

PipelineLimits default_limits()
{
    PipelineLimits limits;
    unsigned cores = std::thread::hardware_concurrency();
    // hardware_concurrency() may return 0 when the number is unknown, and a limit of 0 would start
    // nothing.
    limits.threads = cores == 0 ? 1 : cores;
    return limits;
}

void prepare_in_order(const std::vector<Source>& sources, const EntrySettings& settings,
                      const PipelineLimits& limits,
                      const std::function<void(const Source&, PreparedEntry&&)>& consume)
{
    Pipeline pipeline(sources, settings, limits);
    pipeline.run(consume);
}

} // namespace packer
