// Local time of the module's own: the offset from UTC by the zone that TZ
// names (a zone file: "Zone" or ":Zone" below /usr/share/zoneinfo, an
// absolute path, /etc/localtime when TZ is not set; or a rule such as
// "CET-1CEST,M3.5.0,M10.5.0/3"), and the conversions to and from the local
// date and time.  A compiled zone file holds a table of transitions (the
// times at which the offset changed, each with its type: offset and
// daylight flag), in 32-bit times and, from version 2 on, again in 64-bit
// ones followed by a rule line for the times after the last transition.
// Every byte of the file is untrusted; a file that does not hold together
// counts as none, and no zone at all means UTC.  Leap-second records are
// passed over: the system's clock counts none.
#include "platform/local_time.h"

#include "common/per_run.h"

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

static const char zone_folder[] = "/usr/share/zoneinfo/";
static const char default_zone_file[] = "/etc/localtime";
static const char zone_magic[] = "TZif";
// What a rule with daylight time and no dates of change means.
static const char default_changes[] = ",M3.2.0,M11.1.0";

// The largest zone file taken (the largest real ones hold under 4 KiB).
static constexpr unsigned zone_file_limit = 16384;
static constexpr unsigned zone_path_limit = 512;
static constexpr unsigned header_size = 44;
static constexpr unsigned type_size = 6;
static constexpr int32_t seconds_per_day = 86400;
static constexpr int32_t seconds_per_hour = 3600;
static constexpr int32_t default_change_time = 2 * seconds_per_hour;
// The hours of a time in a rule: up to a week (the dates of change allow
// -167 to 167 hours).
static constexpr int32_t rule_hours_limit = 167;
// Seconds beyond which no year fits an int: nothing is converted there.
static constexpr int64_t seconds_limit = int64_t{1} << 60;

// A date and time of a change to or from daylight time, of the rule.
struct ChangeRule {
    char form;      // 'J' day 1..365 never counting 29 February, 'D' day 0..365, 'M' by week
    int day;        // the day of the J and D forms, the weekday 0..6 (Sunday 0) of the M form
    int week;       // the M form's week of the month, 1..5 (5: the last)
    int month;      // the M form's month, 1..12
    int32_t time;   // seconds after local midnight of that day (may be negative or past a day)
};

// A rule of standard and daylight time.
struct ZoneRule {
    int32_t standard_offset;   // seconds east of UTC in standard time
    bool daylight;             // whether there is daylight time at all
    int32_t daylight_offset;   // seconds east of UTC in daylight time
    ChangeRule start;          // the change to daylight time, in standard local time
    ChangeRule end;            // the change back, in daylight local time
};

// The zone of the run: its file's table (when one was read) and its rule.
static struct {
    bool read;                       // TZ and the zone read since local_zone_forget
    unsigned char file[zone_file_limit + 1];  // the untrusted zone file, and room for a 0
    const unsigned char* times;      // the transition times, time_size bytes each, big-endian
    unsigned time_size;              // 4 (version 1) or 8
    const unsigned char* type_of;    // each transition's type index (checked below type_count)
    const unsigned char* types;      // the types: 4-byte offset, daylight flag, name index
    uint32_t transition_count;       // transitions in the table
    uint32_t type_count;             // types in the table; 0 when no table was read
    bool rule_valid;                 // whether `rule` holds (else the table's last offset
                                     // holds past it, and with no table UTC)
    ZoneRule rule;                   // the file's rule line or TZ's rule
} zone PER_RUN;

void local_zone_forget()
{
    zone.read = false;
}

// ---------------------------------------------------------------------------
// Days
// ---------------------------------------------------------------------------

static int64_t floor_divide(int64_t value, int64_t divisor)
{
    int64_t quotient = value / divisor;
    return quotient * divisor > value ? quotient - 1 : quotient;
}

// Days since 1970-01-01 of a date (month 1..12).
static int64_t days_from_date(int64_t year, int month, int day)
{
    year -= month <= 2;
    int64_t era = floor_divide(year, 400);
    int64_t year_of_era = year - era * 400;
    int64_t day_of_year = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    int64_t day_of_era = year_of_era * 365 + year_of_era / 4 - year_of_era / 100 + day_of_year;
    return era * 146097 + day_of_era - 719468;
}

