// What later parts take from a file's first part (see parts.h).
#include "entries/parts.h"

#include "archive/part_block.h"
#include "common/per_run.h"

PER_RUN PartOutput part_output;

bool part_selected(bool selected)
{
    if (entry_is_later_part())
        return part_output.selected;
    if (part_block.present) {
        part_output.selected = selected;
        part_output.tested = false;
    }
    return selected;
}
