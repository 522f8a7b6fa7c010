// The CRC-32 of every integrity check (format/archive_format.h: reflected
// polynomial, start value crc_start_value, result complemented) and its one
// accumulator.
#pragma once

#include "common/format/archive_format.h"

#include <cstddef>
#include <cstdint>

// The one running accumulator: set to crc_start_value before a check, fed
// with crc_update_block, compared by its complement with the stored value.
using Crc32 = uint32_t;
extern Crc32 crc32;

// Fills the lookup tables; called once at start-up.
void build_crc_table();

// Feeds `count` bytes into the register `crc` in buffer order and returns
// the new register, touching nothing else (the tables must have been
// built).  The packer takes its CRC-32s with it.
uint32_t crc_update(uint32_t crc, const uint8_t* data, size_t count);

// Feeds `count` bytes into the accumulator in buffer order.
void crc_update_block(const uint8_t* data, size_t count);

// Makes crc_update_block use the portable table method only (true) or the
// fastest the processor has (false, the default); for tests.
void crc_choose_portable(bool portable);
