// Entries of method 14: each entry's data is its piece of an LZMA2 stream,
// the bytes the decoder reads to produce the entry's bytes, so that an
// entry's original_size is the output limit of its call.  An entry outside
// every group, and a group's first entry, start a stream on the dictionary
// set aside once for the run (the size the main header's dictionary block
// names); every later member of the group goes on with the stream where
// the member before it stopped, inside a chunk or not, and the group's last
// member ends with the stream's last chunk.  The data is read from the
// archive stream, ungarbled on the way for a garbled entry, and
// compressed_size is counted down as it is read, as the stored copy does.
// (The chunk in hand is the decoder's record, lzma2_state.h.)
#include "decode/decode.h"

#include "archive/entry_header.h"
#include "archive/group_block.h"
#include "common/per_run.h"
#include "decode/decoder_state.h"
#include "decode/lzma2.h"
#include "decode/lzma2_state.h"
#include "platform/archive_stream.h"
#include "platform/platform.h"

#include <cstring>

PER_RUN Lzma2Entry lzma2_entry;
// The decoder's record as keep_lzma2_state found it.
PER_RUN static Lzma2State kept_lzma2;

// Reads up to `count` bytes of the entry's data; fewer once it is used up.
static size_t read_entry_data(uint8_t* buffer, size_t count)
{
    uint32_t left = entry_header.compressed_size;
    size_t asked = count < left ? count : left;
    if (asked == 0)
        return 0;
    size_t got = stream_read_block(buffer, asked);
    entry_header.compressed_size -= static_cast<uint32_t>(got);
    if (entry_header.garbled)
        ungarble_block(buffer, got, decoder.hooks->key);
    return got;
}

// Hands a block on, with the progress after it.
static void hand_out(const uint8_t* data, size_t count)
{
    decoder.hooks->output(data, count);
    lzma2_entry.produced += static_cast<int64_t>(count);
    decoder.hooks->progress(static_cast<int32_t>(lzma2_entry.produced));
}

static const Lzma2Hooks entry_hooks = {read_entry_data, hand_out};

void decode_lzma2_entry(const DecoderHooks& hooks)
{
    decoder.hooks = &hooks;
    lzma2_entry.produced = 0;
    hooks.progress(0);
    // (Without the dictionary the archive names, the start fails, and so
    // does every decoding.)
    bool goes_on = group_place.member && !group_block.present;
    if (!goes_on && !lzma2_start(lzma2_entry.dictionary, lzma2_entry.dictionary_size))
        decode_failed(DecodeFailure::bad_data);
    // The stream must give exactly the entry's bytes from exactly its data,
    // and at the stream's last entry its last chunk must end with them.
    // Data that ends early (also a file cut short) is bad data, as it is
    // for the classic method.
    Lzma2Status status = lzma2_decode(entry_hooks, entry_header.original_size);
    bool stream_ends = !later_members_depend();
    if (status != Lzma2Status::output_limit || entry_header.compressed_size != 0 ||
        (stream_ends && lzma2.chunk_left != 0))
        decode_failed(DecodeFailure::bad_data);
}

bool keep_lzma2_state()
{
    if (lzma2_entry.dictionary == nullptr)
        return true;
    if (lzma2_entry.kept_dictionary == nullptr)
        lzma2_entry.kept_dictionary = platform_take_memory(lzma2_entry.dictionary_size);
    if (lzma2_entry.kept_dictionary == nullptr)
        return false;
    memcpy(&kept_lzma2, &lzma2, sizeof lzma2);
    memcpy(lzma2_entry.kept_dictionary, lzma2_entry.dictionary, lzma2_entry.dictionary_size);
    lzma2_entry.state_kept = true;
    return true;
}

void restore_lzma2_state()
{
    if (!lzma2_entry.state_kept)
        return;
    memcpy(&lzma2, &kept_lzma2, sizeof lzma2);
    memcpy(lzma2_entry.dictionary, lzma2_entry.kept_dictionary, lzma2_entry.dictionary_size);
    lzma2_entry.state_kept = false;
}

bool claim_lzma2_dictionary(uint32_t named)
{
    uint32_t size = lzma2_dictionary_room(named);
    release_lzma2_dictionary();
    lzma2_entry.dictionary = platform_take_memory(size);
    if (lzma2_entry.dictionary == nullptr)
        return false;
    lzma2_entry.dictionary_size = size;
    return true;
}

void release_lzma2_dictionary()
{
    platform_give_back_memory(lzma2_entry.dictionary, lzma2_entry.dictionary_size);
    platform_give_back_memory(lzma2_entry.kept_dictionary, lzma2_entry.dictionary_size);
    lzma2_entry.dictionary = nullptr;
    lzma2_entry.kept_dictionary = nullptr;
    lzma2_entry.dictionary_size = 0;
    lzma2_entry.state_kept = false;
}
