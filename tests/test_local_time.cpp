// The module's local time against the C library's (localtime_r and mktime
// with TZ set): every zone of the system's zone folder at a spread of
// times over the packed dates' years and around each change of offset in
// them, rules given in TZ, and damaged zone files, which must read as UTC
// and never past their bytes.
#include "platform/local_time.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

const char zone_folder[] = "/usr/share/zoneinfo";
const int64_t first_second = 315532800;  // 1980-01-01 00:00 UTC
const int64_t last_second = 4354819199;  // 2107-12-31 23:59:59 UTC
const int64_t day = 86400;

// Sets TZ for both the C library and the module.
void use_zone(const std::string& tz)
{
    setenv("TZ", tz.c_str(), 1);
    tzset();
    local_zone_forget();
}

struct Clock {
    bool known;
    LocalTime local;
    long offset;
};

// The C library's local time of `seconds`.
Clock library_clock(int64_t seconds)
{
    time_t t = static_cast<time_t>(seconds);
    struct tm fields;
    Clock clock = {};
    if (localtime_r(&t, &fields) == nullptr)
        return clock;
    clock.known = true;
    clock.local = {int64_t{fields.tm_year} + 1900, fields.tm_mon + 1, fields.tm_mday,
                   fields.tm_hour, fields.tm_min, fields.tm_sec};
    clock.offset = fields.tm_gmtoff;
    return clock;
}

bool same(const LocalTime& a, const LocalTime& b)
{
    return a.year == b.year && a.month == b.month && a.day == b.day && a.hours == b.hours &&
           a.minutes == b.minutes && a.seconds == b.seconds;
}

std::string text(const LocalTime& t)
{
    char buffer[80];
    snprintf(buffer, sizeof buffer, "%lld-%02d-%02d %02d:%02d:%02d", static_cast<long long>(t.year),
             t.month, t.day, t.hours, t.minutes, t.seconds);
    return buffer;
}

// The clock's seconds of a local time as if it were UTC.
int64_t as_utc(const LocalTime& t)
{
    struct tm fields = {};
    fields.tm_year = static_cast<int>(t.year - 1900);
    fields.tm_mon = t.month - 1;
    fields.tm_mday = t.day;
    fields.tm_hour = t.hours;
    fields.tm_min = t.minutes;
    fields.tm_sec = t.seconds;
    return timegm(&fields);
}

// Where the module's answer differs from the C library's at `seconds`, in
// both directions: the local time of the moment, and the moment of that
// local time (the earlier of the two moments the clock showed it at, when
// it showed it twice; the C library's mktime may pick either).
std::string disagreement(int64_t seconds)
{
    Clock expected = library_clock(seconds);
    LocalTime got = {};
    bool known = local_time_from_seconds(seconds, &got);
    if (known != expected.known || (known && !same(got, expected.local)))
        return "at " + std::to_string(seconds) + ": " + (known ? text(got) : "unknown") +
               ", the C library " + (expected.known ? text(expected.local) : "unknown");
    if (!known || seconds < first_second - day || seconds > last_second + day)
        return "";
    int64_t clock = as_utc(expected.local);
    int64_t first = seconds;
    for (int64_t near : {seconds - 2 * day, seconds + 2 * day}) {
        int64_t other = clock - library_clock(near).offset;
        if (other < first && same(library_clock(other).local, expected.local))
            first = other;
    }
    int64_t back = seconds_from_local_time(expected.local);
    if (back != first)
        return "back from " + text(expected.local) + ": " + std::to_string(back) + ", expected " +
               std::to_string(first);
    return "";
}

// The moments where the C library's offset changes in (from, to], found
// every `step` seconds and then to the second.
std::vector<int64_t> changes(int64_t from, int64_t to, int64_t step)
{
    std::vector<int64_t> found;
    long offset = library_clock(from).offset;
    for (int64_t at = from + step; at < to + step; at += step) {
        long now = library_clock(at).offset;
        if (now == offset)
            continue;
        int64_t low = at - step, high = at; // offset at low differs from offset at high
        while (high - low > 1) {
            int64_t middle = low + (high - low) / 2;
            (library_clock(middle).offset == offset ? low : high) = middle;
        }
        found.push_back(high);
        offset = now;
    }
    return found;
}

