// Length-limited Huffman codes by the package-merge method, and canonical
// code assignment.
#include "pack/writer/huffman.h"

#include <algorithm>
#include <numeric>
#include <vector>

namespace writer {

namespace {

// One list of the package-merge method: the items of a level in increasing
// weight, each marked as a leaf or a package of two items of the level below.
struct Level {
    std::vector<uint64_t> weights;
    std::vector<bool> is_leaf;
};

// Merges the sorted leaves with the packages of the previous level's items,
// keeping at most `limit` items (no more can ever be selected).
Level merge_level(const std::vector<uint64_t>& leaves, const Level* below, size_t limit)
{
    Level level;
    size_t leaf = 0, item = 0;
    size_t packages = below ? below->weights.size() / 2 : 0;
    while (level.weights.size() < limit && (leaf < leaves.size() || item < packages)) {
        bool take_leaf = item >= packages ||
                         (leaf < leaves.size() &&
                          leaves[leaf] <= below->weights[2 * item] + below->weights[2 * item + 1]);
        if (take_leaf) {
            level.weights.push_back(leaves[leaf++]);
            level.is_leaf.push_back(true);
        } else {
            level.weights.push_back(below->weights[2 * item] + below->weights[2 * item + 1]);
            level.is_leaf.push_back(false);
            ++item;
        }
    }
    return level;
}

} // namespace

void build_code_lengths(std::span<const uint32_t> frequencies, unsigned max_length,
                        std::span<uint8_t> lengths)
{
    std::fill(lengths.begin(), lengths.end(), uint8_t{0});
    std::vector<uint32_t> used; // used symbols in increasing frequency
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
    std::stable_sort(used.begin(), used.end(),
                     [&](uint32_t a, uint32_t b) { return frequencies[a] < frequencies[b]; });
    std::vector<uint64_t> leaves(used.size());
    for (size_t i = 0; i < used.size(); ++i)
        leaves[i] = frequencies[used[i]];

    // Build the levels from the deepest (length max_length) up to the root
    // level; an optimal code selects the first 2n - 2 items of the last.
    const size_t selected = 2 * used.size() - 2;
    std::vector<Level> levels;
    levels.reserve(max_length);
    for (unsigned k = 0; k < max_length; ++k)
        levels.push_back(merge_level(leaves, k == 0 ? nullptr : &levels.back(), selected));

    // Walk down: a selected prefix of a level selects its leaves (one more
    // bit for each) and twice as many items of the level below per package.
    std::vector<uint8_t> sorted_lengths(used.size(), 0);
    size_t take = selected;
    for (size_t k = levels.size(); k-- > 0 && take > 0;) {
        size_t leaf_count = 0;
        for (size_t i = 0; i < take; ++i)
            leaf_count += levels[k].is_leaf[i];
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
