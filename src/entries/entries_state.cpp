// The record of the entry processing.
#include "entries/entries_state.h"

#include "common/per_run.h"


PER_RUN EntriesState entries_state;
