// Extracting and testing one selected entry.
#pragma once

// Each returns 1 when the entry was processed (also when its data failed
// the CRC-32 test) and 0 when it was skipped; either way the archive stream
// is left at the next header.
int extract_entry();
int test_entry();
