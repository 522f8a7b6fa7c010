// The table of extended headers the module reads (see extended_blocks.h).
#include "archive/extended_blocks.h"

#include "archive/group_block.h"
#include "archive/license_block.h"
#include "archive/dictionary_block.h"
#include "archive/needs_block.h"
#include "archive/part_block.h"
#include "archive/run_block.h"
#include "archive/unix_block.h"
#include "common/format/archive_format.h"

#include <cstdint>

static const BlockKind block_kinds[] = {
    {{unix_tag_first, unix_tag_second}, in_file_header, false, unix_block_size, UINT16_MAX,
     unix_block_size, take_unix_block, &unix_block.present, reset_unix_block},
    {{run_tag_first, run_tag_second}, in_main_header, false, run_block_smallest, run_block_data_limit,
     run_block_data_limit, take_run_block, &run_block.present, reset_run_block},
    {{needs_tag_first, needs_tag_second}, in_main_header, true, needs_block_smallest, needs_block_largest,
     needs_block_largest, take_needs_block, &needs_block.present, reset_needs_block},
    {{group_tag_first, group_tag_second}, in_file_header, true, group_block_size, UINT16_MAX,
     group_block_size, take_group_block, &group_block.present, reset_group_block},
    {{part_tag_first, part_tag_second}, in_file_header, true, part_block_size, UINT16_MAX, part_block_size,
     take_part_block, &part_block.present, reset_part_block},
    {{license_tag_first, license_tag_second}, in_main_header, true, license_block_smallest, license_block_largest,
     license_text_offset, take_license_block, &license_block.complete, reset_license_block},
    {{dictionary_tag_first, dictionary_tag_second}, in_main_header, false, dictionary_block_size,
     dictionary_block_largest, dictionary_block_largest, take_dictionary_block, &dictionary_block.present,
     reset_dictionary_block},
};

static_assert(unix_block_size <= max_basic_header_size && run_block_data_limit <= max_basic_header_size &&
                  needs_block_largest <= max_basic_header_size && group_block_size <= max_basic_header_size &&
                  part_block_size <= max_basic_header_size && dictionary_block_largest <= max_basic_header_size,
              "every reader's part of its block fits the header buffer");
static_assert(unix_block_size >= block_tag_size && run_block_smallest >= block_tag_size &&
                  needs_block_smallest >= block_tag_size && group_block_size >= block_tag_size &&
                  part_block_size >= block_tag_size && license_text_offset >= block_tag_size &&
                  dictionary_block_size >= block_tag_size,
              "every block of a kind holds its tag");

const BlockKind* block_kind(const uint8_t* tag, uint8_t place)
{
    for (const BlockKind& kind : block_kinds)
        if (kind.tag[0] == tag[0] && kind.tag[1] == tag[1] && (kind.places & place) != 0)
            return &kind;
    return nullptr;
}

void reset_blocks(bool is_main)
{
    for (const BlockKind& kind : block_kinds)
        if (is_main || (kind.places & in_file_header) != 0)
            kind.reset();
}
