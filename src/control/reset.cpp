// Putting every module-level record back to its state at program start, so
// that tests and fuzz targets can run the module many times in one process.
#include "archive/crc32.h"
#include "archive/entry_header.h"
#include "archive/header_reader.h"
#include "archive/unix_block.h"
#include "base/run_state.h"
#include "base/switches.h"
#include "control/command_line.h"
#include "control/entry_point.h"
#include "decode/decode.h"
#include "display/progress.h"
#include "entries/listing.h"
#include "entries/made_folders.h"
#include "entries/output_sink.h"
#include "entries/selection.h"
#include "platform/archive_stream.h"

void reset_module_state()
{
    reset_run_state();
    reset_switches();
    reset_command_line();
    reset_entry_header();
    reset_header_reader();
    reset_unix_block();
    reset_progress();
    reset_selection();
    reset_listing();
    reset_made_folders();
    reset_decoder();
    stream_close();
    output_file = nullptr;
    output_name[0] = '\0';
    crc32 = crc_start_value;
}
