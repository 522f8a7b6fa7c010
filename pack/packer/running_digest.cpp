// The running digest (see running_digest.h).
#include "pack/packer/running_digest.h"

#include "pack/packer/error.h"
#include "common/format/trailer_format.h"

#include <algorithm>
#include <string>
#include <system_error>

namespace packer {

namespace {

constexpr size_t read_piece = 1 << 20; // bytes read back and hashed at a time

} // namespace

RunningDigest::RunningDigest(const OutputFile& output) : output_(output)
{
    if (sodium_init() < 0)
        throw PackError("the BLAKE2b digest cannot be taken: libsodium does not start");
    crypto_generichash_init(&state_, nullptr, 0, trailer_digest_size);
    try {
        thread_ = std::thread([this] { run(); });
    } catch (const std::system_error& error) {
        throw PackError(std::string("cannot start a thread: ") + error.what());
    }
}

RunningDigest::~RunningDigest()
{
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    changed_.notify_all();
    if (thread_.joinable())
        thread_.join();
}

void RunningDigest::follow(uint64_t end)
{
    {
        std::lock_guard lock(mutex_);
        final_end_ = std::max(final_end_, end);
    }
    changed_.notify_all();
}

void RunningDigest::run()
{
    std::vector<uint8_t> piece(read_piece);
    for (;;) {
        uint64_t at, end;
        {
            std::unique_lock lock(mutex_);
            changed_.wait(lock, [&] { return stopping_ || hashed_ < final_end_; });
            if (stopping_)
                return;
            at = hashed_;
            end = final_end_;
        }
        std::exception_ptr error;
        try {
            while (at < end) {
                size_t count = static_cast<size_t>(std::min<uint64_t>(read_piece, end - at));
                output_.read_final_at(at, std::span<uint8_t>(piece.data(), count));
                crypto_generichash_update(&state_, piece.data(), count);
                at += count;
            }
        } catch (...) {
            error = std::current_exception();
        }
        {
            std::lock_guard lock(mutex_);
            hashed_ = at;
            if (error) {
                error_ = error;
                stopping_ = true;
            }
        }
        changed_.notify_all();
        if (error)
            return;
    }
}

std::vector<uint8_t> RunningDigest::finish(uint64_t end)
{
    follow(end);
    {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return hashed_ == final_end_ || error_; });
        if (error_)
            std::rethrow_exception(error_);
        stopping_ = true;
    }
    changed_.notify_all();
    thread_.join();
    std::vector<uint8_t> digest(trailer_digest_size);
    crypto_generichash_final(&state_, digest.data(), digest.size());
    return digest;
}

} // namespace packer
