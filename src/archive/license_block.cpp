// The license blocks of the main header (see license_block.h).
#include "archive/license_block.h"

#include "archive/header_reader.h"
#include "archive/needs_block.h"
#include "base/run_state.h"
#include "common/format/needs_block.h"
#include "common/format/texts.h"
#include "common/per_run.h"
#include "platform/archive_stream.h"

#include <cstring>

PER_RUN LicenseBlock license_block;

bool take_license_block(const uint8_t* data, unsigned size)
{
    LicenseBlock& l = license_block;
    if (size < license_text_offset || !license_fields_valid(data, l.parts_taken, l.part_count))
        return false;
    unsigned text = archive_reader.block_size - license_text_offset;
    if (l.text_size + text > license_text_limit)
        return false;
    l.part_count = data[license_count_offset];
    l.part_at[l.parts_taken] = stream_tell() - header_crc_size - text;
    l.part_size[l.parts_taken] = static_cast<uint16_t>(text);
    l.text_size += text;
    l.parts_taken++;
    l.complete = l.parts_taken == l.part_count;
    return true;
}

void reset_license_block()
{
    memset(&license_block, 0, sizeof license_block);
}

// True when the needs block names the license.
static bool license_needed()
{
    const char* word = needs_block.words;
    for (unsigned i = 0; i < needs_block.word_count; i++, word += strlen(word) + 1)
        if (strcmp(word, license_need) == 0)
            return true;
    return false;
}

void check_license_complete()
{
    if (license_block.parts_taken != license_block.part_count || license_needed() != license_block.complete)
        fatal_error("%s", bad_header_message);
}
