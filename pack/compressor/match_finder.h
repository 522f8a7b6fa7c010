// Match finding over the input of one compression chunk: a binary-tree
// finder that reports every useful match length at a position (for the
// cost-based parse) and a hash-chain finder that reports the longest match
// (for the lazy and greedy parses).
//
// Positions are indexes into the whole input.  A match never reaches more
// than window_size bytes back, never before the first byte of the input and
// never past `limit` bytes ahead (the end of the chunk being parsed); the
// finders may be primed with the window before the chunk.
#pragma once

#include "pack/compressor/writer_names.h"

#include <cstdint>
#include <span>
#include <vector>

namespace compressor {

// A match as the parser sees it: `length` bytes from position + 1 bytes back.
struct Match {
    uint16_t length;
    uint16_t position;
};

// Bytes in front of an input that no match may take: [begin, end) of the
// data holds nothing the decoder is sure to have (the part of the work
// buffer that the entries before have not written), and a match from
// before `begin` ends there.  Empty (begin == end) for an input whose
// window holds only bytes of its own.
struct Hole {
    uint32_t begin = 0;
    uint32_t end = 0;

    // The longest a match from `source` may be, at most `length`.
    unsigned allowed(uint32_t source, unsigned length) const
    {
        if (source >= end || begin >= end)
            return length;
        if (source >= begin)
            return 0;
        return begin - source < length ? begin - source : length;
    }
};

// A hash of the three bytes at p in `bits` bits.
inline uint32_t hash3_of(const uint8_t* p, unsigned bits)
{
    uint32_t v = p[0] | (uint32_t{p[1]} << 8) | (uint32_t{p[2]} << 16);
    return (v * 0x9E3779B1u) >> (32 - bits);
}

// Length of the common prefix of a and b, counting from `start`, at most `max`.
unsigned common_length(const uint8_t* a, const uint8_t* b, unsigned start, unsigned max);

class TreeMatchFinder {
public:
    // max_depth: tree nodes visited per position; nice_length: a match this
    // long ends the search.
    TreeMatchFinder(std::span<const uint8_t> data, unsigned max_depth, unsigned nice_length);

    // Inserts `pos` and writes to `out` (room for max_match_length entries)
    // the matches found there, in increasing length, each the nearest found
    // of its length, none longer than `limit`; returns how many.
    unsigned find(uint32_t pos, unsigned limit, Match* out) { return advance(pos, limit, out); }

    // Inserts `pos` without reporting matches.
    void skip(uint32_t pos) { advance(pos, 0, nullptr); }

private:
    unsigned advance(uint32_t pos, unsigned limit, Match* out);

    std::span<const uint8_t> data_;
    unsigned max_depth_, nice_length_;
    unsigned hash3_bits_, hash4_bits_; // sizes of the two hash tables
    uint32_t slot_mask_;               // window slots less one
    std::vector<int32_t> hash3_;    // latest position of each 3-byte hash
    std::vector<int32_t> hash4_;    // root of the tree of each 4-byte hash
    std::vector<int32_t> children_; // left and right child of each window slot
};

class ChainMatchFinder {
public:
    // nice_length: a match this long ends the search; no match it gives
    // takes bytes of `hole`.
    ChainMatchFinder(std::span<const uint8_t> data, unsigned nice_length, Hole hole = {});

    // The best match at `pos` of at most `limit` bytes among `max_chain`
    // candidates: the longest, unless a nearer one is almost as long
    // (length 0 if none of 3 bytes or more); then makes `pos` a candidate
    // for later positions.
    Match find_and_insert(uint32_t pos, unsigned limit, unsigned max_chain);

    // Makes `pos` a candidate for later positions.
    void insert(uint32_t pos)
    {
        if (data_.size() - pos < 3)
            return;
        int32_t& head = head_[hash3_of(data_.data() + pos, hash_bits_)];
        prev_[pos & slot_mask_] = head;
        head = static_cast<int32_t>(pos);
    }

private:
    std::span<const uint8_t> data_;
    unsigned nice_length_;
    Hole hole_;                 // bytes no match takes
    unsigned hash_bits_;        // size of the hash table
    uint32_t slot_mask_;        // window slots less one
    std::vector<int32_t> head_; // latest position of each 3-byte hash
    std::vector<int32_t> prev_; // the previous position of the same hash, per window slot
};

} // namespace compressor
