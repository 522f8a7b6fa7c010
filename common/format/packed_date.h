// Packed date-times: the 32-bit form in which the archive keeps a local
// date and time, to two seconds.
//
//   bits    field
//   0-4     seconds / 2 (0..29)
//   5-10    minutes (0..59)
//   11-15   hours (0..23)
//   16-20   day (1..31)
//   21-24   month (1..12)
//   25-31   years since packed_first_year (0..127)
//
// So the date is the high half and the time the low half, and packed values
// compare as unsigned numbers in the order of time.  Nothing here checks
// the fields: a reader that needs a real date checks them itself.
#pragma once

#include <cstdint>

inline constexpr int packed_first_year = 1980;
inline constexpr int packed_last_year = packed_first_year + 127;

inline constexpr unsigned packed_minutes_shift = 5;
inline constexpr unsigned packed_hours_shift = 11;
inline constexpr unsigned packed_day_shift = 16;
inline constexpr unsigned packed_month_shift = 21;
inline constexpr unsigned packed_year_shift = 25;

// The fields of a packed date-time, seconds already doubled.
struct DateTimeFields {
    unsigned year, month, day, hours, minutes, seconds;
};

// The packed form; seconds are halved (an odd second counts as the one
// before it) and the year counted from packed_first_year.
constexpr uint32_t pack_date_time(int year, int month, int day, int hours, int minutes, int seconds)
{
    return (static_cast<uint32_t>(year - packed_first_year) << packed_year_shift) |
           (static_cast<uint32_t>(month) << packed_month_shift) |
           (static_cast<uint32_t>(day) << packed_day_shift) |
           (static_cast<uint32_t>(hours) << packed_hours_shift) |
           (static_cast<uint32_t>(minutes) << packed_minutes_shift) |
           static_cast<uint32_t>(seconds / 2);
}

constexpr DateTimeFields unpack_date_time(uint32_t packed)
{
    return {(packed >> packed_year_shift) + packed_first_year,
            (packed >> packed_month_shift) & 0x0F,
            (packed >> packed_day_shift) & 0x1F,
            (packed >> packed_hours_shift) & 0x1F,
            (packed >> packed_minutes_shift) & 0x3F,
            (packed & 0x1F) * 2};
}

static_assert(pack_date_time(packed_first_year, 1, 1, 0, 0, 0) == 0x00210000);
static_assert(unpack_date_time(pack_date_time(packed_last_year, 12, 31, 23, 59, 58)).year ==
              packed_last_year);
