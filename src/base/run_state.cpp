// The run state, the banner, the one fatal reporter and the Break handler.
#include "base/run_state.h"

#include "base/shown_text.h"
#include "common/per_run.h"
#include "platform/platform.h"

#include <cstdarg>
#include <cstdio>

PER_RUN RunState run_state;

PER_RUN void (*fatal_reporter)(const char* format, va_list values);

void print_banner()
{
    printf("%s: VADIDO self-extracting archive\n", shown(run_state.own_path + run_state.program_name_at));
    printf("Copyright (c) the VADIDO developers. All rights reserved.\n");
}

// "PROGRAM: PATH: reason" and, when `detail` is not empty, ": detail".
static void report_with_detail(const char* path, const char* reason, const char* detail)
{
    fflush(stdout);
    fprintf(stderr, "%s: %s: %s%s%s\n", shown(run_state.own_path + run_state.program_name_at), shown(path), reason,
            detail[0] != '\0' ? ": " : "", detail);
}

void report_failure(const char* path, const char* reason)
{
    report_with_detail(path, reason, "");
}

// Counts the failure, told in the GNU-style form.
static void count_with_detail(const char* path, const char* reason, const char* detail)
{
    if (run_state.failures_to_stderr)
        report_with_detail(path, reason, detail);
    if (run_state.error_count < INT32_MAX)
        run_state.error_count++;
}

void count_failure(const char* path, const char* reason)
{
    count_with_detail(path, reason, "");
}

void count_system_failure(const char* path, const char* what)
{
    count_with_detail(path, what, platform_failure_reason());
}

void tell_system_failure(const char* path, const char* what)
{
    if (run_state.failures_to_stderr)
        report_with_detail(path, what, platform_failure_reason());
}

void report_on_stderr(const char* format, va_list values)
{
    fflush(stdout);
    fprintf(stderr, "%s: ", shown(run_state.own_path + run_state.program_name_at));
    vfprintf(stderr, format, values);
    fputc('\n', stderr);
}

void fatal_error(const char* format, ...)
{
    if (run_state.output_silenced) {
        run_state.output_silenced = false;
        platform_stdout_to_console();
    }
    va_list values;
    va_start(values, format);
    if (fatal_reporter != nullptr) {
        fatal_reporter(format, values);
        va_end(values);
        platform_exit(1);
    }
    va_list told;
    va_copy(told, values);
    if (!run_state.banner_shown) {
        print_banner();
        printf("Processing archive: %s\n", shown(run_state.own_path));
    }
    printf("\n");
    vprintf(format, values);
    va_end(values);
    printf("\n");
    if (run_state.installer)
        report_on_stderr(format, told); // an installer's user finds every failure there
    va_end(told);
    platform_exit(1);
}

void on_break()
{
    platform_ignore_break();
    printf("\nBreak signaled!\n");
    platform_exit(1);
}

void check_break()
{
    if (platform_break_pending())
        on_break();
}
