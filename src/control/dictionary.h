// The dictionary of an archive with LZMA2 entries, set aside once before
// anything is decoded, written or asked, and given back at the end of the
// run.
#pragma once

// Sets aside the dictionary the archive's dictionary block names; ends the
// run with "Out of memory for a dictionary of N KiB" when the
// system has not the memory.  Nothing for an archive without the block.
void claim_archive_dictionary();

// Gives the dictionary back, if one was set aside.
void release_archive_dictionary();
