// Reading and checking header frames.
//
// A frame is: signature 0x60 0xEA, the basic header's size n (0 ends the
// archive), n bytes of basic header, its CRC-32, then extended headers
// (each a size m > 0, m bytes and a CRC, ended by a size of 0), each
// recognised by its tag: the kinds of archive/extended_blocks.h are read,
// every other block is passed over unread.  The basic header holds
// 28 bytes of fixed fields, the stored path from offset fixed_size on and the
// comment behind it.
//
// Archive data is untrusted: nothing here reads past the bytes of the basic
// header that were read, past header_buffer or past the record's texts.
#include "archive/header_reader.h"

#include "archive/crc_accumulator.h"
#include "archive/entry_header.h"
#include "archive/extended_blocks.h"
#include "archive/group_block.h"
#include "archive/part_block.h"
#include "base/run_state.h"
#include "common/format/texts.h"
#include "common/per_run.h"
#include "platform/archive_stream.h"

#include <cstring>

static const char header_crc_message[] = "Header data error";

PER_RUN ArchiveReader archive_reader;

// ---------------------------------------------------------------------------
// Small readers
// ---------------------------------------------------------------------------

uint8_t read_byte()
{
    int c = stream_read_byte();
    if (c < 0)
        fatal_error("%s", damaged_file_message);
    return static_cast<uint8_t>(c);
}

uint16_t read_word()
{
    uint16_t low = read_byte();
    return static_cast<uint16_t>(low | (read_byte() << 8));
}

uint32_t read_dword()
{
    uint32_t low = read_word();
    return low | (static_cast<uint32_t>(read_word()) << 16);
}

// Reads up to `count` bytes in one block read and feeds those read into the
// CRC; a short read shows when the CRC behind it meets the end of the file.
static unsigned read_header_bytes(uint8_t* buffer, unsigned count)
{
    unsigned got = static_cast<unsigned>(stream_read_block(buffer, count));
    crc_update_block(buffer, got);
    return got;
}

bool read_checked_basic_header(unsigned size)
{
    crc32 = crc_start_value;
    read_header_bytes(archive_reader.header_buffer, size);
    entry_header.header_crc = read_dword();
    return entry_header.header_crc == ~crc32;
}

static uint16_t fetch_word()
{
    uint16_t value = static_cast<uint16_t>(archive_reader.header_buffer[archive_reader.header_cursor] |
                                           (archive_reader.header_buffer[archive_reader.header_cursor + 1] << 8));
    archive_reader.header_cursor += 2;
    return value;
}

static uint32_t fetch_dword()
{
    uint32_t low = fetch_word();
    return low | (static_cast<uint32_t>(fetch_word()) << 16);
}

// ---------------------------------------------------------------------------
// Texts
// ---------------------------------------------------------------------------

static void strip_bit7(char* text)
{
    for (; *text != '\0'; text++)
        *text = static_cast<char>(*text & 0x7F);
}

// Stored paths use '\' as directory separator (or '/' under the slash-path
// flag); on this system the separator is '/'.
static void to_slashes(char* text)
{
    for (; *text != '\0'; text++)
        if (*text == '\\')
            *text = '/';
}

// Copies the NUL-terminated text at header_buffer[start] into `destination`
// (cut to size - 1 characters); a text without a NUL before `end` ends
// there.  Returns the text's length in the buffer, before any cut.
static unsigned copy_header_text(unsigned start, unsigned end, char* destination,
                                 unsigned size)
{
    unsigned length = 0;
    while (start + length < end && archive_reader.header_buffer[start + length] != 0)
        length++;
    unsigned kept = length < size - 1 ? length : size - 1;
    memcpy(destination, archive_reader.header_buffer + start, kept);
    destination[kept] = '\0';
    return length;
}

// ---------------------------------------------------------------------------
// One header frame
// ---------------------------------------------------------------------------

static void take_fixed_fields(unsigned size)
{
    // A header shorter than the fixed fields reads as zeros behind its end,
    // never as bytes of an earlier header.
    if (size < basic_fixed_fields)
        memset(archive_reader.header_buffer + size, 0, basic_fixed_fields - size);
    EntryHeader& h = entry_header;
    h.fixed_size = archive_reader.header_buffer[0];
    h.archiver_version = archive_reader.header_buffer[1];
    h.host_os = archive_reader.header_buffer[3];
    h.flags = archive_reader.header_buffer[4];
    h.method = archive_reader.header_buffer[5];
    h.file_type = archive_reader.header_buffer[6];
    h.garble_modifier = archive_reader.header_buffer[7];
    archive_reader.header_cursor = 8;
    h.date_time = fetch_dword();
    h.compressed_size = fetch_dword();
    h.original_size = fetch_dword();
    h.file_crc = fetch_dword();
    h.name_position = fetch_word();
    h.file_attributes = fetch_word();
    h.garbled = (h.flags & flag_garbled) != 0;
}

