// Fuzz target: one entry's data decoded from an arbitrary stream, stored or
// compressed, plain or garbled, with arbitrary sizes, and checked against
// the plain decoder of the tests (tests/test_decode_model.h): wherever that
// one finishes, the module gives the same bytes and leaves the stream, the
// count of compressed bytes and the password position where it does;
// wherever it stops, the module ends the run as damaged.
//
// Input layout: original size (4 bytes, kept below original_size_limit so
// that thousands of inputs run each second), compressed size (4 bytes, bit 31
// cleared, as the header reader takes none larger), a mode byte (bit 0: garbled, bit 1: stored), the garble modifier,
// a password length (0 to 3) and that many password characters; the rest is
// the entry's data.
#include "tests/fuzz/fuzz_entry.h"
#include "tests/test_decode_model.h"

#include "api/module_api.h"
#include "common/format/archive_format.h"

#include <cstring>
#include <memory>

namespace {

using decode_model::ModelDecoder;
using decode_model::ModelWindow;
using decode_model::Outcome;

// Up to a few turns of the work buffer (26,624 bytes).
const uint32_t original_size_limit = 1u << 15;

uint32_t take_dword(const uint8_t* bytes)
{
    return bytes[0] | (bytes[1] << 8) | (bytes[2] << 16) | (static_cast<uint32_t>(bytes[3]) << 24);
}

// What the module left behind after one entry.
struct ModuleResult {
    ModuleDecodeOutcome outcome;  // how the run ended, where it left the stream
    std::vector<uint8_t> output;  // the bytes written
};

// The plain decoder's view of the same entry; the stored copy is the
// model's window read for compressed_size bytes, which must all be there.
Outcome run_model(ModelDecoder& model, const ModelWindow& window, bool stored, int32_t original_size,
                  std::vector<uint8_t>& out)
{
    if (!stored)
        return model.expand(window, original_size, out);
    model.in = window;
    if (window.remaining > static_cast<int64_t>(window.file.size()))
        return Outcome::bad;
    while (model.in.remaining > 0)
        out.push_back(model.in.fetch());
    return Outcome::ok;
}

const char* mismatch(const ModuleResult& module, const ModelDecoder& model, Outcome outcome,
                     const std::vector<uint8_t>& expected, bool garbled)
{
    if (outcome != Outcome::ok)
        return module.outcome.ended && module.outcome.exit_code == 1
                   ? nullptr
                   : "the plain decoder stops, the module does not end as damaged";
    if (module.outcome.ended)
        return "the plain decoder finishes, the module ends the run";
    if (module.output != expected)
        return "the bytes differ from the plain decoder's";
    if (static_cast<int64_t>(module.outcome.compressed_left) != model.in.remaining)
        return "the count of compressed bytes left differs";
    if (module.outcome.stream_offset != static_cast<int64_t>(model.in.next))
        return "the stream stands elsewhere";
    if (garbled && module.outcome.password_position != model.in.password_position)
        return "the password position differs";
    return nullptr;
}

} // namespace

FUZZ_ENTRY(decode)
{
    const size_t fixed = 11;
    if (size < fixed)
        return 0;
    static char password[4];
    unsigned password_length = data[10] % 4;
    if (size < fixed + password_length)
        return 0;
    fuzz::fresh_module();
    memcpy(password, data + fixed, password_length);
    password[password_length] = '\0';
    ModuleDecodeRequest request;
    request.original_size = take_dword(data) % original_size_limit;
    request.compressed_size = take_dword(data + 4) & max_entry_size;
    request.garbled = (data[8] & 1) != 0 && password_length > 0;
    request.garble_modifier = data[9];
    bool garbled = request.garbled;
    uint8_t modifier = request.garble_modifier;
    bool stored = (data[8] & 2) != 0;
    request.method = stored ? 0 : 1;
    request.password = password;
    size_t header = fixed + password_length;
    const uint8_t* entry_data = data + header;
    size_t entry_size = size - header;

    // The module, writing to a file in memory.
    ModelWindow window;
    window.file.assign(entry_data, entry_data + entry_size);
    window.remaining = static_cast<int32_t>(request.compressed_size);
    int32_t original_size = static_cast<int32_t>(request.original_size);
    request.input = fuzz::memory_file(entry_data, entry_size);
    request.output = fuzz::empty_output_file();
    request.output_root = fuzz::output_root();
    ModuleResult module;
    if (!module_decode_entry(request, &module.outcome))
        return fuzz::finding("decode", "the output file cannot be made");
    module.output = fuzz::output_file_bytes();

    // The plain decoder; an empty password garbles with one zero byte.
    if (garbled)
        window.password = password[0] != '\0' ? std::string(password) : std::string(1, '\0');
    window.modifier = modifier;
    static std::unique_ptr<ModelDecoder> model;
    if (!model)
        model = std::make_unique<ModelDecoder>();
    *model = ModelDecoder{};
    std::vector<uint8_t> expected;
    Outcome outcome = run_model(*model, window, stored, original_size, expected);
    const char* wrong = mismatch(module, *model, outcome, expected, garbled);
    return wrong != nullptr ? fuzz::finding("decode", wrong) : 0;
}
