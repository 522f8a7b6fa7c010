// Folders this run made for directory entries with a Unix block.  They are
// made with their owner's read, write and search bits so that their
// contents can be written, and get their own mode and time at the end of
// the run: every file made in a folder changes the folder's time, and a
// folder without write permission could take no files.
#pragma once

#include <cstdint>

// Remembers the folder at the output path `path` that this run made for
// the directory entry in hand, with its Unix block's mode and time.  Where
// the list is full, the folders remembered that do not hold it, which the
// walk has left, get theirs now.
void remember_made_folder(const char* path);

// Gives every remembered folder its mode and time, deepest first, each
// reached again from the extraction folder without following links; then
// lets go of the folders the walk holds open, at the end of the run.
void close_made_folders();