// Checks the zone at a spread of times from `from` to `to` and around each
// change; the local times the clock skipped at a change count in the
// offset after it.
void check_zone(const std::string& tz, int64_t spread_step = 9 * day + 3607,
                int64_t from = first_second, int64_t to = last_second)
{
    use_zone(tz);
    SCOPED_TRACE("TZ=" + tz);
    int failures = 0;
    auto check = [&](int64_t seconds) {
        std::string problem = disagreement(seconds);
        if (!problem.empty() && ++failures <= 5)
            ADD_FAILURE() << problem;
    };
    for (int64_t at = from; at <= to; at += spread_step)
        check(at);
    for (int64_t change : changes(from, to, 6 * day)) {
        for (int64_t near : {change - 1, change, change + 1})
            check(near);
        Clock before = library_clock(change - 1), after = library_clock(change);
        if (after.offset <= before.offset)
            continue;
        // The skipped hour: its first second and its middle.
        LocalTime skipped_start = library_clock(change - 1).local;
        int64_t start_clock = as_utc(skipped_start) + 1;
        for (int64_t skipped : {start_clock, start_clock + (after.offset - before.offset) / 2}) {
            time_t as_time = static_cast<time_t>(skipped);
            struct tm fields;
            gmtime_r(&as_time, &fields);
            LocalTime local = {int64_t{fields.tm_year} + 1900, fields.tm_mon + 1, fields.tm_mday,
                               fields.tm_hour, fields.tm_min, fields.tm_sec};
            int64_t got = seconds_from_local_time(local);
            if (got != skipped - after.offset && ++failures <= 5)
                ADD_FAILURE() << "skipped " << text(local) << ": " << got << ", expected "
                              << skipped - after.offset;
        }
    }
}

bool is_zone_file(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    char magic[4] = {};
    in.read(magic, 4);
    return in && memcmp(magic, "TZif", 4) == 0;
}

class LocalTimeTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        const char* tz = getenv("TZ");
        had_tz_ = tz != nullptr;
        saved_tz_ = had_tz_ ? tz : "";
    }
    void TearDown() override
    {
        if (had_tz_)
            setenv("TZ", saved_tz_.c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
        local_zone_forget();
    }

private:
    bool had_tz_ = false;
    std::string saved_tz_;
};

// Every zone file of the system but those with leap seconds ("right/"),
// which the C library counts and the system clock does not.
TEST_F(LocalTimeTest, AgreesWithTheCLibraryInEveryZone)
{
    std::vector<std::string> zones;
    for (const auto& entry : fs::recursive_directory_iterator(zone_folder)) {
        std::string name = entry.path().lexically_relative(zone_folder).string();
        if (entry.is_regular_file() && name.rfind("right/", 0) != 0 && is_zone_file(entry.path()))
            zones.push_back(name);
    }
    ASSERT_GT(zones.size(), 300u) << "install tzdata";
    for (const std::string& name : zones)
        check_zone(name);
}

// The forms in which TZ names a zone file, and what names none.
TEST_F(LocalTimeTest, FindsTheZoneFileTzNames)
{
    const std::vector<std::string> names = {"Europe/Berlin", ":Europe/Berlin", "/usr/share/zoneinfo/Europe/Berlin",
                           ":/usr/share/zoneinfo/Australia/Lord_Howe", "America/New_York", "EST5EDT",
                           "CET", "Etc/GMT+5", "Pacific/Apia", "UTC", "", ":", "Nonexistent/Zone",
                           "Europe", "../../../etc/passwd", std::string(600, 'A') + "5"};
    for (const std::string& tz : names)
        check_zone(tz, 97 * day + 3607);
}

