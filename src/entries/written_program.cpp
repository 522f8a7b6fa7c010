// The setup program this run wrote (see written_program.h).
#include "entries/written_program.h"

#include "archive/entry_header.h"
#include "archive/run_block.h"
#include "base/run_state.h"
#include "common/per_run.h"

#include <cstring>

PER_RUN WrittenProgram written_program;

bool entry_is_setup_program()
{
    return run_block.present && run_block.word[0][0] != '/' && run_state.extract_with_paths &&
           strcmp(entry_header.stored_path, run_block.word[0]) == 0;
}

void note_written_program(OutFile* file)
{
    if (!entry_is_setup_program())
        return;
    written_program.in_place = platform_file_in_place(file);
    written_program.written = !written_program.in_place && platform_hold_output(file);
}
