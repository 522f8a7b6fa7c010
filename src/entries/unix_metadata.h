// What an extracted entry takes from its Unix block: the mode and exact time
// of a regular file, given through the open output file; and the rule for
// files by the display program's name.
#pragma once

#include <cstdint>

struct OutFile;

// Permission bits an extracted file or folder may get: never set-user-ID,
// set-group-ID or sticky.
inline constexpr unsigned extracted_mode_mask = 0777;
// The bit that lets everybody write, which a folder never gets.
inline constexpr unsigned other_write_bit = 0002;
// The mode of a folder made without a Unix block (less the umask).
inline constexpr unsigned any_mode = 0777;

// The mode to make a directory entry's folder with: its block's bits with
// the owner's read, write and search bits, so that its contents can be
// written (its own bits come at the end of the run), else any_mode.
unsigned new_folder_mode();

// The mode to make a regular file with: its block's (less the umask), so
// that it need not be set again, else plain_file_mode.
unsigned new_file_mode();

// Gives the open output file the block's mode (less the umask) and time,
// when the entry has a Unix block; true when the time was set, so that the
// packed date-time is not needed.
bool give_unix_metadata(OutFile* file);

// True when the last component of `path` is the display program's name
// (in any folder): the run starts that program from the current folder,
// so an archive may make no link by that name and no file of it runnable.
bool is_display_program(const char* path);

// When `path` names the display program's file, takes the run bits from
// the open output file written there (also those a replaced file had) and
// keeps the display program from being started from it.
void disarm_display_program(OutFile* file, const char* path);

// True when the entry is not newer than the existing file at `path`: the
// block's time against the file's in whole seconds when there is a block,
// else the packed date-times.
bool entry_not_newer(const char* path);
