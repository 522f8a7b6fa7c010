// Turning one entry's data back into its original bytes: the stored copy for
// method 0 and the expansion for every other method.  Both read from the
// archive stream at the entry's data (the entry's fields in entry_header)
// and reach everything above them through the DecoderHooks their caller
// passes in: the blocks they produce, their progress, the password and the
// report of damaged data.
#pragma once

#include "common/format/block_format.h"

#include <cstddef>
#include <cstdint>

// The sliding window of the expansion and the read buffer of the stored
// copy (held in the DecoderState, decoder_state.h).  It holds exactly the
// window, so that the write index wraps where a match's reach ends.
inline constexpr unsigned work_buffer_size = window_size;
using WorkBuffer = uint8_t[work_buffer_size];

// Why decoding cannot go on.
enum class DecodeFailure {
    bad_data,   // the compressed data breaks the format
    unreadable, // the stored copy met the end of the file
};

// What the caller gives the decoder for one entry.
struct DecoderHooks {
    void (*output)(const uint8_t* data, size_t count); // takes each block produced, in order
    void (*progress)(int32_t done);      // bytes of the entry produced so far
    const char* key;                     // the password of a garbled entry; "" for none
    void (*fail)(DecodeFailure failure); // ends the run with the failure's message; never returns
};

// Copies compressed_size bytes of entry data, ungarbled, to hooks.output.
void copy_stored(const DecoderHooks& hooks);

// Decodes the entry's compressed data until original_size bytes are produced.
void expand_entry(const DecoderHooks& hooks);

// Decodes the entry's piece of an LZMA2 stream (method 14) until
// original_size bytes are produced, with the dictionary that
// claim_lzma2_dictionary set aside; damaged data, data that ends early
// (also where the file does) or runs on behind those bytes, and a run
// without a dictionary fail as bad data.
void decode_lzma2_entry(const DecoderHooks& hooks);

// Sets aside the dictionary of `named` bytes (as the archive's dictionary
// block names it; at most lzma2_dictionary_limit) for the run's LZMA2
// entries, in place of one set aside before; false when the system has
// not the memory.
bool claim_lzma2_dictionary(uint32_t named);

// Gives the dictionary back; the run decodes no LZMA2 entry after it.
void release_lzma2_dictionary();

// Keep the LZMA2 decoder's state (the stream under way and its
// dictionary) and put it back, around a decoding of a group's member that
// is to be done again.  keep_lzma2_state is false when the system has not
// the memory for the copy.
bool keep_lzma2_state();
void restore_lzma2_state();

// Reports the failure through the entry's hooks; never returns.
[[noreturn]] void decode_failed(DecodeFailure failure);

// The ungarbling rule: XOR with (garble_modifier + password character),
// `password` "" standing for one zero character.
uint8_t ungarble_byte(uint8_t byte, const char* password);
