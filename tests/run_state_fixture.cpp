// A small object for tests/test_run_state.cpp, which must find in it the
// records that stand outside the block of the run's records (the three
// named "stray") and none of the others, so that a check which finds
// nothing cannot pass unnoticed.
#include "common/per_run.h"

PER_RUN int fixture_in_block;                  // in the block
PER_RUN static char fixture_buffer_in_block[64]; // in the block, local to the file
const int fixture_constant = 3;                // read-only: no state
int stray_zero;                                // zero-filled, outside the block
static int stray_with_value = 7;               // with a starting value, outside the block

int fixture_use(int index)
{
    static int stray_counter; // a function's own record, outside the block
    PER_RUN static int counter_in_block;
    fixture_buffer_in_block[index & 63]++;
    return ++stray_counter + ++counter_in_block + fixture_in_block + fixture_constant + stray_zero +
           stray_with_value++ + fixture_buffer_in_block[(index + 1) & 63];
}
