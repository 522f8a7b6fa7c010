// --info (see info.h).
#include "control/info.h"

#include "archive/entry_header.h"
#include "archive/header_reader.h"
#include "archive/license_block.h"
#include "archive/needs_block.h"
#include "archive/run_block.h"
#include "base/run_state.h"
#include "base/shown_text.h"
#include "common/per_run.h"
#include "control/integrity.h"
#include "control/trust.h"
#include "display/setup_line.h"
#include "entries/date_time.h"
#include "common/format/archive_format.h"
#include "common/format/texts.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>

PER_RUN InfoReport info_report;

// "good", "damaged (LINE)" or "none", and the trailer's digest where one
// was found, as the check before the run found them.
static void print_digest_line()
{
    bool found = integrity.state == TrailerState::good || integrity.state == TrailerState::legacy;
    const char* problem = integrity.digest_bad ? digest_mismatch_message
                          : integrity.state == TrailerState::damaged || (!found && archive_reader.secured)
                              ? bad_trailer_message
                              : nullptr;
    printf("Digest: %s", problem != nullptr ? "damaged" : found ? "good" : "none");
    if (problem != nullptr)
        printf(" (%s)", problem);
    if (found) {
        printf(", BLAKE2b-512 ");
        for (uint8_t byte : file_trailer.digest)
            printf("%02x", byte);
    }
    putchar('\n');
}

// Prints `prefix`, the `length` bytes at `text` masked (cut at 511) and a
// line end.
static void print_shown_line(const char* prefix, const char* text, size_t length)
{
    char line[shown_slot_size];
    size_t kept = length < sizeof line - 1 ? length : sizeof line - 1;
    memcpy(line, text, kept);
    line[kept] = '\0';
    printf("%s%s\n", prefix, shown(line));
}

// The built-in command line, not applied since --info was given, and the
// comment shown, a line at a time.
static void print_comment_lines(const char* comment)
{
    bool builtin = strncmp(comment, builtin_command_marker, builtin_command_marker_length) == 0;
    if (builtin) {
        const char* line = comment + builtin_command_marker_length;
        const char* end = strchr(line, '\n');
        size_t length = end != nullptr ? static_cast<size_t>(end - line) : strlen(line);
        print_shown_line("Built-in command line (not applied): ", line, length);
        comment = end != nullptr ? end + 1 : line + length;
    } else {
        printf("Built-in command line (not applied): none\n");
    }
    if (run_block.present) {
        printf("Setup command (not run):");
        print_setup_words();
        printf("%s\n", run_block.temporary ? " (in a temporary folder)" : "");
    } else {
        printf("Setup command (not run): none\n");
    }
    printf("Archive needs:");
    const char* word = needs_block.words;
    for (unsigned i = 0; i < needs_block.word_count; i++, word += strlen(word) + 1)
        printf(" %s", word); // of a-z, 0-9 and '-' only
    printf("%s\n", needs_block.word_count == 0 ? " none" : "");
    if (license_block.complete)
        printf("License: present, %" PRIu32 " bytes\n", license_block.text_size);
    else
        printf("License: none\n");
    printf("Comment:%s", *comment == '\0' ? " none\n" : "\n");
    while (*comment != '\0') {
        const char* end = strchr(comment, '\n');
        size_t length = end != nullptr ? static_cast<size_t>(end - comment) : strlen(comment);
        print_shown_line("  ", comment, length);
        comment += length + (end != nullptr ? 1 : 0);
    }
}

void print_info_head(const char* comment)
{
    printf("File: %s\n", shown(run_state.own_path));
    printf("Archive offset: %" PRId64 "\n", info_report.archive_offset);
    print_digest_line();
    print_signature_report();
    printf("Archive name: %s\n", shown(entry_header.stored_path));
    char date_text[date_time_text_size];
    format_date_time(date_text, entry_header.date_time);
    printf("Archive date: %s\n", date_text);
    print_comment_lines(comment);
}

void count_info_entry()
{
    info_report.entries++;
    info_report.bytes += entry_header.original_size;
    info_report.packed_bytes += entry_header.compressed_size;
}

void print_info_totals()
{
    printf("%" PRId32 " %s, %" PRIu64 " bytes, %" PRIu64 " packed bytes\n", info_report.entries,
           info_report.entries == 1 ? "entry" : "entries", info_report.bytes, info_report.packed_bytes);
}
