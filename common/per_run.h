// PER_RUN: the mark of every module-level record that belongs to one run.
// Such a record starts all zero (the compilers refuse another starting
// value in its section) and is placed in one section of its own, which the
// link gathers into one block (cmake/run_state.ld), so that
// reset_module_state puts the whole run back to its start with one memset
// and no record can be left out of it; tests/test_run_state.cpp fails on a
// writable record of the module outside the block that is not named there
// with the reason it outlives a run.  The section's name begins with
// ".bss." so that the compilers give it no room in the file.  (It lives
// in common/, which every folder of the module may include; the packer and
// vadido-unpack have no use for it.)
#pragma once

// The address sanitizer of clang pads the records of such a section; the
// block must hold them side by side, and the memset may cross the padding.
#if defined(__clang__)
#define PER_RUN __attribute__((section(".bss.vadido_run_state"), no_sanitize("address")))
#else
#define PER_RUN __attribute__((section(".bss.vadido_run_state")))
#endif
