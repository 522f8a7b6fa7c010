// Shell patterns matched against whole stored paths, byte by byte, with '/'
// between folders.  One matcher serves every tool that chooses entries by
// PATTERN operands and the packer's --exclude.
//
//   *        any bytes, none or many, '/' and a leading '.' included
//   ?        any one byte, '/' included
//   [set]    one byte of the set: single bytes and ranges such as a-z (by
//            byte value); '!' or '^' first negates the set; ']' right after
//            the '[' (or the negation) is a member; a '[' that is never
//            closed stands for itself
//   other    that byte itself; there is no escape character ("[*]" matches
//            a '*')
//
// Plain procedures over NUL-terminated texts with no heap and no recursion;
// a pattern or a path longer than max_path_pattern bytes matches nothing.
#pragma once

#include <cstddef>

// Longest pattern, and longest path, the matcher takes.
inline constexpr size_t max_path_pattern = 1023;

// 1 when `pattern` matches the whole of `path`, else 0.
int path_pattern_match(const char* pattern, const char* path);

// 1 when `pattern` matches one of the folders that `path` lies in: a
// leading part of `path` that ends just before one of its '/'.  So "docs"
// and "d?cs" name everything under docs/.
int path_pattern_names_folder_of(const char* pattern, const char* path);

// 1 when `pattern` selects `path`: matches it whole, or names a folder it
// lies in.
int path_pattern_selects(const char* pattern, const char* path);
