// The rules an archive with a setup command runs under, whichever command
// line form is used: folders made without asking, no percentage indicator
// in a log, every failure also on standard error, and a setup command that
// runs only when every entry stands at its place, with one line that says
// why when it does not.
#pragma once

#include <cstdint>

// What became of the archive's entries in an installer's run; an entry in
// none of the counts was not extracted for another reason (an answer, no
// password).
struct InstallerTally {
    bool patterns_given;   // the command line named entries: set by apply_installer_rules
    int32_t written;       // entries extracted without an error
    int32_t kept;          // entries left at an existing path by switch N, U or F
    int32_t failed;        // entries whose extraction counted an error
    int32_t absent;        // entries switch F passed over, their paths being absent
    bool program_kept;     // the setup program's entry was among the kept ones
};

extern InstallerTally installer_tally;

// Once the archive's main header and its built-in command line are read:
// for an archive with a setup command, turns the rules on.
void apply_installer_rules();

// Extracts the selected entry in hand and counts what became of it; the
// extraction's result.
int extract_and_tally();

// Whether the setup command of an extraction with paths may run now; when
// it may not, one line says why: on standard error alone where the user
// chose so (--no-run, patterns) or errors were counted (the run ends with
// their count), else as the run's failure (exit code 1).  False without a
// line for a run that is no installation (no setup command, l, t, e).
bool setup_command_may_run();
