// The setup command's part of a run: deciding whether the run may end with
// it, the silent test of every entry before anything is written, and
// running it once every entry has been extracted without an error.
#pragma once

#include "base/switches.h"
#include "common/format/run_block.h"
#include "platform/platform.h"

#include <cstdint>

// Words the command line adds behind the stored ones.
inline constexpr unsigned extra_word_limit = 32;

struct SetupCommand {
    bool installing;       // the run extracts with paths from an archive that has one
    bool due;              // the run may end with the setup command: installing, with
                           // no file specifications and no --no-run
    bool no_run;           // the command line said not to run it
    bool keep;             // --keep: the temporary folder stays after the run
    bool temporary_made;   // this run made a temporary folder, still to be removed
    int32_t entries;       // entries in the archive, counted by the test pass (a file
                           // stored as parts once)
    unsigned extra_count;  // words in `extra`
    const char* extra[extra_word_limit]; // words passed behind the stored ones
    char temporary_folder[target_directory_size]; // the folder made, '/' behind it
    FolderIdentity temporary_identity; // which folder that is
    int64_t first_entry;   // the archive's place of the first entry's header
};

extern SetupCommand setup_command;

// Settles `due` once the command mode is known; `specifications` tells
// whether the command line named files.
void settle_setup_command(bool specifications);

// For an extraction of an archive with a setup command: tests every entry
// with standard output silenced, and leaves the stream where it was.  An
// entry that fails ends the run with its name (exit code 1), so that a
// damaged archive extracts nothing.
void test_before_extracting();

// In temporary mode, for an extraction with no target directory that is to
// end with the setup command (or keep its folder): makes the private folder
// in the first place with room for the entries and makes it the target
// directory; a run that finds no place for it ends with the places tried
// (exit code 1).
void enter_temporary_folder();

// Removes the temporary folder unless --keep was given; run at every exit.
void leave_temporary_folder();

// When the run is due to end with the setup command and extracted every
// entry without an error, gives standard output back to the console and
// runs it; the run ends with its status (or 1 when it could not be run).
// Otherwise returns.
void run_setup_command_when_due();
