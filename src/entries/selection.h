// Choosing entries by file specification.
#pragma once

// Adds a specification (already prepared by the driver) unless it is in
// the list already.
void add_name_spec(const char* specification);

// The 1-based number of the list entry equal to `text`, or 0.
int find_name_spec(const char* text);

// The 1-based number of the first specification that selects the current
// entry, or 0.  Path patterns (the GNU-style form) that select it are
// marked as matched, every one of them.
int entry_selected();

// After the last entry: reports every path pattern (the GNU-style form's)
// and, for an installer, every classic specification that selected none
// ("PROGRAM: SPEC: no entry matches", with how a target is given when an
// extraction has none and SPEC names a folder or could) and counts it as an
// error.
void report_unmatched_patterns();

// 1 when `name` matches the wildcard `pattern`, else 0.
int wildcard_match(const char* name, const char* pattern);

// Characters up to and including the last '/' or ':' of `text`.
int dir_prefix_length(const char* text);

