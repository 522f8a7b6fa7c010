// Length-limited Huffman codes by the package-merge method, and canonical
// code assignment.
#include "pack/writer/huffman.h"

#include <algorithm>
#include <numeric>
#include <vector>

namespace writer {

namespace {

// The package-merge method's room, kept from call to call by each thread:
// the codes of every block head are built many times over.
struct PackageMerge {
    std::vector<uint32_t> used;          // used symbols in increasing frequency
    std::vector<uint64_t> leaves;        // their frequencies
    std::vector<uint64_t> weights;       // level k's items from k * (2n - 2) on, in increasing weight
    std::vector<uint8_t> is_leaf;        // each item a leaf (1) or a package of two items below (0)
    std::vector<size_t> level_size;      // items of each level
    std::vector<uint8_t> sorted_lengths; // the lengths of `used`, in its order
};

// Merges the sorted leaves with the packages of the level below's items
// (none for the deepest level), keeping at most `limit` items (no more can
// ever be selected); returns how many.
size_t merge_level(const std::vector<uint64_t>& leaves, const uint64_t* below, size_t below_size, uint64_t* weights,
                   uint8_t* is_leaf, size_t limit)
{
    size_t count = 0, leaf = 0, item = 0;
    const size_t packages = below_size / 2;
    while (count < limit && (leaf < leaves.size() || item < packages)) {
        bool take_leaf =
            item >= packages || (leaf < leaves.size() && leaves[leaf] <= below[2 * item] + below[2 * item + 1]);
        if (take_leaf) {
            weights[count] = leaves[leaf++];
            is_leaf[count++] = 1;
        } else {
            weights[count] = below[2 * item] + below[2 * item + 1];
            is_leaf[count++] = 0;
            ++item;
        }
    }
    return count;
}

} // namespace

void build_code_lengths(std::span<const uint32_t> frequencies, unsigned max_length,
                        std::span<uint8_t> lengths)
{
    thread_local PackageMerge space;
    std::fill(lengths.begin(), lengths.end(), uint8_t{0});
    std::vector<uint32_t>& used = space.used;
    used.clear();
    for (uint32_t s = 0; s < frequencies.size(); ++s)
        if (frequencies[s] != 0)
            used.push_back(s);
    if (used.empty())
        return;
    if (used.size() <= 2) {
        for (uint32_t s : used)
            lengths[s] = 1;
        return;
    }
    // In increasing frequency, equal ones in symbol order.
    std::sort(used.begin(), used.end(), [&](uint32_t a, uint32_t b) {
        return frequencies[a] < frequencies[b] || (frequencies[a] == frequencies[b] && a < b);
    });
    std::vector<uint64_t>& leaves = space.leaves;
    leaves.resize(used.size());
    for (size_t i = 0; i < used.size(); ++i)
        leaves[i] = frequencies[used[i]];

    // Build the levels from the deepest (length max_length) up to the root
    // level; an optimal code selects the first 2n - 2 items of the last.
    // The room only grows: every item read below was written by this call
    // (a level reads no more of the one below than it merged), so clearing
    // it again for every code would be work for nothing.
    const size_t selected = 2 * used.size() - 2;
    if (space.weights.size() < max_length * selected) {
        space.weights.resize(max_length * selected);
        space.is_leaf.resize(max_length * selected);
    }
    space.level_size.assign(max_length, 0);
    for (unsigned k = 0; k < max_length; ++k)
        space.level_size[k] =
            merge_level(leaves, k == 0 ? nullptr : space.weights.data() + (k - 1) * selected,
                        k == 0 ? 0 : space.level_size[k - 1], space.weights.data() + k * selected,
                        space.is_leaf.data() + k * selected, selected);

    // Walk down: a selected prefix of a level selects its leaves (one more
    // bit for each) and twice as many items of the level below per package.
    std::vector<uint8_t>& sorted_lengths = space.sorted_lengths;
    sorted_lengths.assign(used.size(), 0);
    size_t take = selected;
    for (size_t k = max_length; k-- > 0 && take > 0;) {
        const uint8_t* is_leaf = space.is_leaf.data() + k * selected;
        size_t leaf_count = 0;
        for (size_t i = 0; i < take; ++i)
            leaf_count += is_leaf[i];
        for (size_t i = 0; i < leaf_count; ++i)
            ++sorted_lengths[i];
        take = 2 * (take - leaf_count);
    }
    for (size_t i = 0; i < used.size(); ++i)
        lengths[used[i]] = sorted_lengths[i];
}

void canonical_codes(std::span<const uint8_t> lengths, std::span<uint16_t> codes)
{
    uint16_t count[max_code_length + 2] = {};
    for (uint8_t length : lengths)
        if (length >= 1 && length <= max_code_length)
            ++count[length];
    uint16_t start[max_code_length + 2] = {};
    for (unsigned length = 1; length <= max_code_length; ++length)
        start[length + 1] = static_cast<uint16_t>(start[length] + (count[length] << (16 - length)));
    for (size_t s = 0; s < lengths.size(); ++s) {
        unsigned length = lengths[s];
        if (length < 1 || length > max_code_length) {
            codes[s] = 0;
            continue;
        }
        codes[s] = static_cast<uint16_t>(start[length] >> (16 - length));
        start[length] = static_cast<uint16_t>(start[length] + (1u << (16 - length)));
    }
}

uint64_t kraft_sum(std::span<const uint8_t> lengths)
{
    uint64_t sum = 0;
    for (uint8_t length : lengths)
        if (length >= 1 && length <= max_code_length)
            sum += uint64_t{1} << (16 - length);
    return sum;
}

} // namespace writer
