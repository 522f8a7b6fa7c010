// Fuzz target: the same bytes handed to liblzma's raw LZMA2 decoder and to
// the module's; the module must give liblzma's output and read as far when
// liblzma accepts, and refuse when it refuses, with the same bytes as far
// as both went (tests/lzma2_oracle.h).
//
// Input layout: a dictionary byte (the dictionary named is 4 KiB shifted
// left by its low two bits, plus 97 bytes for each step of its high six),
// a read byte (the module reads at most that many bytes at a time; 0: as
// many as it asks for), an output byte (the module decodes in calls that
// each hand out 13 times that many bytes, stopping inside chunks and
// matches; 0: in one call), then the stream.
#include "tests/fuzz/fuzz_entry.h"
#include "tests/lzma2_oracle.h"

#include <string>

namespace {

const unsigned head_bytes = 3;
const uint32_t dictionary_step = 97;
const uint64_t output_step = 13;

} // namespace

FUZZ_ENTRY(lzma2)
{
    if (size < head_bytes)
        return 0;
    uint32_t dictionary_size = (lzma2_oracle::module_dictionary_minimum << (data[0] & 3)) + (data[0] >> 2) * dictionary_step;
    size_t read_step = data[1] == 0 ? SIZE_MAX : data[1];
    uint64_t output_limit = data[2] * output_step;
    lzma2_oracle::Bytes stream(data + head_bytes, data + size);
    std::string why =
        lzma2_oracle::compare(lzma2_oracle::liblzma_decode(stream, dictionary_size),
                              lzma2_oracle::module_decode(stream, dictionary_size, read_step, output_limit));
    return why.empty() ? 0 : fuzz::finding("lzma2", why.c_str());
}
