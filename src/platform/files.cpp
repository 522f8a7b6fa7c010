// Output files, file dates, attributes and directories.
//
// Packed date-times (format/packed_date.h) are local time.
#include "platform/platform.h"

#include "format/packed_date.h"

#include <cerrno>
#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

// ---------------------------------------------------------------------------
// Output files
// ---------------------------------------------------------------------------

// At most one output file is open at a time; its blocks are written straight
// to the descriptor, so closing it is the only step that can still fail.
struct OutFile {
    int descriptor; // the open file, -1 while none
};

static OutFile the_output_file = {-1};

OutFile* platform_create_file(const char* path)
{
    if (the_output_file.descriptor >= 0)
        return nullptr;
    int descriptor = open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (descriptor < 0)
        return nullptr;
    the_output_file.descriptor = descriptor;
    return &the_output_file;
}

size_t platform_write_file(OutFile* file, const uint8_t* data, size_t count)
{
    size_t done = 0;
    while (done < count) {
        ssize_t written = write(file->descriptor, data + done, count - done);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            break;
        done += static_cast<size_t>(written);
    }
    return done;
}

bool platform_close_file(OutFile* file)
{
    int result = close(file->descriptor);
    file->descriptor = -1;
    return result == 0;
}

void platform_delete_file(const char* path)
{
    unlink(path);
}

// ---------------------------------------------------------------------------
// Dates
// ---------------------------------------------------------------------------

static constexpr uint32_t earliest_packed = pack_date_time(packed_first_year, 1, 1, 0, 0, 0);
static constexpr uint32_t latest_packed = pack_date_time(packed_last_year, 12, 31, 23, 59, 58);

static uint32_t packed_from_time(time_t seconds)
{
    struct tm local;
    if (localtime_r(&seconds, &local) == nullptr)
        return earliest_packed;
    if (local.tm_year + 1900 < packed_first_year)
        return earliest_packed;
    if (local.tm_year + 1900 > packed_last_year)
        return latest_packed;
    if (local.tm_sec > 59)
        local.tm_sec = 59; // a leap second
    return pack_date_time(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour,
                          local.tm_min, local.tm_sec);
}

static int days_in_month(int year, int month)
{
    static const int days[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    return month == 2 && leap ? 29 : days[month - 1];
}

// Turns a packed date-time into local time; false when a field is out of
// range (mktime would silently move such a value to another date).
static bool time_from_packed(uint32_t packed, time_t* seconds)
{
    DateTimeFields t = unpack_date_time(packed);
    int year = static_cast<int>(t.year);
    int month = static_cast<int>(t.month);
    int day = static_cast<int>(t.day);
    if (month < 1 || month > 12 || day < 1 || day > days_in_month(year, month) ||
        t.hours > 23 || t.minutes > 59 || t.seconds > 58)
        return false;
    struct tm local = {};
    local.tm_year = year - 1900;
    local.tm_mon = month - 1;
    local.tm_mday = day;
    local.tm_hour = static_cast<int>(t.hours);
    local.tm_min = static_cast<int>(t.minutes);
    local.tm_sec = static_cast<int>(t.seconds);
    local.tm_isdst = -1;
    *seconds = mktime(&local);
    return true;
}

bool platform_get_file_time(const char* path, uint32_t* packed)
{
    int descriptor = open(path, O_RDONLY | O_CLOEXEC);
    if (descriptor < 0)
        return false;
    struct stat status;
    bool ok = fstat(descriptor, &status) == 0;
    close(descriptor);
    if (ok)
        *packed = packed_from_time(status.st_mtim.tv_sec);
    return ok;
}

bool platform_set_file_time(const char* path, uint32_t packed)
{
    time_t seconds;
    if (!time_from_packed(packed, &seconds))
        return false;
    int descriptor = open(path, O_RDWR | O_CLOEXEC);
    if (descriptor < 0)
        return false;
    struct timespec times[2] = {{seconds, 0}, {seconds, 0}};
    bool ok = futimens(descriptor, times) == 0;
    close(descriptor);
    return ok;
}

// ---------------------------------------------------------------------------
// Attributes and directories
// ---------------------------------------------------------------------------

static const mode_t write_bits = S_IWUSR | S_IWGRP | S_IWOTH;

bool platform_get_attributes(const char* path, uint16_t* attributes)
{
    struct stat status;
    if (stat(path, &status) != 0)
        return false;
    uint16_t result = 0;
    if (S_ISDIR(status.st_mode))
        result |= attribute_directory;
    if ((status.st_mode & write_bits) == 0)
        result |= attribute_read_only;
    *attributes = result;
    return true;
}

bool platform_set_attributes(const char* path, uint16_t attributes)
{
    struct stat status;
    if (stat(path, &status) != 0)
        return false;
    // A read-only folder would refuse the files extracted into it, and the
    // hidden, system and archive bits have no counterpart here.
    if (S_ISDIR(status.st_mode) || (attributes & attribute_read_only) == 0)
        return true;
    return chmod(path, status.st_mode & 07777 & ~write_bits) == 0;
}

bool platform_make_directory(const char* path)
{
    return mkdir(path, 0777) == 0;
}
