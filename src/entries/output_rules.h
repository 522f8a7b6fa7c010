// The rules for an entry's output target: what happens to an existing file
// (switches N, F, U, C, O, Y and the "Overwrite? " question), making the
// missing directories of a new one (switch M or the question), and giving an
// extracted file its stored date-time and attribute bits.
#pragma once

#include <cstddef>
#include <cstdint>

// Results of check_overwrite.
inline constexpr int target_write = 0;    // write the entry
inline constexpr int target_skip = 1;     // skipped by a rule
inline constexpr int target_refused = -1; // the user answered No

// Decides about the output path; prints its messages without a line break
// and makes the directories of a new file.
int check_overwrite(const char* path);

// Makes the missing directories along `path` (its last component too for a
// directory entry), asking once unless switch M or Y is set; stops with a
// message at the first failure or refusal.  For a path check_overwrite
// found absent: a directory entry's own folder is made without a look.
void make_path_dirs(const char* path, uint16_t file_type);

// True when no folder stands at `path` after check_overwrite, unless the
// user answered No to making it.
bool folder_missing(const char* path);

// entries_state.entry_folder_made: the last make_path_dirs made a
// directory entry's own folder.

// True when the path exists (a file or a directory).
bool file_exists(const char* path);

// Where directory making starts: behind a drive, one "../" or "./" and one
// leading '/', which are never looked up or made.
size_t skip_path_prefix(const char* path);

// Result of next_dir_separator when there is no further directory.
inline constexpr long no_separator = -1;

// The position of the next '/' at or after `position`; at the end of the
// path the end itself for a directory entry, else no_separator.
long next_dir_separator(const char* path, size_t position, uint16_t file_type);

// The packed date-time of an existing file; 0 when it cannot be read (a
// directory included).
uint32_t existing_file_time(const char* path);

struct OutFile;

// Gives the written file its packed date-time; false when that failed.
bool set_output_time(OutFile* file, uint32_t packed);

// Gives the written file the attribute bits of `attributes` that are kept
// (0x27); false when that failed.
bool set_output_attributes(OutFile* file, uint16_t attributes);