// Rules in TZ itself: both hemispheres, the day forms J, plain and M,
// times of change given, negative or past a day, quoted names, no daylight
// time, names that are no zone file and no rule (UTC).
TEST_F(LocalTimeTest, FollowsARuleInTz)
{
    for (const char* tz : {"CET-1CEST,M3.5.0,M10.5.0/3", "UTC0", "EST5", "JST-9", "<+03>-3",
                           "<-0330>3:30", "<+0545>-5:45", "AAA-1BBB,60/1:30,300",
                           "XXX3YYY,J60/1,J300", "AAA-1BBB-3,M3.5.0/-1,M10.5.0/27",
                           "AEST-10AEDT,M10.1.0,M4.1.0/3", "NZST-12NZDT,M9.5.0,M4.1.0/3",
                           "IST-2IDT,M3.4.4/26,M10.5.0", "<-03>3<-02>,M3.5.0/-2,M10.5.0/-1",
                           "WET0WEST,M3.5.0/1,M10.5.0", "EST5EDT,M3.2.0,M11.1.0", "ABC5DEF,M3.2.0/0:30:15,M11.1.0/1:15",
                           "XYZ", "XYZ-3", "AB5", "<AB>5", "<ABC5"})
        check_zone(tz, 5 * day + 3607);
}

// Daylight time without its dates of change: the rule of the United
// States since 2007, as if TZ gave ",M3.2.0,M11.1.0" (the C library
// follows a zone file of its own there, with that country's earlier rules).
TEST_F(LocalTimeTest, TakesTheUsRuleWhereTzGivesNoDates)
{
    for (std::string tz : {"ABC5DEF", "ABC5DEF4", "ABC+5:30:15DEF+4:00", "<-10>10<-09>"}) {
        SCOPED_TRACE(tz);
        std::vector<LocalTime> expected;
        use_zone(tz + ",M3.2.0,M11.1.0");
        for (int64_t at = first_second; at <= last_second; at += 3 * day + 1799) {
            expected.emplace_back();
            ASSERT_TRUE(local_time_from_seconds(at, &expected.back()));
        }
        use_zone(tz);
        size_t i = 0;
        for (int64_t at = first_second; at <= last_second; at += 3 * day + 1799, i++) {
            LocalTime local;
            ASSERT_TRUE(local_time_from_seconds(at, &local));
            ASSERT_TRUE(same(local, expected[i])) << at << ": " << text(local) << ", expected "
                                                  << text(expected[i]);
        }
    }
}

// Rules that do not hold read as UTC: dates past their ranges, a missing
// end, a time past a week.
TEST_F(LocalTimeTest, ReadsARuleThatDoesNotHoldAsUtc)
{
    for (const char* tz : {"ABC5DEF,M13.1.0,M1.1.0", "ABC5DEF,M3.6.0,M11.1.0",
                           "ABC5DEF,M3.2.7,M11.1.0", "ABC5DEF,J0,J100", "ABC5DEF,J366,J100",
                           "ABC5DEF,367,100", "ABC5DEF,M3.2.0/200,M11.1.0", "ABC5DEF,M3.2.0",
                           "ABC5DEF,M3.2.0,", "ABC5DEF,M3.2.0,M11.1", "ABC5DEF,M0.1.0,M11.1.0",
                           "ABC1000", "ABC5:60", "ABC-", "ABC5DEF4:00:99", "ABC5DEF,/2,M11.1.0"}) {
        SCOPED_TRACE(tz);
        use_zone(tz);
        for (int64_t seconds : {first_second, int64_t{1719835200}, int64_t{1704110400}}) {
            LocalTime local;
            ASSERT_TRUE(local_time_from_seconds(seconds, &local));
            EXPECT_EQ(as_utc(local), seconds);
            EXPECT_EQ(seconds_from_local_time(local), seconds);
        }
    }
}

// Moments far from now: the C library's answer, or none where the year
// does not fit.
TEST_F(LocalTimeTest, AgreesFarFromNow)
{
    use_zone("Europe/Berlin");
    for (int64_t seconds : {int64_t{0}, int64_t{-1}, int64_t{99999999999999},
                            int64_t{-99999999999999}, int64_t{67767976233316800},
                            int64_t{67768036191676800}, int64_t{-67768040609740800},
                            int64_t{-67768100567971200}, INT64_MAX, INT64_MIN})
        EXPECT_EQ(disagreement(seconds), "");
}

// Damaged zone files: each reads as UTC (or, cut in its rule line, as its
// table alone, which the C library agrees with), and none is read past its
// end (the sanitizer build watches).
class DamagedZoneTest : public LocalTimeTest {
protected:
    std::string write(const std::string& name, const std::string& bytes)
    {
        fs::path path = fs::path(::testing::TempDir()) / ("vadido_zone_" + name);
        std::ofstream(path, std::ios::binary) << bytes;
        return path.string();
    }

