// The needs block: an extended header of the main header that names, as
// short words, what a reader must understand to read the archive right.
// A feature that a reader of before would misread — a flag bit, a field, a
// method — comes with its word, and the writer puts the block into an
// archive only when the archive holds something that needs it.  A reader
// that meets a word it does not know reads nothing of the archive, except
// to list it, and says so; one that knows nothing of the block passes it
// over like every extended header.
//
// Its layout is listed with every block's in archive_format.h: the tag
// "UN", version 1, the number of words, 1 to 16, and the words, each 1 to
// 15 characters of a-z, 0-9 and '-' and a NUL.
//
// The data ends with the last word's NUL; the CRC-32 behind it covers the
// whole data.  A main header carries at most one such block.  Unlike the
// other blocks, a needs block that breaks any of these rules, or whose CRC
// does not match, is damage: the archive cannot be read.  File headers
// carry none.
//
// This header is shared by the module, the packer and the tests: plain
// constants and two rules, nothing from a library.
#pragma once

#include <cstdint>

// Layout.
inline constexpr uint8_t needs_tag_first = 'U';
inline constexpr uint8_t needs_tag_second = 'N';
inline constexpr uint8_t needs_block_version = 1;
inline constexpr unsigned needs_version_offset = 2;
inline constexpr unsigned needs_count_offset = 3;
inline constexpr unsigned needs_words_offset = 4;

// Limits.
inline constexpr unsigned needs_word_limit = 16;        // words in one block
inline constexpr unsigned needs_word_length_limit = 15; // characters of one word
inline constexpr unsigned needs_block_smallest = needs_words_offset + 2; // one word of one character
inline constexpr unsigned needs_block_largest =
    needs_words_offset + needs_word_limit * (needs_word_length_limit + 1);
static_assert(needs_block_smallest == 6 && needs_block_largest == 260);

inline bool needs_word_character(uint8_t c)
{
    return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-';
}

// The rule, the same for the packer and the module: true when the `size`
// bytes of `data` are a valid needs block (the CRC is checked apart).
inline bool needs_block_valid(const uint8_t* data, unsigned size)
{
    if (size < needs_block_smallest || size > needs_block_largest || data[0] != needs_tag_first ||
        data[1] != needs_tag_second || data[needs_version_offset] != needs_block_version)
        return false;
    unsigned words = 0, length = 0; // words ended so far, characters of the one under way
    for (unsigned at = needs_words_offset; at < size; at++) {
        if (data[at] == 0) {
            if (length == 0)
                return false; // an empty word
            words++;
            length = 0;
        } else if (!needs_word_character(data[at]) || ++length > needs_word_length_limit) {
            return false;
        }
    }
    // The last byte ends a word, and the count is that of the words.
    return length == 0 && words == data[needs_count_offset] && words <= needs_word_limit;
}

// True when `word` is one of the blank-separated words of `list`; a module
// keeps the words it knows in such a list (common/module_marker.h).
inline bool needs_word_listed(const char* word, const char* list)
{
    for (const char* at = list; *at != '\0';) {
        while (*at == ' ')
            at++;
        unsigned length = 0;
        while (at[length] != '\0' && at[length] != ' ')
            length++;
        unsigned i = 0;
        while (i < length && word[i] == at[i])
            i++;
        if (length > 0 && i == length && word[length] == '\0')
            return true;
        at += length;
    }
    return false;
}