// The date of a day since 1970-01-01.
static void date_from_days(int64_t days, LocalTime* local)
{
    days += 719468;
    int64_t era = floor_divide(days, 146097);
    int64_t day_of_era = days - era * 146097;
    int64_t year_of_era =
        (day_of_era - day_of_era / 1460 + day_of_era / 36524 - day_of_era / 146096) / 365;
    int64_t day_of_year = day_of_era - (365 * year_of_era + year_of_era / 4 - year_of_era / 100);
    int64_t shifted_month = (5 * day_of_year + 2) / 153;
    local->day = static_cast<int>(day_of_year - (153 * shifted_month + 2) / 5 + 1);
    local->month = static_cast<int>(shifted_month < 10 ? shifted_month + 3 : shifted_month - 9);
    local->year = year_of_era + era * 400 + (local->month <= 2);
}

// The local seconds (since 1970-01-01 on the local clock) of a change in
// `year`.
static int64_t change_seconds(int64_t year, const ChangeRule& change)
{
    int64_t days = days_from_date(year, 1, 1);
    bool leap = days_from_date(year + 1, 1, 1) - days == 366;
    if (change.form == 'J')
        days += change.day - 1 + (leap && change.day >= 60);
    else if (change.form == 'D')
        days += change.day;
    else {
        int64_t first = days_from_date(year, change.month, 1);
        int64_t next = change.month == 12 ? days_from_date(year + 1, 1, 1)
                                          : days_from_date(year, change.month + 1, 1);
        int64_t weekday = floor_divide(first + 4, 7) * -7 + first + 4; // 1970-01-01 a Thursday
        int64_t day = (change.day - weekday + 7) % 7 + (change.week - 1) * 7;
        while (first + day >= next)
            day -= 7;
        days = first + day;
    }
    return days * seconds_per_day + change.time;
}

// ---------------------------------------------------------------------------
// The offset
// ---------------------------------------------------------------------------

// The offset of the rule at `when`: UTC seconds, or local ones when `local`.
static int32_t rule_offset(int64_t when, bool local)
{
    const ZoneRule& rule = zone.rule;
    if (!zone.rule_valid || !rule.daylight)
        return zone.rule_valid ? rule.standard_offset : 0;
    int64_t standard = local ? 0 : rule.standard_offset;
    int64_t daylight = local ? 0 : rule.daylight_offset;
    LocalTime date;
    date_from_days(floor_divide(when + standard, seconds_per_day), &date);
    int64_t start = change_seconds(date.year, rule.start) - standard;
    int64_t end = change_seconds(date.year, rule.end) - daylight;
    bool in_daylight = start < end ? when >= start && when < end : when >= start || when < end;
    return in_daylight ? rule.daylight_offset : rule.standard_offset;
}

// A signed big-endian number of 4 or 8 bytes.
static int64_t big_endian(const unsigned char* bytes, unsigned size)
{
    uint64_t value = 0;
    for (unsigned i = 0; i < size; i++)
        value = value << 8 | bytes[i];
    return size == 4 ? static_cast<int32_t>(value) : static_cast<int64_t>(value);
}

static int32_t type_offset(unsigned type)
{
    return static_cast<int32_t>(big_endian(zone.types + type * type_size, 4));
}

// The type before the first transition: the first of standard time, else
// the first.
static unsigned first_type()
{
    for (unsigned type = 0; type < zone.type_count; type++)
        if (zone.types[type * type_size + 4] == 0)
            return type;
    return 0;
}

// The offset at `when`: UTC seconds, or local ones when `local`.  A local
// time is past a transition once it reaches the transition's time on the
// clock before it, so that a time skipped counts in the new offset and a
// time shown twice in the old one.
static int32_t offset_at(int64_t when, bool local)
{
    if (zone.type_count == 0)
        return rule_offset(when, local);
    int32_t offset = type_offset(first_type());
    uint32_t passed = 0;
    for (; passed < zone.transition_count; passed++) {
        int64_t transition = big_endian(zone.times + passed * zone.time_size, zone.time_size);
        if (transition > when - (local ? offset : 0))
            break;
        offset = type_offset(zone.type_of[passed]);
    }
    if (passed == zone.transition_count && passed > 0 && zone.rule_valid)
        return rule_offset(when, local);
    return offset;
}

