// Putting the module back to its state at program start, so that tests and
// fuzz targets can run it many times in one process.  Every record of a run
// is marked PER_RUN (common/per_run.h) and lies in one block that the link
// gathers (cmake/run_state.ld); it starts all zero, and this clears it as a
// whole, so that a record cannot be left out.  What outlives a run (the
// CRC-32 tables built once at start-up, what belongs to the process, see
// process.cpp) is outside the block, each with its reason, as
// tests/test_run_state.cpp checks.
#include "archive/crc_accumulator.h"
#include "archive/entry_header.h"
#include "base/switches.h"
#include "control/dictionary.h"
#include "control/entry_point.h"
#include "platform/platform.h"

#include <cstring>

// The bounds of the block of the run's records, from the link.
extern "C" char vadido_run_state_start[];
extern "C" char vadido_run_state_end[];

// Clears the block through a pointer the compiler cannot trace to any one
// record, so that it assumes nothing it knew of their values before.
static void clear_run_state()
{
    char* start = vadido_run_state_start;
    asm volatile("" : "+r"(start));
    memset(start, 0, static_cast<size_t>(vadido_run_state_end - vadido_run_state_start));
}

void reset_module_state()
{
    platform_reset();             // first: it closes what the run left open
    release_archive_dictionary(); // gives back the system's memory the run held
    clear_run_state();
    // The few fields that do not start zero.
    switches.password = "";
    entry_header.entry_name = entry_header.stored_path;
    crc32 = crc_start_value;
}
