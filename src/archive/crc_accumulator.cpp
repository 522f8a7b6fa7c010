// The module's running CRC-32 accumulator (see crc_accumulator.h).
#include "archive/crc_accumulator.h"

#include "common/per_run.h"

PER_RUN Crc32 crc32; // set to crc_start_value before every check

void crc_update_block(const uint8_t* data, size_t count)
{
    crc32 = crc_update(crc32, data, count);
}
