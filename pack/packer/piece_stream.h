// A large file's bytes read a piece at a time on a thread of its own and
// what the caller makes of each piece written to the output on another,
// so that reading, the caller's work on a piece and writing overlap: the
// time of a stored or incompressible file is that of the slowest of the
// three, not their sum.  The reading thread also takes each piece's CRC-32
// (the running CRC of the bytes read so far) and counts its whole blocks
// of zeros.  Pieces come to the caller in order and their bytes go out in
// order; the output is the same as writing each piece in turn.
#pragma once

#include "pack/packer/output.h"

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <mutex>
#include <span>
#include <thread>
#include <vector>

namespace packer {

// One piece in hand: the last `prime` bytes of the piece before, then its own.
struct Piece {
    std::vector<uint8_t> bytes; // the prime, then the piece's own bytes (room for prime + piece size)
    size_t primed = 0;          // bytes of the piece before in front
    size_t got = 0;             // the piece's own bytes
    uint32_t crc = 0;           // CRC-32 of every byte read up to the end of this piece
    uint64_t zero_blocks = 0;   // whole aligned blocks of zeros among its own bytes
    std::vector<uint8_t> out;   // room for what the caller writes of it (compressed bytes)

    std::span<const uint8_t> own() const { return {bytes.data() + primed, got}; }
    std::span<const uint8_t> with_prime() const { return {bytes.data(), primed + got}; }
};

class PieceStream {
public:
    // Reads up to `size` bytes into `buffer`, 0 at the end; may throw PackError.
    using Reader = std::function<size_t(uint8_t* buffer, size_t size)>;

    // Starts reading.  Pieces hold `piece_size` bytes (the last one fewer)
    // behind up to `prime_size` of the piece before; the CRC goes on from
    // `crc` (of bytes read before).
    PieceStream(Reader read, OutputFile& output, size_t piece_size, size_t prime_size, uint32_t crc = 0);
    // Stops both threads; writes not yet made are dropped.
    ~PieceStream();
    PieceStream(const PieceStream&) = delete;
    PieceStream& operator=(const PieceStream&) = delete;

    // The next piece, nullptr after the last; rethrows a failed read.  The
    // piece stays the caller's until it is handed to done().
    Piece* next();
    // Hands the piece back: `bytes` (within the piece's bytes or its `out`,
    // possibly empty) are written behind what was handed before.  The piece
    // is no longer the caller's: the writing thread frees its `out` once it
    // is written, and the reading thread fills it again.
    void done(Piece& piece, std::span<const uint8_t> bytes);
    // Waits until every byte handed is written; rethrows a failed write.
    // The output is the caller's again afterwards.
    void finish();

private:
    void read_pieces();
    void write_pieces();
    bool read_one(Piece& piece, const Piece* before);

    Reader read_;
    OutputFile& output_;
    const size_t piece_size_;
    const size_t prime_size_;
    uint32_t crc_;                  // the reading thread's running CRC

    std::vector<Piece> slots_;      // piece n lives in slots_[n % size]
    std::mutex mutex_;              // guards everything below
    std::condition_variable changed_;
    uint64_t read_count_ = 0;       // pieces read
    uint64_t taken_count_ = 0;      // pieces given to the caller
    uint64_t handed_count_ = 0;     // pieces handed back by done()
    uint64_t written_count_ = 0;    // pieces whose bytes are written (their slots free again)
    std::vector<std::span<const uint8_t>> to_write_; // by slot: the bytes done() handed
    bool read_all_ = false;         // the reader met the end
    bool stopping_ = false;
    std::exception_ptr read_error_;
    std::exception_ptr write_error_;
    std::thread reader_;            // last: they start once all else is set
    std::thread writer_;
};

} // namespace packer
