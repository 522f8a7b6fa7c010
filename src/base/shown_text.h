// Texts from the archive, the command line, the environment or the file
// system, made safe to print: every byte below 0x20, the byte 0x7F and
// every byte of a C1 control (0x80 to 0x9F alone, or UTF-8-encoded as C2 80
// to C2 9F) is shown as '?', so that no such text can send control
// sequences to the user's terminal (in 8-bit mode a terminal takes 0x9B as
// the start of one).  Well-formed UTF-8 and the other bytes with bit 7 set
// are shown as they are.  Every shown text goes through mask_text; only
// comments and the license keep tab, line feed and carriage return
// (display/comment.cpp and control/license.cpp, with high_piece).
#pragma once

#include <cstdio>

// Writes the masked form of `text` into `out` (`room` bytes, a NUL
// included), as many whole pieces as fit; returns the bytes of `text`
// taken, which are as many as were written.
unsigned mask_text(const char* text, char* out, unsigned room);

// Returns a masked copy of `text` (cut at 511 characters) in one of a few
// rotating buffers, so that up to four such texts can go into one message.
const char* shown(const char* text);

// Writes the masked form of the whole of `text`, however long, to `stream`.
void print_shown(FILE* stream, const char* text);

// For a byte with bit 7 set at `text`: the length of the piece it starts
// (a well-formed UTF-8 sequence, else the byte alone) and whether that
// piece is a C1 control, each byte of which is shown as '?'.
unsigned high_piece(const unsigned char* text, bool* control);
