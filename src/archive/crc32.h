// The CRC-32 of every integrity check (reflected polynomial 0xEDB88320,
// start value 0xFFFFFFFF, result complemented) and its one accumulator.
#pragma once

#include <cstddef>
#include <cstdint>

inline constexpr uint32_t crc_start_value = 0xFFFFFFFFu;

// The one running accumulator: set to crc_start_value before a check, fed
// with crc_update_block, compared by its complement with the stored value.
using Crc32 = uint32_t;
extern Crc32 crc32;

// Fills the lookup tables; called once at start-up.
void build_crc_table();

// Feeds `count` bytes into the accumulator in buffer order.
void crc_update_block(const uint8_t* data, size_t count);

// Makes crc_update_block use the portable table method only (true) or the
// fastest the processor has (false, the default); for tests.
void crc_choose_portable(bool portable);
