// The oracle of the module's LZMA2 decoder: raw LZMA2 streams made by
// liblzma's encoder, decoded by liblzma's raw decoder and by the module's,
// and the rule that relates the two on any bytes: the same output as far as
// both go, and both accepting (then with the same output and the same
// count of bytes read) or both refusing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <lzma.h>
#include <string>
#include <vector>

namespace lzma2_oracle {

using Bytes = std::vector<uint8_t>;

// What one decoder made of a stream.
struct Decoded {
    Bytes output;          // every byte it handed out
    bool accepted = false; // it read the end marker without finding damage
    size_t consumed = 0;   // bytes it read of the stream
    std::string verdict;   // how it ended, in words
};

// Encoder settings: a preset (with LZMA_PRESET_EXTREME or not), then the
// fields a case overrides (negative or 0: the preset's).
struct Settings {
    uint32_t preset = 6;
    uint32_t dictionary_size = 0;
    int lc = -1;
    int lp = -1;
    int pb = -1;
    lzma_mode mode = static_cast<lzma_mode>(0);
};

// liblzma's options for `settings`.
lzma_options_lzma options_of(const Settings& settings);

// `data` coded as one raw LZMA2 stream with a sync flush after each of
// `flush_after` (ascending byte counts of data); with `finish` the stream
// ends with its end marker.  The pieces between flushes, each ending at a
// chunk boundary, go to `pieces` when given.
Bytes encode(const Bytes& data, const lzma_options_lzma& options, const std::vector<size_t>& flush_after = {},
             bool finish = true, std::vector<Bytes>* pieces = nullptr);

// liblzma's raw LZMA2 decoder with a dictionary of `dictionary_size` bytes,
// given the whole stream at once.
Decoded liblzma_decode(const Bytes& stream, uint32_t dictionary_size);

// The smallest dictionary the module's decoder keeps, whatever a stream names.
extern const uint32_t module_dictionary_minimum;

// The module's decoder on a dictionary of lzma2_dictionary_room(size)
// bytes, the stream read in reads of at most `read_step` bytes, and with an
// `output_step` other than 0 decoded in calls of that output limit until
// one ends otherwise (the output and verdict those of all calls).
Decoded module_decode(const Bytes& stream, uint32_t dictionary_size, size_t read_step = SIZE_MAX,
                      uint64_t output_step = 0);

// The module's decoder on `stream` in one call for each of `limits` (that
// call's output limit), then one without a limit; what each call gave.
std::vector<Decoded> module_calls(const Bytes& stream, uint32_t dictionary_size, const std::vector<uint64_t>& limits,
                                  size_t read_step = SIZE_MAX);

// The module's decoder over several pieces of one stream, the dictionary
// and state kept: module_start, then module_piece for each piece (its
// `accepted` meaning the piece ended between chunks or at the end marker).
// The dictionary is lzma2_dictionary_room(dictionary_size) bytes and
// `extra` more.
void module_start(uint32_t dictionary_size, uint32_t extra = 0);
Decoded module_piece(const Bytes& piece, size_t read_step = SIZE_MAX);

// Empty when `mine` relates to `theirs` as the rule says; else why not.
std::string compare(const Decoded& theirs, const Decoded& mine);

} // namespace lzma2_oracle
