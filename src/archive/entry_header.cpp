// The EntryHeader record.
#include "archive/entry_header.h"

EntryHeader entry_header;
