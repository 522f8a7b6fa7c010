// The module's entry points: the program's run, and putting the module back
// to its start state so that tests and fuzz targets can run it many times
// in one process.
#pragma once

// The program's run from its arguments to its exit code.
int program_main(int argument_count, char** arguments);

// Puts the module back to its state at program start: closes what the
// last run left open and clears the run's records (common/per_run.h) as a
// whole.
void reset_module_state();

// Runs at every exit of a run: removes a half-written output file (a file
// it was to replace stays whole), gives the folders the run made their
// final mode and time (also when the run ends early) and gives standard
// output back to the console after quiet mode.  Programs
// that run the module's reading code register it as their exit routine.
void exit_cleanup();
