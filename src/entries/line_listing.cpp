// The GNU-style form's listing (see line_listing.h).
#include "entries/line_listing.h"

#include "archive/entry_header.h"
#include "archive/unix_block.h"
#include "base/run_state.h"
#include "base/shown_text.h"
#include "entries/date_time.h"
#include "entries/entries_state.h"
#include "archive/header_reader.h"
#include "archive/part_block.h"
#include "entries/links.h"
#include "platform/platform.h"

#include <cstdio>
#include <cstring>

// "rwxr-xr-x" and its kind letter in front, with the set-ID and sticky
// letters as ls shows them.
static const unsigned mode_text_size = 11;

unsigned extraction_mode(uint16_t file_type, uint8_t host_os, uint16_t attributes)
{
    unsigned mask = platform_umask();
    if (file_type == file_type_directory)
        return 0777 & ~mask;
    unsigned mode = 0666 & ~mask;
    if (host_os == host_native && (attributes & attribute_read_only) != 0)
        mode &= ~0222u;
    return mode;
}

static void mode_text(char* text)
{
    const EntryHeader& h = entry_header;
    unsigned mode = unix_block.present ? unix_block.mode : extraction_mode(h.file_type, h.host_os, h.file_attributes);
    text[0] = entry_is_link() ? 'l' : entry_header.file_type == file_type_directory ? 'd' : '-';
    static const char letters[] = "rwxrwxrwx";
    for (int i = 0; i < 9; i++)
        text[i + 1] = (mode & (0400u >> i)) != 0 ? letters[i] : '-';
    static const unsigned special_bits[] = {04000, 02000, 01000};
    static const char special_letters[] = "sst";
    for (int i = 0; i < 3; i++) {
        char& slot = text[3 * i + 3];
        if ((mode & special_bits[i]) != 0)
            slot = slot == 'x' ? special_letters[i] : static_cast<char>(special_letters[i] - 'a' + 'A');
    }
    text[10] = '\0';
}

void list_entry_line()
{
    char mode[mode_text_size];
    mode_text(mode);
    static_assert(local_minute_text_size >= date_time_text_size);
    char time[local_minute_text_size];
    if (!unix_block.present || !platform_local_minute(unix_block.seconds, time)) {
        format_date_time(time, entry_header.date_time);
        time[16] = '\0'; // to the minute
    }
    entries_state.total_original_size += entry_header.original_size;
    entries_state.total_compressed_size += entry_header.compressed_size;
    if (entry_is_later_part()) { // listed with its first part
        skip_entry_data();
        return;
    }
    uint64_t size = part_block.present ? part_block.total_size : entry_header.original_size;
    printf("%s %10llu %s %s", mode, static_cast<unsigned long long>(size), time, shown(entry_header.stored_path));
    if (part_block.present)
        printf(" (%lu parts)", static_cast<unsigned long>(part_block.count));
    if (!entry_is_link()) {
        printf("\n");
        skip_entry_data();
        return;
    }
    const char* target = listed_link_target();
    printf(" -> %s\n", target != nullptr ? shown(target) : "?");
}

void print_line_totals()
{
    int count = run_state.files_processed;
    printf("%d %s, %lld bytes, %lld packed bytes\n", count, count == 1 ? "entry" : "entries",
           static_cast<long long>(entries_state.total_original_size),
           static_cast<long long>(entries_state.total_compressed_size));
}
