// The run block: an extended header of the main header that names the
// setup command the self-extractor runs once every entry has been
// extracted, and whether the archive extracts into a private temporary
// folder.  Readers that know nothing of it pass it over like every
// extended header.
//
// Its layout is listed with every block's in archive_format.h: the tag
// "UR", version 1, the flags, the number of words and the words.
//
// The data is at most 2,048 bytes and ends with the last word's NUL; the
// CRC-32 behind it covers the whole data.  A block that breaks any of these
// rules is passed over, and the archive then has no setup command.  Only
// the first valid block of the main header counts; file headers carry none.
//
// This header is shared by the module, the packer and the tests: plain
// constants and one rule, nothing from a library.
#pragma once

#include <cstdint>

// Layout.
inline constexpr uint8_t run_tag_first = 'U';
inline constexpr uint8_t run_tag_second = 'R';
inline constexpr uint8_t run_block_version = 1;
inline constexpr unsigned run_tag_offset = 0;
inline constexpr unsigned run_version_offset = 2;
inline constexpr unsigned run_flags_offset = 3;
inline constexpr unsigned run_count_offset = 4;
inline constexpr unsigned run_words_offset = 5;

// Flags.
inline constexpr uint8_t run_flag_temporary = 0x01;
inline constexpr uint8_t run_known_flags = run_flag_temporary;

// Limits.
inline constexpr unsigned run_word_limit = 32;          // words, the program among them
inline constexpr unsigned run_block_data_limit = 2048;  // bytes of data, the fields in front among them
inline constexpr unsigned run_block_smallest = run_words_offset + 1; // one empty word

// The rule, the same for the packer and the module: true when the `size`
// bytes of `data` are a valid run block (the CRC is checked apart).
inline bool run_block_valid(const uint8_t* data, unsigned size)
{
    if (size < run_block_smallest || size > run_block_data_limit ||
        data[run_tag_offset] != run_tag_first || data[run_tag_offset + 1] != run_tag_second ||
        data[run_version_offset] != run_block_version ||
        (data[run_flags_offset] & ~run_known_flags) != 0)
        return false;
    unsigned count = data[run_count_offset];
    if (count == 0 || count > run_word_limit)
        return false;
    unsigned at = run_words_offset;
    for (unsigned word = 0; word < count; word++) {
        while (at < size && data[at] != 0)
            at++;
        if (at == size)
            return false; // a word without its NUL
        at++;
    }
    return at == size; // nothing behind the last word
}