// ---------------------------------------------------------------------------
// Rules: "STD offset [DST [offset] [,start[/time],end[/time]]]"
// ---------------------------------------------------------------------------

static bool is_digit(char c)
{
    return c >= '0' && c <= '9';
}

static bool is_letter(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// Passes over a zone's name: three letters or more, or "<...>" of letters,
// digits and signs.
static bool skip_name(const char** text)
{
    const char* p = *text;
    bool quoted = *p == '<';
    p += quoted;
    const char* first = p;
    while (is_letter(*p) || (quoted && (is_digit(*p) || *p == '+' || *p == '-')))
        p++;
    if (p - first < 3 || (quoted && *p++ != '>'))
        return false;
    *text = p;
    return true;
}

// A number of at most three digits up to `limit`.
static bool read_number(const char** text, int limit, int* value)
{
    const char* p = *text;
    int number = 0;
    while (is_digit(*p) && p - *text < 3)
        number = number * 10 + (*p++ - '0');
    *value = number;
    bool good = p != *text && number <= limit;
    *text = p;
    return good;
}

// Passes over `c` when it comes next.
static bool take(const char** text, char c)
{
    if (**text != c)
        return false;
    ++*text;
    return true;
}

// "[+-]hh[:mm[:ss]]" in seconds.
static bool read_time(const char** text, int32_t* seconds)
{
    int sign = take(text, '-') ? -1 : (take(text, '+'), 1);
    int hours, minutes = 0, rest = 0;
    bool good = read_number(text, rule_hours_limit, &hours);
    if (good && take(text, ':')) {
        good = read_number(text, 59, &minutes);
        if (good && take(text, ':'))
            good = read_number(text, 59, &rest);
    }
    *seconds = sign * (hours * seconds_per_hour + minutes * 60 + rest);
    return good;
}

// ",start[/time]" or ",end[/time]".
static bool read_change(const char** text, ChangeRule* change)
{
    if (!take(text, ','))
        return false;
    change->form = take(text, 'J') ? 'J' : take(text, 'M') ? 'M' : 'D';
    bool good;
    if (change->form == 'M')
        good = read_number(text, 12, &change->month) && change->month >= 1 && take(text, '.') &&
               read_number(text, 5, &change->week) && change->week >= 1 && take(text, '.') &&
               read_number(text, 6, &change->day);
    else
        good = read_number(text, 365, &change->day) && (change->form == 'D' || change->day >= 1);
    change->time = default_change_time;
    if (good && take(text, '/'))
        good = read_time(text, &change->time);
    return good;
}

// Reads a rule into the zone; zone.rule_valid false when it does not hold.
static void read_rule(const char* text)
{
    ZoneRule& rule = zone.rule;
    int32_t offset;
    zone.rule_valid = false;
    if (!skip_name(&text) || !read_time(&text, &offset))
        return;
    rule.standard_offset = -offset;
    rule.daylight = *text != '\0';
    if (rule.daylight) {
        rule.daylight_offset = rule.standard_offset + seconds_per_hour;
        if (!skip_name(&text))
            return;
        if (*text != ',' && *text != '\0') {
            if (!read_time(&text, &offset))
                return;
            rule.daylight_offset = -offset;
        }
        if (*text == '\0')
            text = default_changes;
        if (!read_change(&text, &rule.start) || !read_change(&text, &rule.end))
            return;
    }
    zone.rule_valid = true;
}

// ---------------------------------------------------------------------------
// Zone files
// ---------------------------------------------------------------------------

// The size of the data behind the header at `at` (its times `time_size`
// bytes each), with its counts of transitions and types; 0 when there is
// no header there.
static uint64_t data_behind(uint64_t at, size_t size, unsigned time_size, uint32_t* transitions,
                            uint32_t* types)
{
    const unsigned char* header = zone.file + at;
    if (at + header_size > size || memcmp(header, zone_magic, sizeof zone_magic - 1) != 0)
        return 0;
    // UT flags, standard flags, leap seconds, transitions, types, name characters
    uint64_t count[6];
    for (unsigned i = 0; i < 6; i++)
        count[i] = static_cast<uint32_t>(big_endian(header + 20 + 4 * i, 4));
    *transitions = static_cast<uint32_t>(count[3]);
    *types = static_cast<uint32_t>(count[4]);
    return header_size + count[0] + count[1] + count[2] * (time_size + 4) +
           count[3] * (time_size + 1) + count[4] * type_size + count[5];
}

// Takes the `size` bytes of zone.file as the zone's table and rule; false
// when they do not hold together.
static bool take_zone_file(size_t size)
{
    uint32_t transitions, types;
    uint64_t at = 0;
    unsigned time_size = 4;
    uint64_t end = data_behind(0, size, time_size, &transitions, &types);
    if (end != 0 && zone.file[4] != 0) {
        at = end;
        time_size = 8;
        end = data_behind(at, size, time_size, &transitions, &types);
        end += end != 0 ? at : 0;
    }
    if (end == 0 || end > size || types == 0)
        return false;
    zone.times = zone.file + at + header_size;
    zone.type_of = zone.times + transitions * time_size;
    zone.types = zone.type_of + transitions;
    zone.time_size = time_size;
    for (uint32_t i = 0; i < transitions; i++)
        if (zone.type_of[i] >= types)
            return false;
    zone.transition_count = transitions;
    zone.type_count = types;
    // The rule line: "\nRULE\n" behind the 64-bit data.
    char* line = reinterpret_cast<char*>(zone.file + end);
    char* stop = reinterpret_cast<char*>(zone.file + size);
    if (time_size == 8 && line < stop && *line++ == '\n') {
        char* close = line;
        while (close < stop && *close != '\n')
            close++;
        *close = '\0'; // the room behind the file when the line is not closed
        read_rule(line);
    }
    return true;
}

static bool read_zone_file(const char* path)
{
    int descriptor = open(path, O_RDONLY | O_CLOEXEC);
    if (descriptor < 0)
        return false;
    // A file that fills the buffer, room for the 0 included, is too large.
    size_t size = 0;
    ssize_t got = 0;
    while (size < sizeof zone.file && (got = read(descriptor, zone.file + size, sizeof zone.file - size)) > 0)
        size += static_cast<size_t>(got);
    close(descriptor);
    if (got == 0 && take_zone_file(size))
        return true;
    zone.type_count = 0;
    zone.rule_valid = false;
    return false;
}

// Reads TZ and its zone.
static void read_zone()
{
    zone.read = true;
    zone.type_count = 0;
    zone.rule_valid = false;
    const char* name = getenv("TZ");
    if (name == nullptr) {
        read_zone_file(default_zone_file);
        return;
    }
    bool file_only = name[0] == ':';
    name += file_only;
    if (name[0] == '\0')
        return;
    char path[zone_path_limit];
    int length = snprintf(path, sizeof path, "%s%s", name[0] == '/' ? "" : zone_folder, name);
    if (length > 0 && static_cast<size_t>(length) < sizeof path && read_zone_file(path))
        return;
    if (!file_only)
        read_rule(name);
}

// ---------------------------------------------------------------------------
// Conversions
// ---------------------------------------------------------------------------

bool local_time_from_seconds(int64_t seconds, LocalTime* local)
{
    if (seconds > seconds_limit || seconds < -seconds_limit)
        return false;
    if (!zone.read)
        read_zone();
    int64_t clock = seconds + offset_at(seconds, false);
    int64_t days = floor_divide(clock, seconds_per_day);
    int32_t in_day = static_cast<int32_t>(clock - days * seconds_per_day);
    date_from_days(days, local);
    local->hours = in_day / seconds_per_hour;
    local->minutes = in_day / 60 % 60;
    local->seconds = in_day % 60;
    return local->year - 1900 <= INT_MAX && local->year - 1900 >= INT_MIN;
}

int64_t seconds_from_local_time(const LocalTime& local)
{
    if (!zone.read)
        read_zone();
    int64_t clock = days_from_date(local.year, local.month, local.day) * seconds_per_day +
                    local.hours * seconds_per_hour + local.minutes * 60 + local.seconds;
    return clock - offset_at(clock, true);
}
