// Texts from the archive or the file system, made safe to print: every byte
// below 0x20 and the byte 0x7F is shown as '?', so that no archive can send
// control sequences to the user's terminal.
#pragma once

// Returns a masked copy of `text` (cut at 511 characters) in one of a few
// rotating buffers, so that up to four such texts can go into one message.
const char* shown(const char* text);

// The masked form of one character.
char shown_char(char c);