    static std::string read(const std::string& path)
    {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    // Whether the module reads the file as UTC at a few times.
    bool reads_as_utc(const std::string& path)
    {
        use_zone(path);
        for (int64_t seconds : {first_second, int64_t{1719835200}, int64_t{1704110400}, last_second}) {
            LocalTime local;
            EXPECT_TRUE(local_time_from_seconds(seconds, &local));
            if (as_utc(local) != seconds || seconds_from_local_time(local) != seconds)
                return false;
        }
        return true;
    }
};

void put_count(std::string& bytes, size_t header, int which, uint32_t value)
{
    for (int i = 0; i < 4; i++)
        bytes[header + 20 + 4 * which + i] = static_cast<char>(value >> (24 - 8 * i));
}

uint32_t get_count(const std::string& bytes, size_t header, int which)
{
    uint32_t value = 0;
    for (int i = 0; i < 4; i++)
        value = value << 8 | static_cast<unsigned char>(bytes[header + 20 + 4 * which + i]);
    return value;
}

// The offset of the 64-bit header of a version 2 file.
size_t second_header(const std::string& bytes)
{
    auto c = [&](int which) { return size_t{get_count(bytes, 0, which)}; };
    return 44 + c(0) + c(1) + c(2) * 8 + c(3) * 5 + c(4) * 6 + c(5);
}

TEST_F(DamagedZoneTest, ACutFileIsUtcOrWhatTheCLibraryReads)
{
    std::string whole = read(std::string(zone_folder) + "/Europe/Berlin");
    ASSERT_GT(whole.size(), 1000u);
    size_t rule_line = whole.rfind('\n', whole.size() - 2);
    // Cut in its rule line, the table holds to its last change (in 2037);
    // the C library reads what is left of the line in ways of its own.
    const int64_t table_end = 2140000000;
    for (size_t length = 0; length < whole.size(); length += length < 100 || length > rule_line - 5 ? 1 : 37) {
        // A file of its own each time: the C library keeps what it read
        // from a file of the same name, size and time.
        std::string path = write("cut" + std::to_string(length), whole.substr(0, length));
        SCOPED_TRACE("cut at " + std::to_string(length));
        if (length < rule_line)
            EXPECT_TRUE(reads_as_utc(path));
        else
            check_zone(path, 61 * day + 3607, first_second, table_end);
        fs::remove(path);
    }
}

TEST_F(DamagedZoneTest, CountsOrTypesThatDoNotHoldReadAsUtc)
{
    std::string whole = read(std::string(zone_folder) + "/America/New_York");
    size_t second = second_header(whole);
    ASSERT_LT(second + 44, whole.size());
    struct Case {
        const char* name;
        size_t header;
        int count; // 3 transitions, 4 types, 2 leap seconds, 5 name characters
        uint32_t value;
    };
    const Case cases[] = {
        {"transitions too many", second, 3, 0xFFFFFFFF},
        {"types none", second, 4, 0},                     {"types too many", second, 4, 0x7FFFFFFF},
        {"leap seconds too many", second, 2, 0x40000000}, {"names too long", second, 5, 0x10000},
        {"first header's transitions", 0, 3, 0xFFFFFFF0}, {"first header's types", 0, 4, 0x1000}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string bytes = whole;
        put_count(bytes, c.header, c.count, c.value);
        EXPECT_TRUE(reads_as_utc(write("counts", bytes)));
    }
    // A transition whose type is past the types.
    std::string bytes = whole;
    size_t transitions = get_count(whole, second, 3);
    ASSERT_GT(transitions, 10u);
    bytes[second + 44 + transitions * 8 + transitions / 2] = static_cast<char>(get_count(whole, second, 4));
    EXPECT_TRUE(reads_as_utc(write("type", bytes)));
    // Not a zone file at all, and a file too large to be one.
    EXPECT_TRUE(reads_as_utc(write("magic", "TZjf" + whole.substr(4))));
    EXPECT_TRUE(reads_as_utc(write("large", whole + std::string(20000, '\n'))));
}

}  // namespace
