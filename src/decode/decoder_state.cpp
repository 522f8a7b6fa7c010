// The decoder's shared buffer, the hooks of the entry in hand, the one way
// out on a failure, and the reset of every decoder record.
#include "decode/decode.h"

#include "decode/bit_input.h"
#include "decode/huffman.h"

#include <cstring>

WorkBuffer work_buffer = {};
const DecoderHooks* decoder_hooks = nullptr;

void decode_failed(DecodeFailure failure)
{
    decoder_hooks->fail(failure);
    __builtin_trap(); // the report never returns
}

void bad_file_data()
{
    decode_failed(DecodeFailure::bad_data);
}

void reset_decoder()
{
    memset(work_buffer, 0, sizeof work_buffer);
    decoder_hooks = nullptr;
    reset_bit_input();
    reset_huffman_tables();
}
