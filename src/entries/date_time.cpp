// Packed date-times (common/format/packed_date.h) as text.
#include "entries/date_time.h"

#include "common/format/packed_date.h"

#include <cstdio>

void format_date_time(char* buffer, uint32_t packed)
{
    DateTimeFields t = unpack_date_time(packed);
    snprintf(buffer, date_time_text_size, "%04u-%02u-%02u %02u:%02u:%02u", t.year, t.month,
             t.day, t.hours, t.minutes, t.seconds);
}
