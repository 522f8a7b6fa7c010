// The digest of the output file taken on a thread of its own while the
// file is still being written: the thread hashes, in order, the bytes the
// writer has told it are final, reading them back from the file (the page
// cache), so that hashing the entries written so far overlaps the work on
// the next ones instead of adding a pass over the whole file at the end.
// A streamed entry's header is written again once its data is done, so
// only the bytes in front of it are final while it streams.
#pragma once

#include "pack/packer/output.h"

#include <condition_variable>
#include <cstdint>
#include <exception>
#include <mutex>
#include <sodium.h>
#include <thread>
#include <vector>

namespace packer {

class RunningDigest {
public:
    // Starts hashing `output` (nothing is final yet).  Throws PackError
    // when libsodium does not start or no thread can be had.
    explicit RunningDigest(const OutputFile& output);
    // Stops the thread; a digest not finished is dropped.
    ~RunningDigest();
    RunningDigest(const RunningDigest&) = delete;
    RunningDigest& operator=(const RunningDigest&) = delete;

    // Bytes [0, end) of the file are in it and will not change again.
    void follow(uint64_t end);
    // The BLAKE2b-512 digest of bytes [0, end) of the file, which are all
    // in it and final.  Throws PackError when a byte could not be read back.
    std::vector<uint8_t> finish(uint64_t end);

private:
    void run();

    const OutputFile& output_;
    crypto_generichash_state state_; // the thread's: bytes [0, hashed_) taken
    std::mutex mutex_;               // guards everything below
    std::condition_variable changed_;
    uint64_t final_end_ = 0;         // the bytes before are final
    uint64_t hashed_ = 0;            // the bytes before are hashed
    bool stopping_ = false;
    std::exception_ptr error_;       // a failed read back
    std::thread thread_;             // last: it starts once all else is set
};

} // namespace packer
