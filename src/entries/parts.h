// What extraction and testing keep from a file's first part for the parts
// behind it: a file stored as parts is selected, judged by the output
// rules and opened on its first part, written by each part in turn into
// the one output file (which stays open between them), and closed, given
// the first part's Unix block and put in place on its last.
#pragma once

#include "archive/unix_block.h"
#include "entries/entries_state.h"

struct PartOutput {
    UnixBlock first_unix_block;         // the first part's Unix block: set when extract opens
                                        // the file, given to it when the last part closes it
    char output_name[output_name_size]; // the file's output path: set with it, read by the
                                        // later parts' messages and by the close
    bool selected;                      // the first part was selected: set and read by
                                        // part_selected
    bool tested;                        // the first part was tested: set by test_entry, read at
                                        // the later parts
};

extern PartOutput part_output;

// Whether the entry in hand is selected, given `selected`, what the
// NameList says of it: a later part is selected when its first part was.
bool part_selected(bool selected);
