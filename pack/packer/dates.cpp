// Packed date-times (see dates.h).
#include "pack/packer/dates.h"

#include "pack/writer/archive_writer.h"

namespace packer {

namespace {

constexpr int last_second = 59; // a leap second counts as the one before it

uint32_t earliest()
{
    return pack_date_time(packed_first_year, 1, 1, 0, 0, 0);
}

uint32_t latest()
{
    return pack_date_time(packed_last_year, 12, 31, 23, 59, 58);
}

uint32_t clamped(const struct tm& time)
{
    int year = time.tm_year + 1900;
    if (year < packed_first_year)
        return earliest();
    if (year > packed_last_year)
        return latest();
    int seconds = time.tm_sec > last_second ? last_second : time.tm_sec;
    return pack_date_time(year, time.tm_mon + 1, time.tm_mday, time.tm_hour, time.tm_min, seconds);
}

// A time too far off for the C library to break down lies beyond one of
// the two limits.
uint32_t out_of_reach(time_t seconds)
{
    return seconds < 0 ? earliest() : latest();
}

} // namespace

uint32_t packed_local_time(time_t seconds)
{
    struct tm local;
    return localtime_r(&seconds, &local) != nullptr ? clamped(local) : out_of_reach(seconds);
}

uint32_t packed_utc_time(time_t seconds)
{
    struct tm utc;
    return gmtime_r(&seconds, &utc) != nullptr ? clamped(utc) : out_of_reach(seconds);
}

} // namespace packer
