// The ratio of two 32-bit sizes in thousandths, without floating point.
#pragma once

#include <cstdint>

// Rounded part * 1000 / whole; callers keep the low 16 bits.
int32_t ratio_thousandths(int32_t part, int32_t whole);
