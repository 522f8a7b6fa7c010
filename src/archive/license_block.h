// The license blocks of the main header (layout in common/format/license_block.h):
// where each part of the license text stands in the file, so that the text
// is read from there when it is shown, never held whole in memory.
#pragma once

#include "common/format/license_block.h"

#include <cstdint>

struct LicenseBlock {
    bool complete;                        // every part of the text has been taken
    uint8_t part_count;                   // the parts the first block announced; 0 before it
    uint8_t parts_taken;                  // parts taken so far, each the next in order
    uint32_t text_size;                   // bytes of the text in the parts taken
    int64_t part_at[license_part_limit];  // where each part's text starts in the file
    uint16_t part_size[license_part_limit]; // each part's bytes of text
};

extern LicenseBlock license_block;

// Takes the next part, from a block whose CRC has been found right: the
// fields in front of the text are in `data` (`size` bytes read of the
// block, archive_reader.block_size the block's whole size), the stream
// stands behind the block's CRC.  False for a block that is not the next
// part, or that would make the text too long.
bool take_license_block(const uint8_t* data, unsigned size);

// Forgets the parts.
void reset_license_block();

// With the main header read: ends the run as a bad header when the parts
// are not all there, or when the needs block names the license and there
// is none.
void check_license_complete();
