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

#include <cstddef>
#include <cstdint>

// The bounds of the block of the run's records, from the link.
extern "C" char vadido_run_state_start[];
extern "C" char vadido_run_state_end[];

// Clears the block a word at a time.  The address sanitizers do not check
// it: a compiler may split a record of the block into pieces that it pads
// with zones the sanitizer guards, and the volatile stores keep the loop
// from becoming a call that it would check.  The pointer is passed through
// an empty statement, so that the compiler cannot trace it to any one
// record and assumes nothing of their values across the clearing.
__attribute__((no_sanitize("address"))) static void clear_run_state()
{
    char* start = vadido_run_state_start;
    asm volatile("" : "+r"(start));
    const char* end = start + (vadido_run_state_end - vadido_run_state_start);
    volatile char* byte = start;
    for (; byte < end && reinterpret_cast<uintptr_t>(byte) % sizeof(uint64_t) != 0; byte++)
        *byte = 0;
    volatile uint64_t* word = reinterpret_cast<volatile uint64_t*>(byte);
    for (; end - reinterpret_cast<volatile char*>(word) >= static_cast<ptrdiff_t>(sizeof *word); word++)
        *word = 0;
    for (byte = reinterpret_cast<volatile char*>(word); byte < end; byte++)
        *byte = 0;
    asm volatile("" ::: "memory");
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
