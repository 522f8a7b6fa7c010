// What the archive needs a module to understand (see needs.h).
#include "pack/packer/needs.h"

#include "pack/packer/error.h"
#include "pack/packer/module.h"
#include "pack/writer/archive_writer.h"
#include "common/format/needs_block.h"

#include <algorithm>

namespace packer {

namespace {

std::vector<std::string>& added_words()
{
    static std::vector<std::string> words;
    return words;
}

bool word_valid(const std::string& word)
{
    return !word.empty() && word.size() <= needs_word_length_limit &&
           std::all_of(word.begin(), word.end(),
                       [](char c) { return needs_word_character(static_cast<uint8_t>(c)); });
}

} // namespace

void add_needed_word(const std::string& word)
{
    if (!word_valid(word))
        throw PackError("'" + word + "' cannot be a word of the needs block");
    added_words().push_back(word);
}

void clear_needed_words()
{
    added_words().clear();
}

std::vector<std::string> needed_words()
{
    return added_words();
}

std::vector<uint8_t> needs_block_data(const std::vector<std::string>& words)
{
    if (words.empty())
        return {};
    std::vector<uint8_t> data = writer::needs_block(words);
    if (words.size() > needs_word_limit || !needs_block_valid(data.data(), static_cast<unsigned>(data.size())))
        throw PackError("the archive would need " + std::to_string(words.size()) +
                        " words; a needs block holds at most " + std::to_string(needs_word_limit));
    return data;
}

void check_module_understands(std::span<const uint8_t> bytes, const std::string& name,
                              const std::vector<std::string>& words)
{
    std::vector<std::string> known = module_known_words(bytes);
    for (const std::string& word : words)
        if (std::find(known.begin(), known.end(), word) == known.end())
            throw PackError(name + ": this module does not understand '" + word +
                            "', which the archive needs; use a newer module");
}

} // namespace packer
