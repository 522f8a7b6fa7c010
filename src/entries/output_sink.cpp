// The OutputSink: every block of decoded bytes feeds the CRC-32 as it is
// and, while an entry is being extracted, is written to the output file.
// Text entries from another host get bit 7 of each byte cleared on the way
// out; on this system text is otherwise written unchanged.
#include "entries/output_sink.h"

#include "archive/crc_accumulator.h"
#include "archive/entry_header.h"
#include "base/run_state.h"
#include "common/format/texts.h"
#include "platform/platform.h"


// Bytes of a text block transformed at a time.
static const size_t text_chunk_size = 4096;

static const uint8_t low_seven_bits = 0x7F;

void fail_writing()
{
    tell_system_failure(entry_header.stored_path, cant_write_reason);
    fatal_error("%s", disk_full_message);
}

// Writes bytes to the output file; a short write ends the run (and the exit
// routine deletes the partial file).
static void write_output(const uint8_t* data, size_t count)
{
    if (platform_write_file(entries_state.output_file, data, count) != count)
        fail_writing();
}

// Writes a text block with bit 7 of every byte cleared, a chunk at a time.
static void write_seven_bit_text(const uint8_t* data, size_t count)
{
    uint8_t chunk[text_chunk_size];
    while (count > 0) {
        size_t n = count < text_chunk_size ? count : text_chunk_size;
        for (size_t i = 0; i < n; i++)
            chunk[i] = data[i] & low_seven_bits;
        write_output(chunk, n);
        data += n;
        count -= n;
    }
}

void output_sink(const uint8_t* data, size_t count)
{
    check_break();
    crc_update_block(data, count);
    if (entries_state.output_file == nullptr)
        return;
    if (entry_header.file_type == file_type_text && entry_header.host_os != host_native)
        write_seven_bit_text(data, count);
    else
        write_output(data, count);
}
