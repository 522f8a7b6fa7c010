// Shared fixture of the decoder suites: one entry's data written to a file,
// opened as the archive stream behind some bytes that stand for its header,
// and run through the real expansion or stored copy in this process.  The
// result holds what reached the output file, what was printed, where the
// stream and the counts were left, and (with a logging display program)
// what every progress call saw.
#pragma once

#include "archive/crc_accumulator.h"
#include "archive/entry_header.h"
#include "base/run_state.h"
#include "base/switches.h"
#include "control/entry_point.h"
#include "decode/decode.h"
#include "decode/decoder_state.h"
#include "entries/decoder_hooks.h"
#include "display/progress.h"
#include "entries/output_sink.h"
#include "pack/writer/archive_writer.h"
#include "pack/writer/block_writer.h"
#include "platform/archive_stream.h"
#include "platform/platform.h"
#include "tests/support/sfx.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fcntl.h>
#include <optional>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

// Entries are written with designated initializers naming only what a
// case sets.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace decode_test {

using writer::BlockSpec;
using writer::Symbol;

// One entry to decode.
struct Entry {
    std::vector<uint8_t> data;              // the entry's data as stored (garbled when asked)
    int32_t original_size = 0;
    std::optional<int32_t> compressed_size; // default: the size of `data`
    bool stored = false;                    // method 0: the stored copy
    std::string password;                   // non-empty: the entry is garbled with it
    uint8_t modifier = 0;                   // garble_modifier
    std::vector<uint8_t> before{0x60, 0xEA, 1, 2, 3}; // file bytes read before the data
    std::vector<uint8_t> after{0x60, 0xEA};            // file bytes behind the data
    bool log_progress = false;              // switch D with a display program that logs
};

// What one decoding left behind.
struct Result {
    int exit_code = -1;            // the code of a fatal ending, -1 when it returned
    std::vector<uint8_t> output;   // the bytes written to the output file
    std::string printed;           // standard output
    int64_t stream_offset = 0;     // the stream's position, counted from the data's start
    int32_t compressed_size = 0;   // entry_header.compressed_size afterwards
    unsigned password_position = 0;
    // With log_progress: per call of show_progress, "done remaining written"
    // (written: bytes in the output file at that moment).
    std::vector<std::string> progress;

    std::string text() const { return std::string(output.begin(), output.end()); }
};

// The module as at program start, with CRC table, no progress indicator
// and no waits.
inline void fresh_module()
{
    reset_module_state();
    build_crc_table();
    platform_skip_sleeps(true);
}

inline std::vector<uint8_t> read_bytes(const std::string& path)
{
    std::string text = sfx::read_file(path);
    return {text.begin(), text.end()};
}

inline int run_decoder(void* stored)
{
    DecoderHooks hooks = entry_decoder_hooks();
    if (stored != nullptr)
        copy_stored(hooks);
    else
        expand_entry(hooks);
    return -1;
}

