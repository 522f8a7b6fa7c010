// SHA-256 of a byte stream, for the file digest that --info shows.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

namespace unpack {

class Sha256 {
public:
    Sha256();
    // Feeds `count` more bytes.
    void update(const uint8_t* data, size_t count);
    // The digest of everything fed; the object is spent afterwards.
    std::array<uint8_t, 32> finish();

private:
    void compress_block(const uint8_t* block);

    std::array<uint32_t, 8> state_; // the running hash value
    std::array<uint8_t, 64> block_; // bytes of the block not yet compressed
    size_t block_used_ = 0;         // how many of block_ are filled
    uint64_t total_bytes_ = 0;      // bytes fed so far
};

// The digest as 64 lower-case hexadecimal digits.
std::string hex_digest(const std::array<uint8_t, 32>& digest);

// The digest of a whole file; false with errno set when it cannot be read.
bool sha256_of_file(const std::string& path, std::string* hex);

} // namespace unpack
