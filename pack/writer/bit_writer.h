// The bit output of the writer side: bits are packed most significant bit
// first into bytes, the order in which the decoder's bit input takes them,
// and the last byte is padded with zero bits.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace writer {

class BitWriter {
public:
    // Appends the low `count` bits of `value` (count 0 to 32), the highest
    // of them first.
    void put(uint32_t value, unsigned count)
    {
        if (count == 0)
            return;
        pending_ = (pending_ << count) | (value & mask(count));
        pending_count_ += count;
        if (pending_count_ >= flush_bits)
            flush_word();
    }

    // Appends every bit written to `other`, in order.
    void append(const BitWriter& other)
    {
        flush_bytes();
        if (pending_count_ == 0) {
            bytes_.insert(bytes_.end(), other.bytes_.begin(), other.bytes_.end());
        } else {
            // Each byte of `other` is split around the bits still pending.
            const unsigned kept = pending_count_;
            size_t at = bytes_.size();
            bytes_.resize(at + other.bytes_.size());
            uint32_t carry = static_cast<uint32_t>(pending_);
            for (uint8_t byte : other.bytes_) {
                bytes_[at++] = static_cast<uint8_t>((carry << (8 - kept)) | (byte >> kept));
                carry = byte & static_cast<uint32_t>(mask(kept));
            }
            pending_ = carry;
        }
        put(static_cast<uint32_t>(other.pending_), other.pending_count_);
    }

    // Number of bits written so far.
    uint64_t bit_count() const { return bytes_.size() * uint64_t{8} + pending_count_; }

    // Hands out the complete bytes written so far and keeps the bits of the
    // incomplete last byte, so that a long bit string can be written out
    // as it grows.
    std::vector<uint8_t> take_bytes()
    {
        std::vector<uint8_t> out;
        out.swap(bytes_);
        return out;
    }

    // The bytes written, the last one padded with zero bits.
    std::vector<uint8_t> finish() const
    {
        BitWriter copy = *this;
        copy.flush_bytes();
        if (copy.pending_count_ != 0)
            copy.bytes_.push_back(static_cast<uint8_t>(copy.pending_ << (8 - copy.pending_count_)));
        return std::move(copy.bytes_);
    }

private:
    // Pending bits are moved to the bytes four at a time, once this many gather.
    static constexpr unsigned flush_bits = 32;

    static uint64_t mask(unsigned count) { return count >= 64 ? ~uint64_t{0} : (uint64_t{1} << count) - 1; }

    // Moves the highest 32 of 32 to 63 pending bits to the bytes.
    void flush_word()
    {
        pending_count_ -= flush_bits;
        const uint32_t word = static_cast<uint32_t>(pending_ >> pending_count_);
        const size_t at = bytes_.size();
        bytes_.resize(at + 4);
        bytes_[at] = static_cast<uint8_t>(word >> 24);
        bytes_[at + 1] = static_cast<uint8_t>(word >> 16);
        bytes_[at + 2] = static_cast<uint8_t>(word >> 8);
        bytes_[at + 3] = static_cast<uint8_t>(word);
        pending_ &= mask(pending_count_);
    }

    // Moves every whole byte of the pending bits to the bytes.
    void flush_bytes()
    {
        while (pending_count_ >= 8) {
            pending_count_ -= 8;
            bytes_.push_back(static_cast<uint8_t>(pending_ >> pending_count_));
        }
        pending_ &= mask(pending_count_);
    }

    std::vector<uint8_t> bytes_; // the complete bytes
    uint64_t pending_ = 0;       // the bits not yet in bytes_, in its low bits
    unsigned pending_count_ = 0; // how many (0 to 31)
};

} // namespace writer
