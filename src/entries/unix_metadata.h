// What an extracted entry takes from its Unix block: the mode and exact time
// of a regular file, given through the open output file.
#pragma once

#include <cstdint>

struct OutFile;

// Permission bits an extracted file or folder may get: never set-user-ID,
// set-group-ID or sticky.
inline constexpr unsigned extracted_mode_mask = 0777;
// Run bits, which the display program's file never gets.
inline constexpr unsigned run_bits = 0111;
// The bit that lets everybody write, which a folder never gets.
inline constexpr unsigned other_write_bit = 0002;
// The mode of a folder made without a Unix block (less the umask).
inline constexpr unsigned any_mode = 0777;

// The mode to make a directory entry's folder with: its block's bits with
// the owner's read, write and search bits, so that its contents can be
// written (its own bits come at the end of the run), else any_mode.
unsigned new_folder_mode();

// Gives the open output file, written to `path`, the block's mode (less the
// umask) and time, when the entry has a Unix block; true when the time was
// set, so that the packed date-time is not needed.
bool give_unix_metadata(OutFile* file, const char* path);

// True when the entry is not newer than the existing file at `path`: the
// block's time against the file's in whole seconds when there is a block,
// else the packed date-times.
bool entry_not_newer(const char* path);
