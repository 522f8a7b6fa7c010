// The dictionary block: an extended header of the main header that names
// the dictionary a reader must set aside to decode the archive's entries of
// method 14 (LZMA2, see method_lzma2 in archive_format.h): the largest any
// of their streams refers back into.  Readers that know nothing of it pass
// it over like every extended header; the needs word "lzma" keeps them from
// reading such an archive but to list it.
//
// Its layout is listed with every block's in archive_format.h: the tag
// "UL", version 1 and the dictionary's size in bytes, 4,096 to 64 MiB.
//
// The data is at least 7 bytes; bytes past 7 are ignored (room for later
// fields of version 1).  The CRC-32 behind it covers the whole data.  A
// block that breaks these rules is passed over; an archive that needs
// "lzma" without a valid block cannot be decoded.  Only the first valid
// block of the main header counts; file headers carry none.
//
// This header is shared by the module, the packer and the tests: plain
// constants and one rule, nothing from a library.
#pragma once

#include <cstdint>

// Layout.
inline constexpr uint8_t dictionary_tag_first = 'U';
inline constexpr uint8_t dictionary_tag_second = 'L';
inline constexpr uint8_t dictionary_block_version = 1;
inline constexpr unsigned dictionary_version_offset = 2;
inline constexpr unsigned dictionary_size_offset = 3;
inline constexpr unsigned dictionary_block_size = 7; // the fields of version 1
inline constexpr unsigned dictionary_block_largest = 64; // with room for later fields

// The sizes a block may name.
inline constexpr uint32_t dictionary_smallest = 4096;
inline constexpr uint32_t dictionary_largest = 64u << 20;

// The needs word of an archive with entries of method 14.
inline constexpr char lzma_need[] = "lzma";

// The size the block names.
inline uint32_t dictionary_size_of(const uint8_t* data)
{
    const uint8_t* at = data + dictionary_size_offset;
    return static_cast<uint32_t>(at[0]) | static_cast<uint32_t>(at[1]) << 8 |
           static_cast<uint32_t>(at[2]) << 16 | static_cast<uint32_t>(at[3]) << 24;
}

// The rule, the same for the packer and the module: true when the `size`
// bytes of `data` are a valid dictionary block (the CRC is checked apart).
inline bool dictionary_block_valid(const uint8_t* data, unsigned size)
{
    if (size < dictionary_block_size || size > dictionary_block_largest || data[0] != dictionary_tag_first ||
        data[1] != dictionary_tag_second || data[dictionary_version_offset] != dictionary_block_version)
        return false;
    uint32_t named = dictionary_size_of(data);
    return named >= dictionary_smallest && named <= dictionary_largest;
}
