// Putting every module-level record back to its state at program start, so
// that tests and fuzz targets can run the module many times in one process.
// Every record of the module is listed here; each starts all zero but for
// the few fields set below.  (The CRC-32 tables are built once at start-up
// and stay; the platform keeps what belongs to the process, see process.cpp.)
#include "archive/crc_accumulator.h"
#include "archive/dictionary_block.h"
#include "archive/entry_header.h"
#include "archive/group_block.h"
#include "archive/header_reader.h"
#include "archive/license_block.h"
#include "archive/needs_block.h"
#include "archive/part_block.h"
#include "archive/run_block.h"
#include "archive/unix_block.h"
#include "base/run_state.h"
#include "base/switches.h"
#include "control/dictionary.h"
#include "control/entry_point.h"
#include "control/installer_rules.h"
#include "control/info.h"
#include "control/integrity.h"
#include "control/license.h"
#include "control/setup_command.h"
#include "control/trust.h"
#include "decode/bit_input.h"
#include "decode/decoder_state.h"
#include "decode/lzma2_state.h"
#include "display/progress.h"
#include "entries/entries_state.h"
#include "entries/made_folders.h"
#include "entries/parts.h"
#include "entries/written_program.h"
#include "platform/platform.h"

#include <cstring>
#include <type_traits>

// Sets a record to all zero bytes (no temporary copy of a large record).
template <typename Record>
static void clear(Record& record)
{
    static_assert(std::is_trivially_copyable_v<Record>);
    memset(&record, 0, sizeof record);
}

void reset_module_state()
{
    platform_reset(); // first: it closes what the run left open
    clear(run_state);
    fatal_reporter = nullptr;
    clear(switches);
    switches.password = "";
    clear(entry_header);
    entry_header.entry_name = entry_header.stored_path;
    clear(archive_reader);
    clear(unix_block);
    clear(run_block);
    clear(needs_block);
    clear(group_block);
    clear(group_place);
    clear(part_block);
    clear(part_run);
    clear(part_output);
    clear(license_block);
    clear(license_state);
    clear(info_report);
    clear(dictionary_block);
    clear(integrity);
    clear(file_trailer);
    clear(trust);
    clear(written_program);
    clear(setup_command);
    clear(installer_tally);
    crc32 = crc_start_value;
    clear(decoder);
    release_archive_dictionary(); // the one record that holds memory of the system's
    clear(lzma2_entry);
    clear(lzma2);
    clear(bit_reader);
    clear(byte_source);
    clear(display_state);
    clear(entries_state);
    reset_made_folders(); // the folders the run made, kept in made_folders.cpp
}
