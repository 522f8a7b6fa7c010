// The decoder's shared buffer and the reset of every decoder record.
#include "decode/decode.h"

#include "decode/bit_input.h"
#include "decode/huffman.h"

#include <cstring>

WorkBuffer work_buffer = {};

void reset_decoder()
{
    memset(work_buffer, 0, sizeof work_buffer);
    reset_bit_input();
    reset_huffman_tables();
}
