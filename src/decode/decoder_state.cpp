// The decoder's record, and the one way out on a failure.
#include "decode/decoder_state.h"

#include "common/per_run.h"


PER_RUN DecoderState decoder;

void decode_failed(DecodeFailure failure)
{
    decoder.hooks->fail(failure);
    __builtin_trap(); // the report never returns
}

void bad_file_data()
{
    decode_failed(DecodeFailure::bad_data);
}
