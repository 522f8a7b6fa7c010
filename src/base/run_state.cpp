// The run state, the banner, the one fatal reporter and the Break handler.
#include "base/run_state.h"

#include "base/shown_text.h"
#include "platform/platform.h"

#include <cstdarg>
#include <cstdio>

char own_path[own_path_size];
const char* program_name = own_path;
bool banner_shown = false;
int16_t error_count = 0;
int16_t files_processed = 0;
CommandMode command_mode = 'E';
bool verbose_listing = false;
bool extract_with_paths = false;

void (*fatal_reporter)(const char* format, va_list values) = nullptr;

void reset_run_state()
{
    own_path[0] = '\0';
    program_name = own_path;
    banner_shown = false;
    error_count = 0;
    files_processed = 0;
    command_mode = 'E';
    verbose_listing = false;
    extract_with_paths = false;
    fatal_reporter = nullptr;
}

void print_banner()
{
    printf("%s: VADIDO self-extracting archive\n", shown(program_name));
    printf("Copyright (c) the VADIDO developers. All rights reserved.\n");
}

void fatal_error(const char* format, ...)
{
    va_list values;
    va_start(values, format);
    if (fatal_reporter != nullptr) {
        fatal_reporter(format, values);
        va_end(values);
        platform_exit(1);
    }
    if (!banner_shown) {
        print_banner();
        printf("Processing archive: %s\n", shown(own_path));
    }
    printf("\n");
    vprintf(format, values);
    va_end(values);
    printf("\n");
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