static void take_texts(unsigned size)
{
    EntryHeader& h = entry_header;
    h.stored_path[0] = '\0';
    h.entry_comment[0] = '\0';
    h.stored_path_cut = false;
    if (h.fixed_size < size) {
        unsigned path_length =
            copy_header_text(h.fixed_size, size, h.stored_path, stored_path_size);
        h.stored_path_cut = path_length > stored_path_size - 1;
        unsigned comment_start = h.fixed_size + path_length + 1;
        if (comment_start < size)
            copy_header_text(comment_start, size, h.entry_comment, entry_comment_size);
    }
    if (h.host_os != host_native) {
        strip_bit7(h.stored_path);
        strip_bit7(h.entry_comment);
    }
    to_slashes(h.stored_path);
    size_t path_length = strlen(h.stored_path);
    h.entry_name = h.stored_path +
                   (h.name_position <= path_length ? h.name_position : path_length);
}

// Reads the rest of an extended header of `size` bytes, whose tag is in
// the header buffer and in the CRC, of a kind whose limits it is within,
// and its CRC; hands the part the kind's reader looks at to it when the CRC
// matches.  The basic header's texts are copied out by now, so the header
// buffer holds the block; bytes past that part only feed the CRC, through
// the rest of the buffer.  A block of a kind that must be understood which
// is damaged ends the run.
static void read_known_block(const BlockKind& kind, unsigned size)
{
    uint8_t* buffer = archive_reader.header_buffer;
    unsigned kept = size < kind.read_size ? size : kind.read_size;
    unsigned got = block_tag_size + read_header_bytes(buffer + block_tag_size, kept - block_tag_size);
    for (unsigned rest = size - kept; rest > 0;) {
        unsigned room = sizeof archive_reader.header_buffer - kept;
        unsigned piece = rest < room ? rest : room;
        read_header_bytes(buffer + kept, piece);
        rest -= piece;
    }
    bool intact = read_dword() == ~crc32;
    archive_reader.block_size = size;
    if (intact && got == kept && kind.take(buffer, kept))
        return;
    if (kind.must_understand)
        fatal_error("%s", intact ? bad_header_message : header_crc_message);
}

// Reads the extended headers: each block is recognised by its tag, and one
// of a kind the table knows for this header, within its limits, goes to
// that kind's reader (only the first valid one of each kind); every other
// block is passed over.
static void read_extended_headers(bool is_main)
{
    uint8_t place = is_main ? in_main_header : in_file_header;
    reset_blocks(is_main);
    for (;;) {
        uint16_t size = read_word();
        if (size == 0)
            return;
        unsigned tag_got = 0;
        if (size >= block_tag_size) {
            crc32 = crc_start_value;
            tag_got = read_header_bytes(archive_reader.header_buffer, block_tag_size);
        }
        const BlockKind* kind =
            tag_got == block_tag_size ? block_kind(archive_reader.header_buffer, place) : nullptr;
        if (kind != nullptr && !*kind->present && size >= kind->smallest && size <= kind->largest) {
            read_known_block(*kind, size);
            continue;
        }
        if (kind != nullptr && kind->must_understand)
            fatal_error("%s", bad_header_message); // out of its limits, or a second one
        stream_skip(size - tag_got + header_crc_size);
    }
}

int read_header(bool is_main)
{
    if (read_word() != header_signature)
        fatal_error("%s", bad_header_message);
    uint16_t size = read_word();
    entry_header.basic_header_size = size;
    if (is_main || size == 0)
        forget_group_place(); // no entry of a group stands behind the archive's end
    if (size == 0) {
        if (!is_main)
            follow_parts(true);
        return 0;
    }
    if (size > max_basic_header_size)
        fatal_error("%s", bad_header_message);
    if (!read_checked_basic_header(size))
        fatal_error("%s", header_crc_message);
    take_fixed_fields(size);
    take_texts(size);
    if (is_main && (entry_header.flags & flag_secured) != 0)
        archive_reader.secured = true;
    read_extended_headers(is_main);
    if (!is_main)
        note_group_place();
    // A directory carries no data: one that claims some would make x and t,
    // which read nothing for it, walk other headers than l and v.  No entry
    // holds more than max_entry_size bytes, packed or unpacked.
    const EntryHeader& h = entry_header;
    if (!is_main && ((h.file_type == file_type_directory && h.compressed_size != 0) ||
                     (h.compressed_size | h.original_size) > max_entry_size))
        fatal_error("%s", bad_header_message);
    if (!is_main)
        follow_parts(false);
    archive_reader.entry_data_end = stream_tell() + h.compressed_size;
    return 1;
}

void check_entry_data_end()
{
    // Data that ends before its compressed_size may hide a header frame in
    // the rest, which the listing and every skip pass over.
    if (stream_tell() >= archive_reader.entry_data_end)
        return;
    stream_seek(archive_reader.entry_data_end - 1);
    read_byte(); // a file that ends before the data: "Can't read file!"
    fatal_error("%s", bad_header_message);
}

void skip_entry_data()
{
    // A damaged header can only send the stream forward, at worst past the
    // end of the file.
    stream_skip(entry_header.compressed_size);
}
