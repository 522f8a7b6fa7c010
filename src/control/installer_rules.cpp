// The installer's rules (see installer_rules.h).
#include "control/installer_rules.h"

#include "archive/run_block.h"
#include "base/run_state.h"
#include "base/shown_text.h"
#include "base/switches.h"
#include "common/per_run.h"
#include "control/setup_command.h"
#include "entries/entries_state.h"
#include "entries/extract.h"
#include "entries/written_program.h"
#include "platform/platform.h"

#include <cstdio>

PER_RUN InstallerTally installer_tally;

static const char not_run_line[] = "Setup command not run: %s";
static const char kept_program_line[] = "Setup command not run: %s was kept, not extracted";
static const char count_line[] = "Setup command not run: %d %s";
static const unsigned reason_size = 32; // a count and a few words

void apply_installer_rules()
{
    if (!run_block.present)
        return;
    run_state.installer = true;
    run_state.failures_to_stderr = true;
    installer_tally.patterns_given = switches.file_arg_count > 0;
    switches.flag[switch_index('M')] = true; // folders inside the target are made without asking
    if (!platform_stdout_is_terminal())
        switches.flag[switch_index('I')] = true; // no percentage indicator in a log
}

int extract_and_tally()
{
    int32_t errors_before = run_state.error_count;
    int result = extract_entry();
    if (run_state.error_count != errors_before) {
        installer_tally.failed++;
    } else if (result == 1) {
        installer_tally.written++;
    } else if (entries_state.kept_by_rule) {
        installer_tally.kept++;
        installer_tally.program_kept = installer_tally.program_kept || entry_is_setup_program();
    } else if (entries_state.absent_by_rule) {
        installer_tally.absent++;
    }
    return result;
}

// "Setup command not run: REASON" on standard error; the run goes on to
// its end as it stands.
static void tell_not_run(const char* reason)
{
    fflush(stdout);
    fprintf(stderr, "%s: ", shown(run_state.own_path + run_state.program_name_at));
    fprintf(stderr, not_run_line, reason);
    fputc('\n', stderr);
}

// The line for `count` entries that share a fate, in the number it needs.
[[noreturn]] static void fail_for_entries(int32_t count, const char* one, const char* several)
{
    fatal_error(count_line, count, count == 1 ? one : several);
}

bool setup_command_may_run()
{
    if (!setup_command.installing)
        return false;
    // What the user chose is not told under --quiet; a failure is.
    if (setup_command.no_run || installer_tally.patterns_given) {
        if (!quiet_mode())
            tell_not_run(setup_command.no_run ? "--no-run" : "patterns given");
        return false;
    }
    const InstallerTally& tally = installer_tally;
    if (run_state.error_count != 0) {
        char reason[reason_size];
        int32_t count = tally.failed != 0 ? tally.failed : run_state.error_count;
        const char* what = tally.failed != 0 ? (count == 1 ? "entry failed" : "entries failed")
                                             : (count == 1 ? "error" : "errors");
        snprintf(reason, sizeof reason, "%d %s", count, what);
        tell_not_run(reason);
        return false;
    }
    if (tally.program_kept)
        fatal_error(kept_program_line, shown(run_block.word[0]));
    if (tally.absent != 0)
        fail_for_entries(tally.absent, "entry is missing from the target", "entries are missing from the target");
    int32_t left = setup_command.entries - tally.written - tally.kept;
    if (left > 0)
        fail_for_entries(left, "entry was not extracted", "entries were not extracted");
    return true;
}
