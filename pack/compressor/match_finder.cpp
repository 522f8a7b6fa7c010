// Match finders: binary trees keyed by a 4-byte hash plus the latest 3-byte
// match, and hash chains.
#include "pack/compressor/match_finder.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace compressor {

namespace {

// Hash table sizes for large inputs; a small input gets tables about twice
// its size, so that a small file does not pay for clearing large ones.
constexpr unsigned hash3_bits = 17;
constexpr unsigned hash4_bits = 16;
constexpr unsigned chain_hash_bits = 15;
constexpr unsigned min_hash_bits = 6;
constexpr uint32_t slot_count = 32768; // window slots, a power of two above window_size
constexpr int32_t none = -1;
static_assert(slot_count > window_size, "a slot is reused only once its position has left the window");

// Bytes in file order as numbers, the first lowest on every machine, so
// that the hashes, and so the archives, are the same everywhere.
uint32_t load32(const uint8_t* p)
{
    uint32_t v;
    std::memcpy(&v, p, 4);
    if constexpr (std::endian::native == std::endian::big)
        v = __builtin_bswap32(v);
    return v;
}

uint16_t load16(const uint8_t* p)
{
    uint16_t v;
    std::memcpy(&v, p, 2);
    if constexpr (std::endian::native == std::endian::big)
        v = __builtin_bswap16(v);
    return v;
}

uint32_t hash4(const uint8_t* p, unsigned bits) { return (load32(p) * 0x9E3779B1u) >> (32 - bits); }

// Bits of a hash table for an input of `size` bytes, at most `bits`.
unsigned table_bits(size_t size, unsigned bits)
{
    return std::clamp(static_cast<unsigned>(std::bit_width(size)) + 1, min_hash_bits, bits);
}

// Window slots for an input of `size` bytes: no more than it has positions.
uint32_t slots_for(size_t size)
{
    return static_cast<uint32_t>(std::min<size_t>(slot_count, std::bit_ceil(std::max<size_t>(size, 1))));
}

bool in_window(int32_t candidate, uint32_t pos)
{
    return candidate != none && pos - static_cast<uint32_t>(candidate) <= window_size;
}

} // namespace

unsigned common_length(const uint8_t* a, const uint8_t* b, unsigned start, unsigned max)
{
    unsigned n = start;
    while (n + 8 <= max) {
        uint64_t x, y;
        std::memcpy(&x, a + n, 8);
        std::memcpy(&y, b + n, 8);
        // The first differing byte is the lowest in memory: the lowest bits
        // on a little-endian machine, the highest on a big-endian one.
        if (x != y)
            return n + static_cast<unsigned>((std::endian::native == std::endian::little ? std::countr_zero(x ^ y)
                                                                                       : std::countl_zero(x ^ y)) >> 3);
        n += 8;
    }
    while (n < max && a[n] == b[n])
        ++n;
    return n;
}

TreeMatchFinder::TreeMatchFinder(std::span<const uint8_t> data, unsigned max_depth, unsigned nice_length)
    : data_(data), max_depth_(max_depth), nice_length_(std::min(nice_length, max_match_length)),
      hash3_bits_(table_bits(data.size(), hash3_bits)), hash4_bits_(table_bits(data.size(), hash4_bits)),
      slot_mask_(slots_for(data.size()) - 1), hash3_(size_t{1} << hash3_bits_, none),
      hash4_(size_t{1} << hash4_bits_, none), children_(2 * (size_t{slot_mask_} + 1), none)
{
}

