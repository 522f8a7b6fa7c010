// Dates as the archive keeps them: the packed date-time (date in the high
// 16 bits, time in the low 16, seconds in steps of two), limited to the
// years 1980 to 2107 that it can hold.
#pragma once

#include <cstdint>
#include <ctime>

namespace packer {

// The packed form of a time as the local time of the current time zone
// (the time zone a self-extractor gives back), clamped to 1980-01-01
// 00:00:00 .. 2107-12-31 23:59:58 and rounded down to even seconds.
uint32_t packed_local_time(time_t seconds);

// The same, as a UTC time (for SOURCE_DATE_EPOCH, which must not depend on
// the time zone of the machine).
uint32_t packed_utc_time(time_t seconds);

} // namespace packer
