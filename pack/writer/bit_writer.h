// The bit output of the writer side: bits are packed most significant bit
// first into bytes, the order in which the decoder's bit input takes them,
// and the last byte is padded with zero bits.
#pragma once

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
        while (pending_count_ >= 8) {
            pending_count_ -= 8;
            bytes_.push_back(static_cast<uint8_t>(pending_ >> pending_count_));
        }
        pending_ &= mask(pending_count_);
    }

    // Appends every bit written to `other`, in order.
    void append(const BitWriter& other)
    {
        if (pending_count_ == 0)
            bytes_.insert(bytes_.end(), other.bytes_.begin(), other.bytes_.end());
        else
            for (uint8_t byte : other.bytes_)
                put(byte, 8);
        put(static_cast<uint32_t>(other.pending_), other.pending_count_);
    }

    // Number of bits written so far.
    uint64_t bit_count() const { return bytes_.size() * uint64_t{8} + pending_count_; }

    // The bytes written, the last one padded with zero bits.
    std::vector<uint8_t> finish() const
    {
        std::vector<uint8_t> out = bytes_;
        if (pending_count_ != 0)
            out.push_back(static_cast<uint8_t>(pending_ << (8 - pending_count_)));
        return out;
    }

private:
    static uint64_t mask(unsigned count) { return count >= 64 ? ~uint64_t{0} : (uint64_t{1} << count) - 1; }

    std::vector<uint8_t> bytes_; // the complete bytes
    uint64_t pending_ = 0;       // the bits of the incomplete last byte, in its low bits
    unsigned pending_count_ = 0; // how many (0 to 7)
};

} // namespace writer