// Decodes the entry with the module in its current state (call
// fresh_module() first for a fresh run).
inline Result decode(const Entry& entry)
{
    static sfx::TempDir dir;
    const std::string data_path = dir / "entry";
    const std::string out_path = dir / "out";
    const std::string log_path = dir / "progress";
    std::string file(entry.before.begin(), entry.before.end());
    file.append(entry.data.begin(), entry.data.end());
    file.append(entry.after.begin(), entry.after.end());
    sfx::write_file(data_path, file);
    unlink(log_path.c_str());
    unlink(out_path.c_str()); // a new file, written in place (a replaced one would show only when whole)

    EXPECT_TRUE(stream_open(data_path.c_str()));
    std::vector<uint8_t> header(entry.before.size());
    stream_read_block(header.data(), header.size());

    entry_header.method = entry.stored ? 0 : 1;
    entry_header.file_type = file_type_binary;
    entry_header.host_os = host_native;
    strcpy(entry_header.stored_path, "ENTRY");
    entry_header.entry_name = entry_header.stored_path;
    entry_header.compressed_size = entry.compressed_size.value_or(static_cast<int32_t>(entry.data.size()));
    entry_header.original_size = entry.original_size;
    entry_header.garbled = !entry.password.empty();
    entry_header.garble_modifier = entry.modifier;
    switches.password = entry.password.c_str();
    switches.flag[switch_index('I')] = true;
    switches.flag[switch_index('D')] = entry.log_progress;
    decoder.password_position = 0;
    display_state.progress_total = entry.original_size;
    run_state.banner_shown = true;
    crc32 = crc_start_value;
    entries_state.output_file = platform_create_file(out_path.c_str());
    EXPECT_NE(entries_state.output_file, nullptr);

    char old_dir[4096];
    EXPECT_NE(getcwd(old_dir, sizeof old_dir), nullptr);
    if (entry.log_progress) {
        const std::string program = dir / "ZEB$DISP.EXE";
        sfx::write_file(program, "#!/bin/sh\necho \"$4 $5 $(stat -c %s '" + out_path + "')\" >> '" +
                                     log_path + "'\n");
        chmod(program.c_str(), 0755);
        EXPECT_EQ(chdir(dir.path().c_str()), 0);
    }

    Result result;
    fflush(stdout);
    int saved_stdout = dup(1);
    const std::string printed_path = dir / "printed";
    int printed = open(printed_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    dup2(printed, 1);
    close(printed);
    result.exit_code = platform_run_in_process(run_decoder, entry.stored ? &result : nullptr);
    fflush(stdout);
    dup2(saved_stdout, 1);
    close(saved_stdout);
    EXPECT_EQ(chdir(old_dir), 0);

    if (entries_state.output_file != nullptr)
        platform_close_file(entries_state.output_file);
    entries_state.output_file = nullptr;
    result.output = read_bytes(out_path);
    result.printed = sfx::read_file(printed_path);
    result.stream_offset = stream_tell() - static_cast<int64_t>(entry.before.size());
    result.compressed_size = entry_header.compressed_size;
    result.password_position = decoder.password_position;
    if (entry.log_progress) {
        std::istringstream log(sfx::read_file(log_path));
        for (std::string line; std::getline(log, line);)
            result.progress.push_back(line);
    }
    stream_close();
    switches.password = "";
    return result;
}

// The compressed data of a list of blocks.
inline std::vector<uint8_t> blocks(std::vector<BlockSpec> specs)
{
    return writer::write_blocks(specs);
}

// One block of these symbols with codes chosen for them.
inline std::vector<uint8_t> one_block(std::vector<Symbol> symbols)
{
    return blocks({BlockSpec{.symbols = std::move(symbols)}});
}

// Symbols that spell `text` as literals.
inline std::vector<Symbol> literals(const std::string& text)
{
    std::vector<Symbol> symbols;
    for (char c : text)
        symbols.push_back(Symbol::literal(static_cast<uint8_t>(c)));
    return symbols;
}

inline std::vector<Symbol> operator+(std::vector<Symbol> a, const std::vector<Symbol>& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// The bytes a list of symbols stands for, copied byte by byte from a window
// that starts as `window` (zeros in a fresh run).
inline std::vector<uint8_t> expected_bytes(const std::vector<Symbol>& symbols, std::vector<uint8_t> window = {})
{
    window.resize(work_buffer_size, 0);
    std::vector<uint8_t> out;
    size_t r = 0;
    for (const Symbol& s : symbols) {
        if (!s.is_match()) {
            out.push_back(window[r] = static_cast<uint8_t>(s.code));
            r = (r + 1) % work_buffer_size;
            continue;
        }
        size_t source = (r + work_buffer_size - s.position - 1) % work_buffer_size;
        for (unsigned i = 0; i < s.length(); i++) {
            out.push_back(window[r] = window[source]);
            r = (r + 1) % work_buffer_size;
            source = (source + 1) % work_buffer_size;
        }
    }
    return out;
}

// Decodes compressed data in a fresh run.
inline Result expand_fresh(const std::vector<uint8_t>& data, int32_t original_size)
{
    fresh_module();
    return decode({.data = data, .original_size = original_size});
}

// The message of a "Bad file data" ending, as printed.
inline const char bad_data_text[] = "\nBad file data\n";

} // namespace decode_test
