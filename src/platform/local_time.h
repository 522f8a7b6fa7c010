// Local time: seconds since 1970 (UTC) to the local date and time and back,
// by the zone the TZ environment variable names (or /etc/localtime).
#pragma once

#include <cstdint>

// A date and time on the local clock.
struct LocalTime {
    int64_t year;    // in full (1980, not 80)
    int month;       // 1..12
    int day;         // 1..31
    int hours;       // 0..23
    int minutes;     // 0..59
    int seconds;     // 0..59
};

// The local date and time of `seconds`; false when its year is too far off
// to be told (beyond what an int counts from 1900).
bool local_time_from_seconds(int64_t seconds, LocalTime* local);

// The seconds of a local date and time whose fields are in range.  A time
// the clock skipped counts in the offset after the change (02:30 of a
// spring change at 02:00 is 01:30 by the clock before it), a time it showed
// twice is the first of the two.
int64_t seconds_from_local_time(const LocalTime& local);

// Makes the next conversion read TZ and its zone again (the zone is read
// once, at the first conversion).
void local_zone_forget();