unsigned TreeMatchFinder::advance(uint32_t pos, unsigned limit, Match* out)
{
    const uint8_t* in = data_.data() + pos;
    const uint32_t available = static_cast<uint32_t>(data_.size()) - pos;
    unsigned found = 0;
    if (available < 4) // too close to the end to key a tree; such positions are no sources worth having
        return 0;
    const unsigned max_len = std::min<uint32_t>(max_match_length, available);
    const unsigned nice = std::min(nice_length_, max_len);
    unsigned best_len = 2;

    // The latest position with the same 3-byte hash gives the 3-byte match.
    int32_t& latest3 = hash3_[hash3_of(in, hash3_bits_)];
    const int32_t candidate3 = latest3;
    latest3 = static_cast<int32_t>(pos);
    if (out && in_window(candidate3, pos)) {
        const uint8_t* m = data_.data() + candidate3;
        if (m[0] == in[0] && m[1] == in[1] && m[2] == in[2] && limit >= 3) {
            best_len = 3;
            out[found++] = {3, static_cast<uint16_t>(pos - candidate3 - 1)};
        }
    }

    int32_t& root = hash4_[hash4(in, hash4_bits_)];
    int32_t node = root;
    root = static_cast<int32_t>(pos);
    int32_t* pending_lt = &children_[2 * (pos & slot_mask_)];
    int32_t* pending_gt = pending_lt + 1;
    unsigned best_lt = 0, best_gt = 0, len = 0;
    for (unsigned depth = max_depth_; in_window(node, pos) && depth > 0; --depth) {
        const uint8_t* m = data_.data() + node;
        int32_t* node_children = &children_[2 * (static_cast<uint32_t>(node) & slot_mask_)];
        if (m[len] == in[len]) {
            len = common_length(m, in, len + 1, max_len);
            if (out && len > best_len) {
                best_len = len;
                unsigned reported = std::min(len, limit);
                if (reported >= min_match_length &&
                    (found == 0 || reported > out[found - 1].length))
                    out[found++] = {static_cast<uint16_t>(reported), static_cast<uint16_t>(pos - node - 1)};
            }
            if (len >= nice) { // the new node takes the place of this one
                *pending_lt = node_children[0];
                *pending_gt = node_children[1];
                return found;
            }
        }
        if (m[len] < in[len]) {
            *pending_lt = node;
            pending_lt = &node_children[1];
            node = *pending_lt;
            best_lt = len;
        } else {
            *pending_gt = node;
            pending_gt = &node_children[0];
            node = *pending_gt;
            best_gt = len;
        }
        len = std::min(best_lt, best_gt);
    }
    *pending_lt = none;
    *pending_gt = none;
    return found;
}

ChainMatchFinder::ChainMatchFinder(std::span<const uint8_t> data, unsigned nice_length, Hole hole)
    : data_(data), nice_length_(std::min(nice_length, max_match_length)), hole_(hole),
      hash_bits_(table_bits(data.size(), chain_hash_bits)), slot_mask_(slots_for(data.size()) - 1),
      head_(size_t{1} << hash_bits_, none), prev_(size_t{slot_mask_} + 1, none)
{
}


Match ChainMatchFinder::find_and_insert(uint32_t pos, unsigned limit, unsigned max_chain)
{
    Match best{0, 0};
    if (data_.size() - pos < 3)
        return best;
    const uint8_t* in = data_.data() + pos;
    int32_t& head = head_[hash3_of(in, hash_bits_)];
    int32_t candidate = head;
    prev_[pos & slot_mask_] = head;
    head = static_cast<int32_t>(pos);
    if (limit < min_match_length)
        return best;
    const unsigned max_len = std::min(limit, max_match_length);
    const unsigned nice = std::min(nice_length_, max_len);
    // Candidates come nearest first; a farther one must be longer by enough
    // to pay for its longer position (about a quarter byte per class).  A
    // candidate can only be longer than the best so far if it agrees with
    // the input on the byte at the best length and the one before it, and
    // on the first two bytes: two 2-byte compares turn most away.
    const int32_t oldest = pos > window_size ? static_cast<int32_t>(pos - window_size) : 0;
    unsigned best_len = min_match_length - 1;
    int best_score = 0;
    for (unsigned chain = max_chain; candidate >= oldest && chain > 0; --chain) {
        const uint8_t* m = data_.data() + candidate;
        if (load16(m + best_len - 1) == load16(in + best_len - 1) && load16(m) == load16(in)) {
            unsigned len = hole_.allowed(static_cast<uint32_t>(candidate), common_length(m, in, 2, max_len));
            unsigned position = pos - candidate - 1;
            int score = 4 * static_cast<int>(len) - static_cast<int>(position_class(position));
            if (len > best_len && (best.length == 0 || score > best_score)) {
                best_len = len;
                best_score = score;
                best = {static_cast<uint16_t>(len), static_cast<uint16_t>(position)};
                if (len >= nice)
                    break;
            }
        }
        // Slots outnumber the window's positions, so the slot of a
        // candidate inside the window still holds the candidate's own link.
        candidate = prev_[static_cast<uint32_t>(candidate) & slot_mask_];
    }
    return best;
}

} // namespace compressor
