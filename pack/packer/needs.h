// What the archive a run writes needs a module to understand: the words of
// its needs block (common/format/needs_block.h), and the check that the module
// put in front of it understands them.  Nothing the packer writes today
// needs a word, so its archives carry no needs block; a feature that a
// module of before would misread adds its word when it is written.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace packer {

// Internal, for tests only (no option reaches it): words every archive that
// this process writes from now on names as needed besides its own, so that
// a test can make an archive that a module must refuse.  Throws PackError
// for a word the block cannot hold.
void add_needed_word(const std::string& word);
// Forgets the words add_needed_word gave.
void clear_needed_words();

// The words the archive of this run needs, in the order they were added.
std::vector<std::string> needed_words();

// The needs block's data for `words`; empty when there are none.  Throws
// PackError when the words break the block's limits.
std::vector<uint8_t> needs_block_data(const std::vector<std::string>& words);

// Throws PackError, naming the word and the module file `name`, when the
// module `bytes` does not understand one of `words`.
void check_module_understands(std::span<const uint8_t> bytes, const std::string& name,
                              const std::vector<std::string>& words);

} // namespace packer
