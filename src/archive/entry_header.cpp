// The EntryHeader record.
#include "archive/entry_header.h"

#include "common/per_run.h"


PER_RUN EntryHeader entry_header;
