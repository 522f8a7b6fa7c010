// liblzma's raw LZMA2 encoder and decoder beside the module's decoder.
#include "tests/lzma2_oracle.h"

#include "decode/lzma2.h"

#include <algorithm>
#include <cstring>
#include <sstream>

namespace lzma2_oracle {

namespace {

// Puts one raw LZMA2 stream through liblzma and through the module's decoder and reduces each run
// to a Decoded record, which compare then sets side by side. The liblzma side drives a local
// lzma_stream through run. The module's side calls lzma2_decode with two hooks that find their
// input position, read size, counter and output target in file-level variables. Those variables
// and the single module_dictionary allow only one module decode at a time, and module_start and
// module_input must both come before module_call.
const char* name_of(lzma_ret ret)
{
    switch (ret) {
    case LZMA_OK: return "LZMA_OK";
    case LZMA_STREAM_END: return "LZMA_STREAM_END";
    case LZMA_MEM_ERROR: return "LZMA_MEM_ERROR";
    case LZMA_OPTIONS_ERROR: return "LZMA_OPTIONS_ERROR";
    case LZMA_DATA_ERROR: return "LZMA_DATA_ERROR";
    case LZMA_BUF_ERROR: return "LZMA_BUF_ERROR";
    case LZMA_PROG_ERROR: return "LZMA_PROG_ERROR";
    default: return "another lzma_ret";
    }
}

// Runs `strm` over all of `in` with `action` until it returns something
// other than LZMA_OK or stops making progress; appends to `out`.
lzma_ret run(lzma_stream& strm, const uint8_t* in, size_t size, lzma_action action, Bytes& out)
{
    strm.next_in = in;
    strm.avail_in = size;
    uint8_t buffer[1 << 16];
    int idle_calls = 0; // calls in a row that moved nothing
    for (;;) {
        strm.next_out = buffer;
        strm.avail_out = sizeof buffer;
        size_t in_before = strm.avail_in;
        lzma_ret ret = lzma_code(&strm, action);
        size_t made = sizeof buffer - strm.avail_out;
        out.insert(out.end(), buffer, buffer + made);
        // Output is appended before this test, so bytes made ahead of an error still reach the
        // caller. LZMA_STREAM_END also leaves here and marks a completed flush or finish.
        if (ret != LZMA_OK)
            return ret;
        // LZMA_RUN has no end code of its own when encoding, so this stops once the input is used
        // up and a call yields nothing more.
        if (made == 0 && strm.avail_in == 0 && action == LZMA_RUN)
            return ret;
        // Any movement of input or output resets the count; the third idle call in a row ends the
        // loop, so a coder that is stuck cannot hang the test.
        idle_calls = made == 0 && strm.avail_in == in_before ? idle_calls + 1 : 0;
        if (idle_calls > 2)
            return LZMA_BUF_ERROR;
    }
}

// The module's reads come from here.
const uint8_t* read_next = nullptr;
size_t read_left = 0;
size_t read_step_size = SIZE_MAX;
size_t read_count = 0;
Bytes* output_to = nullptr;
Bytes module_dictionary;

size_t module_read(uint8_t* buffer, size_t count)
{
    // A return of 0 tells the decoder that the input has ended. With 10 bytes left, a step of 7
    // and a request for 100, the reads give 7, then 3, then 0.
    size_t n = std::min({count, read_left, read_step_size});
    if (n == 0)
        return 0;
    memcpy(buffer, read_next, n);
    read_next += n;
    read_left -= n;
    read_count += n;
    return n;
}

void module_output(const uint8_t* data, size_t count)
{
    output_to->insert(output_to->end(), data, data + count);
}

const char* name_of(Lzma2Status status)
{
    switch (status) {
    case Lzma2Status::stream_end: return "stream_end";
    case Lzma2Status::input_end: return "input_end";
    case Lzma2Status::output_limit: return "output_limit";
    case Lzma2Status::truncated: return "truncated";
    case Lzma2Status::corrupt: return "corrupt";
    }
    return "?";
}

} // namespace

lzma_options_lzma options_of(const Settings& settings)
{
    lzma_options_lzma options;
    // The preset must come first: it fills in the whole structure and would overwrite any field
    // set before it.
    lzma_lzma_preset(&options, settings.preset);
    if (settings.dictionary_size != 0)
        options.dict_size = settings.dictionary_size;
    // Zero is a real value for lc, lp and pb, so only a negative number leaves the preset's value
    // in place.
    if (settings.lc >= 0)
        options.lc = static_cast<uint32_t>(settings.lc);
    if (settings.lp >= 0)
        options.lp = static_cast<uint32_t>(settings.lp);
    if (settings.pb >= 0)
        options.pb = static_cast<uint32_t>(settings.pb);
    if (settings.mode != 0)
        options.mode = settings.mode;
    return options;
}

Bytes encode(const Bytes& data, const lzma_options_lzma& options, const std::vector<size_t>& flush_after, bool finish,
             std::vector<Bytes>* pieces)
{
    lzma_options_lzma copy = options;
    lzma_filter filters[] = {{LZMA_FILTER_LZMA2, &copy}, {LZMA_VLI_UNKNOWN, nullptr}};
    lzma_stream strm = LZMA_STREAM_INIT;
    // A finished stream holds at least its end marker, so with `finish` an empty result can only
    // mean failure.
    if (lzma_raw_encoder(&strm, filters) != LZMA_OK)
        return {};
    Bytes out;
    size_t done = 0;
    std::vector<size_t> ends = flush_after;
    for (size_t end : ends) {
        size_t before = out.size();
        // The ends must ascend and stay within the data, because `end - done` is unsigned. Ends of
        // 1000, 1001 and 4000 feed 1000, 1 and 2999 bytes.
        run(strm, data.data() + done, end - done, LZMA_RUN, out);
        // The flush gets no input of its own, since the call before took it all; LZMA_STREAM_END
        // here means flushed, and the encoder can go on.
        lzma_ret ret = run(strm, nullptr, 0, LZMA_SYNC_FLUSH, out);
        if (ret != LZMA_STREAM_END) {
            lzma_end(&strm);
            return {};
        }
        // `before` is where this piece starts in `out`, so the pieces joined together give the
        // whole stream.
        if (pieces != nullptr)
            pieces->emplace_back(out.begin() + static_cast<ptrdiff_t>(before), out.end());
        done = end;
    }
    size_t before = out.size();
    run(strm, data.data() + done, data.size() - done, LZMA_RUN, out);
    lzma_ret ret = run(strm, nullptr, 0, finish ? LZMA_FINISH : LZMA_SYNC_FLUSH, out);
    // Freed before the result is judged, so that both ways out release the encoder.
    lzma_end(&strm);
    if (ret != LZMA_STREAM_END)
        return {};
    if (pieces != nullptr)
        pieces->emplace_back(out.begin() + static_cast<ptrdiff_t>(before), out.end());
    return out;
}

Decoded liblzma_decode(const Bytes& stream, uint32_t dictionary_size)
{
    lzma_options_lzma options;
    // The preset only gives the fields defined values; the raw LZMA2 decoder needs the dictionary
    // size from here and takes lc, lp and pb from the stream.
    lzma_lzma_preset(&options, 0);
    options.dict_size = dictionary_size;
    lzma_filter filters[] = {{LZMA_FILTER_LZMA2, &options}, {LZMA_VLI_UNKNOWN, nullptr}};
    lzma_stream strm = LZMA_STREAM_INIT;
    Decoded result;
    lzma_ret ret = lzma_raw_decoder(&strm, filters);
    if (ret == LZMA_OK)
        ret = run(strm, stream.data(), stream.size(), LZMA_FINISH, result.output);
    result.accepted = ret == LZMA_STREAM_END;
    // Bytes behind the end marker stay in avail_in and so do not count as consumed.
    result.consumed = stream.size() - strm.avail_in;
    result.verdict = name_of(ret);
    lzma_end(&strm);
    return result;
}

void module_start(uint32_t dictionary_size, uint32_t extra)
{
    // Refilling with 0xA5 wipes what an earlier decode left, and output drawn from bytes not yet
    // written shows up as that pattern instead of as zeros.
    module_dictionary.assign(lzma2_dictionary_room(dictionary_size) + extra, 0xA5);
    lzma2_start(module_dictionary.data(), static_cast<uint32_t>(module_dictionary.size()));
}

namespace {

// One call of the decoder on the input set up before.
Decoded module_call(uint64_t output_limit)
{
    Decoded result;
    // Only the count restarts with each call; the read position stays, so a further call goes on
    // in the same stream.
    read_count = 0;
    output_to = &result.output;
    Lzma2Hooks hooks{module_read, module_output};
    Lzma2Status status = lzma2_decode(hooks, output_limit);
    // Running out of input between chunks and reaching the output limit both pass here;
    // module_decode applies a stricter rule to whole streams.
    result.accepted = status != Lzma2Status::truncated && status != Lzma2Status::corrupt;
    result.consumed = read_count;
    result.verdict = name_of(status);
    output_to = nullptr;
    return result;
}

void module_input(const Bytes& stream, size_t read_step)
{
    // Only a pointer is kept, so `stream` must outlive the calls that read it. Anything unread
    // from the input before is dropped.
    read_next = stream.data();
    read_left = stream.size();
    read_step_size = read_step;
}

} // namespace

Decoded module_piece(const Bytes& piece, size_t read_step)
{
    module_input(piece, read_step);
    return module_call(lzma2_no_limit);
}

// The extern declaration in the header gives this constant external linkage; a const at namespace
// scope is otherwise local to its file.
const uint32_t module_dictionary_minimum = lzma2_dictionary_minimum;

Decoded module_decode(const Bytes& stream, uint32_t dictionary_size, size_t read_step, uint64_t output_step)
{
    module_start(dictionary_size);
    module_input(stream, read_step);
    Decoded all;
    for (;;) {
        Decoded call = module_call(output_step == 0 ? lzma2_no_limit : output_step);
        all.output.insert(all.output.end(), call.output.begin(), call.output.end());
        all.consumed += call.consumed;
        all.verdict = call.verdict;
        // The loop and the final test go by the words name_of returns, so a change to those words
        // must be made here too.
        if (call.verdict != "output_limit")
            break;
        // A call that stops at the limit must have handed out exactly that much. With a step of
        // 40, a stop after 39 bytes ends the loop under a verdict of its own, which is then not
        // accepted.
        if (call.output.size() != output_step) {
            all.verdict = "output_limit after " + std::to_string(call.output.size()) + " bytes";
            break;
        }
    }
    // A whole stream must reach its end marker, so "input_end" is a refusal here although
    // module_call accepts it.
    all.accepted = all.verdict == "stream_end";
    return all;
}

std::vector<Decoded> module_calls(const Bytes& stream, uint32_t dictionary_size, const std::vector<uint64_t>& limits,
                                  size_t read_step)
{
    module_start(dictionary_size);
    module_input(stream, read_step);
    std::vector<Decoded> calls;
    for (uint64_t limit : limits)
        calls.push_back(module_call(limit));
    // The result has one entry more than `limits`, and a call is made even when the one before it
    // failed.
    calls.push_back(module_call(lzma2_no_limit));
    return calls;
}

std::string compare(const Decoded& theirs, const Decoded& mine)
{
    std::ostringstream why;
    // Only the shared length is compared, which also keeps std::mismatch from running past the
    // shorter output.
    size_t common = std::min(theirs.output.size(), mine.output.size());
    auto differ = std::mismatch(theirs.output.begin(), theirs.output.begin() + static_cast<ptrdiff_t>(common),
                                mine.output.begin());
    if (differ.first != theirs.output.begin() + static_cast<ptrdiff_t>(common))
        why << "output differs at byte " << (differ.first - theirs.output.begin()) << "; ";
    if (theirs.accepted != mine.accepted)
        why << "liblzma " << (theirs.accepted ? "accepts" : "refuses") << ", the module "
            << (mine.accepted ? "accepts" : "refuses") << "; ";
    // Sizes and read counts must match only when both accept; on a damaged stream the two decoders
    // may stop at different points.
    if (theirs.accepted && mine.accepted) {
        if (theirs.output.size() != mine.output.size())
            why << "output sizes differ; ";
        if (theirs.consumed != mine.consumed)
            why << "bytes read differ; ";
    }
    std::string text = why.str();
    if (!text.empty())
        text += "liblzma: " + theirs.verdict + " after " + std::to_string(theirs.output.size()) + " bytes out, " +
                std::to_string(theirs.consumed) + " in; module: " + mine.verdict + " after " +
                std::to_string(mine.output.size()) + " bytes out, " + std::to_string(mine.consumed) + " in";
    return text;
}

} // namespace lzma2_oracle
