// Pieces read ahead and written behind (see piece_stream.h).  Piece n
// lives in slot n % slot_count: the reading thread fills a slot once the
// bytes of the piece that held it before are written, so that while the
// writing thread writes piece n and the caller works on piece n + 1, piece
// n + 2 is being read.
#include "pack/packer/piece_stream.h"

#include "pack/packer/error.h"
#include "pack/writer/archive_writer.h"
#include "common/format/part_block.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <system_error>

namespace packer {

namespace {

// One piece being written, one with the caller, one being read.
constexpr size_t slot_count = 3;

// Whole blocks of hole_block_size zeros in `bytes`, which start at a
// multiple of the block size in the file.
uint64_t count_zero_blocks(std::span<const uint8_t> bytes)
{
    uint64_t blocks = 0;
    for (size_t at = 0; at + hole_block_size <= bytes.size(); at += hole_block_size) {
        const uint8_t* block = bytes.data() + at;
        blocks += block[0] == 0 && memcmp(block, block + 1, hole_block_size - 1) == 0;
    }
    return blocks;
}

} // namespace

PieceStream::PieceStream(Reader read, OutputFile& output, size_t piece_size, size_t prime_size, uint32_t crc)
    : read_(std::move(read)), output_(output), piece_size_(piece_size), prime_size_(prime_size), crc_(crc),
      slots_(slot_count), to_write_(slot_count)
{
    for (Piece& slot : slots_)
        slot.bytes.resize(prime_size + piece_size);
    try {
        reader_ = std::thread([this] { read_pieces(); });
        writer_ = std::thread([this] { write_pieces(); });
    } catch (const std::system_error& error) {
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        changed_.notify_all();
        if (reader_.joinable())
            reader_.join();
        throw PackError(std::string("cannot start a thread: ") + error.what());
    }
}

PieceStream::~PieceStream()
{
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    changed_.notify_all();
    reader_.join();
    writer_.join();
}

// Reads the piece after `before` (nullptr for the first) into `piece`;
// whether more may follow.
bool PieceStream::read_one(Piece& piece, const Piece* before)
{
    piece.primed = 0;
    if (before != nullptr) {
        const std::span<const uint8_t> last = before->with_prime();
        piece.primed = std::min(prime_size_, last.size());
        std::copy(last.end() - static_cast<long>(piece.primed), last.end(), piece.bytes.begin());
    }
    piece.got = read_(piece.bytes.data() + piece.primed, piece_size_);
    crc_ = writer::crc32(piece.own(), crc_);
    piece.crc = crc_;
    piece.zero_blocks = count_zero_blocks(piece.own());
    return piece.got == piece_size_;
}

void PieceStream::read_pieces()
{
    for (uint64_t n = 0;; n++) {
        {
            std::unique_lock lock(mutex_);
            changed_.wait(lock, [&] { return stopping_ || n - written_count_ < slot_count; });
            if (stopping_)
                return;
        }
        Piece& piece = slots_[n % slot_count];
        bool more = false;
        std::exception_ptr error;
        try {
            more = read_one(piece, n == 0 ? nullptr : &slots_[(n - 1) % slot_count]);
        } catch (...) {
            error = std::current_exception();
        }
        {
            std::lock_guard lock(mutex_);
            if (!error && piece.got > 0)
                read_count_ = n + 1;
            read_error_ = error;
            read_all_ = !more || error;
        }
        changed_.notify_all();
        if (!more || error)
            return;
    }
}

void PieceStream::write_pieces()
{
    for (uint64_t n = 0;; n++) {
        std::span<const uint8_t> bytes;
        {
            std::unique_lock lock(mutex_);
            changed_.wait(lock, [&] { return stopping_ || handed_count_ > n; });
            if (stopping_)
                return;
            bytes = to_write_[n % slot_count];
        }
        std::exception_ptr error;
        try {
            output_.write(bytes);
        } catch (...) {
            error = std::current_exception();
        }
        // The caller's output of the piece is written: its room goes back
        // (the compressor hands new room for every piece), so that no more
        // than the pieces in hand hold compressed bytes.
        std::vector<uint8_t>().swap(slots_[n % slot_count].out);
        {
            std::lock_guard lock(mutex_);
            written_count_ = n + 1;
            if (error) {
                write_error_ = error;
                stopping_ = true;
            }
        }
        changed_.notify_all();
        if (error)
            return;
    }
}

Piece* PieceStream::next()
{
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return taken_count_ < read_count_ || read_all_ || write_error_; });
    if (write_error_)
        std::rethrow_exception(write_error_);
    if (taken_count_ < read_count_)
        return &slots_[taken_count_++ % slot_count];
    if (read_error_)
        std::rethrow_exception(read_error_);
    return nullptr;
}

void PieceStream::done(Piece& piece, std::span<const uint8_t> bytes)
{
    {
        std::lock_guard lock(mutex_);
        if (&piece != &slots_[handed_count_ % slot_count] || handed_count_ == taken_count_)
            throw PackError("a piece was handed back out of order"); // cannot happen: the callers go in order
        to_write_[handed_count_ % slot_count] = bytes;
        handed_count_++;
    }
    changed_.notify_all();
}

void PieceStream::finish()
{
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return written_count_ == handed_count_ || write_error_; });
    if (write_error_)
        std::rethrow_exception(write_error_);
}

} // namespace packer
