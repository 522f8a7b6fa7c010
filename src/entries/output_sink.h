// Where decoded bytes go: the OutputSink feeds the CRC-32 and writes to the
// output file being extracted, if any.
#pragma once

#include "entries/entries_state.h"

#include <cstddef>
#include <cstdint>

// Takes one block of decoded bytes (at most the work buffer's size).
void output_sink(const uint8_t* data, size_t count);
