// The percentage indicator, the external display program and the comments.
#pragma once

#include <cstdint>

// The state of the display: zero at program start and after
// reset_module_state.
struct DisplayState {
    int32_t progress_total; // bytes the entry in hand will produce (its original size): set
                            // by extract and test (and the driver for the display program's
                            // start call), read by show_progress as the whole of the percentage
};

extern DisplayState display_state;

// Reports `done` bytes of the entry in hand: the percentage indicator, or a
// call of the display program with switch D.
void show_progress(int32_t done);

// Writes a comment with control characters other than tab, line feed and
// carriage return shown as '?'.
void print_comment_filtered(const char* text);

