// What the decoder is given for the entry in hand (see decode/decode.h).
#pragma once

#include "decode/decode.h"

// Decoded blocks go to the OutputSink, progress to the indicator (or the
// display program), the key is the password of switch G, and a failure ends
// the run: "Bad file data" (for a garbled entry after a pause of 5 seconds,
// which makes guessing passwords slow) or "Can't read file!  Damaged file?".
DecoderHooks entry_decoder_hooks();
