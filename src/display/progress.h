// The percentage indicator, the external display program and the comments.
#pragma once

#include <cstdint>

// Bytes that the entry in hand will produce (its original size).
extern int32_t progress_total;

// Reports `done` bytes of the entry in hand: the percentage indicator, or a
// call of the display program with switch D.
void show_progress(int32_t done);

// Writes a comment with control characters other than tab, line feed and
// carriage return shown as '?'.
void print_comment_filtered(const char* text);

void reset_progress();
