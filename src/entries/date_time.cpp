// Packed date-times as text: date in the high half (years since 1980,
// month, day), time in the low half (hours, minutes, seconds / 2).
#include "entries/date_time.h"

#include <cstdio>

void format_date_time(char* buffer, uint32_t packed)
{
    unsigned seconds = (packed & 0x1F) * 2;
    unsigned minutes = (packed >> 5) & 0x3F;
    unsigned hours = (packed >> 11) & 0x1F;
    unsigned day = (packed >> 16) & 0x1F;
    unsigned month = (packed >> 21) & 0x0F;
    unsigned year = (packed >> 25) + 1980;
    snprintf(buffer, date_time_text_size, "%04u-%02u-%02u %02u:%02u:%02u", year, month,
             day, hours, minutes, seconds);
}
