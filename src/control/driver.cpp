// The run driver: opens the own executable, finds the archive, reads its
// main header, shows the banner, the archive date and the comment, then
// walks the entries one header after another and prints the totals.
#include "control/driver.h"

#include "archive/entry_header.h"
#include "archive/header_reader.h"
#include "control/command_line.h"
#include "control/run_state.h"
#include "control/switches.h"
#include "display/progress.h"
#include "display/shown_text.h"
#include "entries/date_time.h"
#include "platform/archive_stream.h"
#include "platform/platform.h"

#include <cstdio>

static const char cant_open_message[] = "Can't open %s";
static const char bad_header_message[] = "Bad archive header";

// Opens the own executable and reads the main header.
static void open_archive()
{
    if (!stream_open(platform_own_file_to_open(own_path)))
        fatal_error(cant_open_message, shown(own_path));
    skip_exe_image();
    find_archive();
    if (read_header(true) == 0)
        fatal_error("%s", bad_header_message);
}

// Prints the banner, the archive line, the archive date and the comment.
static void show_archive(const char* comment)
{
    print_banner();
    printf("Processing archive: %s\n", shown(own_path));
    banner_shown = true;
    char date_text[date_time_text_size];
    format_date_time(date_text, entry_header.date_time);
    printf("Archive date      : %s\n", date_text);
    if (switch_on('A'))
        printf("%s", comment);
    else
        print_comment_filtered(comment);
}

void run_driver()
{
    open_archive();
    const char* comment = entry_header.entry_comment;
    if (!switches.has_arguments)
        comment = apply_builtin_command_line(comment);
    show_archive(comment);
    while (read_header(false) == 1)
        skip_entry_data();
    printf(" %5d file(s)\n", files_processed);
    stream_close();
}

void reset_driver()
{
}
