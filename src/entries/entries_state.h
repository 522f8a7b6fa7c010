// The state of the entry processing: the output file being written, the
// NameList and the listing's totals.  All zero at program start and after
// reset_module_state.
#pragma once

#include "base/switches.h"
#include "decode/decode.h"

#include <cstdint>

struct OutFile;

inline constexpr unsigned output_name_size = 512; // up to 511 characters
// A file specification holds at most 511 characters (the command line
// refuses longer ones).
inline constexpr unsigned name_spec_size = 512;

struct EntriesState {
    OutFile* output_file;               // the file being written, or nullptr: opened and closed
                                        // by extract, written by the OutputSink, closed by the
                                        // exit routine after a fatal ending
    char output_name[output_name_size]; // its name, empty when none: set and emptied by
                                        // extract, read by the exit routine, which deletes a
                                        // half-written file
    // The NameList: the file specifications, each a copy owned by the list;
    // filled by add_name_spec (from the driver), read by entry_selected.  A
    // fixed table rather than the heap: the command line takes at most 64.
    char name_list[max_file_args][name_spec_size];
    int name_count;                     // how many of name_list are used
    bool name_matched[max_file_args];   // a specification selected an entry: set by
                                        // entry_selected, read by report_unmatched_patterns
    bool kept_by_rule;                  // the entry in hand was left at an existing path by
                                        // switch N, U or F: set by the output rules (cleared
                                        // for every entry), read by the installer's tally
    bool absent_by_rule;                // switch F passed over the entry in hand, its path
                                        // being absent: set and read as kept_by_rule
    bool making_refused;                // the user answered No to making a folder of the entry
                                        // in hand: set by the output rules (cleared for every
                                        // entry), read when the entry's folder is checked
    bool entry_folder_made;             // the last make_path_dirs made a directory entry's own
                                        // folder: set by the output rules, read by extract
    bool path_absent;                   // nothing stood at the entry's path when the output
                                        // rules looked: set by them, read by extract
    char known_folders[output_name_size]; // the folders of the last path whose folders
    uint32_t known_length;              // make_path_dirs found or made, and how many of its
                                        // characters name them (0: none): set and read there
    int64_t total_original_size;        // sum of the listed entries' original sizes, and
    int64_t total_compressed_size;      // of their compressed sizes: added by list_entry,
                                        // read by the totals line
    WorkBuffer kept_work_buffer;        // the decoder's work buffer before the test of a group
                                        // member that is decoded again: kept and put back by
                                        // keep_work_buffer and restore_work_buffer
    bool (*keep_lzma2)();               // the same for the LZMA2 decoder's stream (decode.h):
    void (*restore_lzma2)();            //   set by vadido-unpack, whose test before replacing
                                        //   a file is the one decoding done twice; nullptr in
                                        //   the module, which never decodes an entry twice
};

extern EntriesState entries_state;
