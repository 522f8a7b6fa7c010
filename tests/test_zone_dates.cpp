// The dates extracted files get in the zone TZ names: times the clock
// skipped or showed twice at a change of offset, a rule given in TZ past
// the zone files' tables, the last packed second and no zone at all.
#include "tests/test_extract_support.h"

using namespace extract_test;

namespace {

struct ZoneDate {
    const char* tz;
    int year, month, day, hours, minutes, seconds;
    int64_t expected; // the file's modification time
};

// A time skipped counts in the offset after the change, a time shown
// twice is the first of the two.
const ZoneDate zone_dates[] = {
    {"Europe/Berlin", 2024, 7, 1, 12, 0, 0, 1719828000},
    {"Europe/Berlin", 2024, 3, 31, 2, 30, 0, 1711845000},        // skipped
    {"Europe/Berlin", 2024, 10, 27, 2, 30, 0, 1729989000},       // twice
    {"America/New_York", 2024, 3, 10, 2, 30, 0, 1710052200},     // skipped
    {"America/New_York", 2024, 11, 3, 1, 30, 0, 1730611800},     // twice
    {"Australia/Lord_Howe", 2024, 10, 6, 2, 14, 0, 1728141240},  // skipped half hour
    {"Australia/Lord_Howe", 2024, 4, 7, 1, 44, 0, 1712414640},   // half hour twice
    {"Australia/Sydney", 2024, 10, 6, 2, 30, 0, 1728142200},     // skipped
    {"America/Sao_Paulo", 1999, 10, 3, 0, 30, 0, 938917800},     // skipped midnight
    {"Europe/Berlin", 2100, 3, 28, 2, 30, 0, 4109877000},        // past the table
    {"CET-1CEST,M3.5.0,M10.5.0/3", 2100, 10, 31, 2, 30, 0, 4128625800},
    {"UTC0", 2107, 12, 31, 23, 59, 58, 4354819198},
    {"Nonexistent/Zone", 2024, 7, 1, 12, 0, 0, 1719835200},
};

TEST(ZoneDates, ExtractedFilesGetTheMomentOfTheirLocalDate)
{
    for (const ZoneDate& date : zone_dates) {
        SCOPED_TRACE(std::string(date.tz) + " " + std::to_string(date.year) + "-" +
                     std::to_string(date.month) + "-" + std::to_string(date.day));
        writer::Header header = entry("A.TXT");
        header.date_time = pack_date_time(date.year, date.month, date.day, date.hours, date.minutes,
                                          date.seconds);
        Sfx setup(one_stored(header, "dated\n"));
        sfx::RunOptions options;
        options.environment = {std::string("TZ=") + date.tz};
        sfx::RunResult result = setup.run({"-xwi"}, "", options);
        ASSERT_EQ(result.exit_code, 0) << result.out << result.err;
        EXPECT_EQ(modified(setup / "A.TXT"), date.expected);
    }
}

}  // namespace
