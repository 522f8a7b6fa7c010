// Reading the archive: the small readers that end the run when the file ends
// early, finding the archive behind the executable image, and reading and
// checking one header frame at a time.
#pragma once

#include "archive/entry_header.h"

#include <cstdint>

// The next byte, word (low byte first) or double word (low word first);
// the end of the file ends the run with "Can't read file!  Damaged file?".
uint8_t read_byte();
uint16_t read_word();
uint32_t read_dword();

// Places the stream at the end of the executable image and sets the scan
// bound (see locate.cpp).
void skip_exe_image();

// Finds the main header and leaves the stream at its signature; when none
// is accepted below the scan bound, the stream is left where the scan ended.
void find_archive();

// Reads a candidate basic header of `size` bytes and its CRC (into the
// reader's header buffer); true when the CRC matches.
bool read_checked_basic_header(unsigned size);

// Reads and checks one header frame into the EntryHeader; returns 0 at the
// end-of-archive marker, else 1.  `is_main` is true for the main header.
int read_header(bool is_main);

// Moves the stream forward past the current entry's data.
void skip_entry_data();

// Ends the run when the stream stands before the end of the current entry's
// data as its header gives it ("Bad archive header", or "Can't read file!
// Damaged file?" when the file ends before it); called once the entry's
// data has been read or passed over.
void check_entry_data_end();

// The header reader's state.  All zero at program start and after
// reset_module_state.
struct ArchiveReader {
    uint8_t header_buffer[max_basic_header_size]; // the basic header last read or tested by the
                                                  // scan; filled and read by the header reader
    unsigned header_cursor;    // read position in header_buffer of its word readers
    int64_t scan_bound;        // where the scan for the main header stops; set by
                               // skip_exe_image, read by find_archive
    bool secured;              // the main header flags a security envelope; set by
                               // read_header, kept for a check of the archive's
                               // integrity, which nothing makes yet
    int64_t entry_data_end;    // offset where the entry last read says its data ends; set by
                               // read_header, read by check_entry_data_end
    unsigned block_size;       // the whole data size of the extended header being taken; set
                               // by the header reader, read by a block's reader that keeps
                               // only the block's place
};

extern ArchiveReader archive_reader;
