// Packed date-times as text.
#pragma once

#include <cstdint>

inline constexpr unsigned date_time_text_size = 20; // 19 characters

// Writes "YYYY-MM-DD hh:mm:ss" for a packed date-time (no field checked).
void format_date_time(char* buffer, uint32_t packed);
