// The CRC-32 of every integrity check (common/format/archive_format.h:
// reflected polynomial, start value crc_start_value, result complemented),
// shared by the module, the packer and vadido-unpack: pure updates of a
// register the caller holds (the module keeps its one running accumulator in
// src/archive/crc_accumulator.h).
#pragma once

#include "common/format/archive_format.h"

#include <cstddef>
#include <cstdint>

// Fills the lookup tables; called once at start-up.
void build_crc_table();

// Feeds `count` bytes into the register `crc` in buffer order and returns
// the new register, touching nothing else (the tables must have been
// built).
uint32_t crc_update(uint32_t crc, const uint8_t* data, size_t count);

// Makes crc_update use the portable table method only (true) or the
// fastest the processor has (false, the default); for tests.
void crc_choose_portable(bool portable);
