// Within the platform layer: the output files' part of platform_reset
// (files.cpp).
#pragma once

// Discards the output file when a run left it open (a fatal ending in a
// test or fuzz run whose exit routine was not registered), so that a file
// it replaces stays whole, and closes the folders and the setup program's
// file the run held.
void reset_output_files();

struct stat;

// True when `status` is that of a file platform_disarm_display_program
// was given during this run.
bool display_program_disarmed(const struct stat& status);
