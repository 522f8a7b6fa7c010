// The marker that tells a VADIDO module from any other program: the module's
// file carries this text followed by the module's version and a NUL byte,
// then the words of the needs block (common/format/needs_block.h) that the
// module understands.  src/main.cpp defines it; the packer looks for it
// before it puts a file in front of an archive, and refuses a module that
// does not know a word the archive needs; vadido-unpack shows it.
#pragma once

#define VADIDO_MODULE_MARKER_TEXT "VADIDO module, version "

// Behind the version's NUL: this text, then the known words, each behind a
// blank, and a NUL.  A marker without it is a module that knows no word.
#define VADIDO_MODULE_KNOWS_TEXT "knows:"

// The words of the needs block this module understands, each behind a
// blank: "digest", the trailer that ends the file, which this module
// checks before it writes or runs anything; "solid", groups of entries
// packed as one stream (common/format/group_block.h), whose members this
// module decodes when it passes them over; "parts", files stored as runs
// of entries (common/format/part_block.h); "license", the license blocks,
// whose text it shows and asks to be accepted before it extracts; "lzma",
// entries of method 14 decoded with the dictionary the main header names.
// A feature that a module of before would misread adds its word here as it
// comes.
#define VADIDO_MODULE_KNOWN_NEEDS " digest solid parts license lzma"

inline constexpr char module_marker_prefix[] = VADIDO_MODULE_MARKER_TEXT;
inline constexpr char module_knows_prefix[] = VADIDO_MODULE_KNOWS_TEXT;
inline constexpr char module_known_needs[] = VADIDO_MODULE_KNOWN_NEEDS;
