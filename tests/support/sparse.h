// What the file system says of a file's holes, for the suites that write
// and extract files with holes.
#pragma once

#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

// Bytes the file takes on disk; -1 when it cannot be looked at.
inline off_t allocated(const std::string& path)
{
    struct stat status;
    return stat(path.c_str(), &status) == 0 ? status.st_blocks * 512 : -1;
}

// True when the file system reports the first hole of `path` before its end.
inline bool holes_reported(const std::string& path)
{
    int file = open(path.c_str(), O_RDONLY);
    struct stat status;
    bool reported = file >= 0 && fstat(file, &status) == 0 && lseek(file, 0, SEEK_HOLE) < status.st_size;
    if (file >= 0)
        close(file);
    return reported;
}
