// The record of the entry processing.
#include "entries/entries_state.h"

EntriesState entries_state;
