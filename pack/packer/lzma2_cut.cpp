// Cutting a group's LZMA2 stream with the module's decoder (see lzma2_cut.h).
#include "pack/packer/lzma2_cut.h"

#include "pack/packer/error.h"
#include "src/decode/lzma2.h"

#include <cstring>
#include <mutex>

namespace packer {

namespace {

// What the decoder's hooks work on: one cut at a time.
struct Cut {
    std::span<const uint8_t> stream;
    size_t read = 0;                   // stream bytes the decoder has read
    std::span<const uint8_t> expected; // the members' bytes
    size_t produced = 0;               // bytes the decoder has handed out
    bool differs = false;              // they were not the expected ones
};

std::mutex cut_turn; // the decoder's record is one for the process
Cut* cut = nullptr;  // the cut under way, while cut_turn is held

size_t read_stream(uint8_t* buffer, size_t count)
{
    size_t n = std::min(count, cut->stream.size() - cut->read);
    memcpy(buffer, cut->stream.data() + cut->read, n);
    cut->read += n;
    return n;
}

void compare_output(const uint8_t* data, size_t count)
{
    if (count > cut->expected.size() - cut->produced ||
        memcmp(data, cut->expected.data() + cut->produced, count) != 0)
        cut->differs = true;
    cut->produced += std::min(count, cut->expected.size() - cut->produced);
}

[[noreturn]] void refuse_stream()
{
    throw PackError("the module's decoder does not read this group's LZMA2 stream as liblzma wrote it");
}

} // namespace

std::vector<size_t> cut_lzma2_stream(std::span<const uint8_t> stream, std::span<const uint8_t> content,
                                     const std::vector<size_t>& sizes, uint32_t dictionary)
{
    std::vector<uint8_t> buffer(lzma2_dictionary_room(dictionary));
    std::lock_guard turn(cut_turn);
    Cut state{stream, 0, content};
    cut = &state;
    const Lzma2Hooks hooks = {read_stream, compare_output};
    std::vector<size_t> ends;
    bool sound = lzma2_start(buffer.data(), static_cast<uint32_t>(buffer.size()));
    for (size_t i = 0; sound && i < sizes.size(); i++) {
        sound = lzma2_decode(hooks, sizes[i]) == Lzma2Status::output_limit && !state.differs;
        ends.push_back(state.read);
    }
    cut = nullptr;
    if (!sound || state.produced != content.size() || state.read != stream.size() || !lzma2_between_chunks())
        refuse_stream();
    return ends;
}

} // namespace packer
