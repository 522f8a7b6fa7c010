// Texts that more than one part of the system prints or matches, kept once
// so that every place says exactly the same.
#pragma once

// A read of the archive met the end of the file.
inline constexpr char damaged_file_message[] = "Can't read file!  Damaged file?";
// A header frame without a signature or with an impossible size.
inline constexpr char bad_header_message[] = "Bad archive header";
// The external display program, run from the current directory: its path
// and, behind the leading "./", its name.
inline constexpr char display_program_path[] = "./ZEB$DISP.EXE";
inline constexpr const char* display_program_name = display_program_path + sizeof "./" - 1;
// The file specification that selects every entry.
inline constexpr char match_everything[] = "*.*";
// More file specifications than the run keeps.
inline constexpr char too_many_message[] = "Too many arguments";
// A write of an output file failed.
inline constexpr char disk_full_message[] = "Can't write file!  Disk full?";
// Why an output file failed, as the GNU-style form tells it on standard
// error before the system's reason.
inline constexpr char cant_write_reason[] = "cannot be written";
// The archive's needs block names a word (the %s) this module does not
// understand.
inline constexpr char needs_newer_module_message[] = "This archive needs a newer VADIDO module (%s)";
// The digest in the file's trailer is not that of the bytes in front of it.
inline constexpr char digest_mismatch_message[] = "Damaged file: its digest does not match";
// The file's trailer breaks its layout, stands elsewhere than right behind
// the end-of-archive marker, or is missing where the main header flags one.
inline constexpr char bad_trailer_message[] = "Damaged file: bad trailer";
