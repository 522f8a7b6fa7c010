// Passing over an entry that the run does not extract or test, and the
// decoding by method that extraction, testing, passing over and links share.
//
// An entry that a later member of its group depends on (archive/group_block.h)
// is decoded into nothing when it is passed over, for whatever reason (not
// selected, skipped by the output rules, refused, not openable), so that
// the work buffer holds what the later members refer back to; every other
// entry is skipped by its compressed size.  Listings never decode.
#pragma once

#include "decode/decode.h"

// Moves the stream past the entry in hand's data, decoding it when a later
// member of its group depends on it (not in a listing, and not a garbled
// entry the run has no password for: the members of a group are garbled
// alike, and so every one of them is passed over).
void pass_over_entry();

// Decodes the entry in hand's data through `hooks` by its method.
void decode_by_method(const DecoderHooks& hooks);

// Keep the work buffer as it is, and put it back, around a decoding of the
// entry in hand that is to be done again (the test of an entry before the
// file it replaces is opened), so that the second decoding starts from the
// same buffer as the first.
void keep_work_buffer();
void restore_work_buffer();
