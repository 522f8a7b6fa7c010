// The module's one running CRC-32 accumulator, over the shared CRC-32 of
// common/crc32.h.
#pragma once

#include "common/crc32.h"

// The one running accumulator: set to crc_start_value before a check, fed
// with crc_update_block, compared by its complement with the stored value.
using Crc32 = uint32_t;
extern Crc32 crc32;

// Feeds `count` bytes into the accumulator in buffer order.
void crc_update_block(const uint8_t* data, size_t count);
