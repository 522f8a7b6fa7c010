// CRC-32 by the processor's carry-less multiplication (see the .cpp).
#pragma once

#include <cstddef>
#include <cstdint>

// Blocks shorter than this go to the table method.
inline constexpr size_t carryless_minimum = 64;

// True when the processor can run crc_carryless.
bool carryless_available();

// Feeds `count` bytes (at least carryless_minimum, a multiple of 16) into
// the CRC register `crc` and returns the new register.
uint32_t crc_carryless(uint32_t crc, const uint8_t* data, size_t count);
