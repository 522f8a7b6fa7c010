// Writes the built-in sample self-extractor of the demo: a few small text
// files in two folders, with an archive comment.
//
//   vadido-sample MODULE OUTPUT
#include "pack/archive_writer.h"

#include <cstdio>
#include <string>

namespace {

// Builds a small fixed archive in memory and writes it out as a self-extractor. The calls follow
// the order of the archive: main header, one stored entry for each table row, then the end. Only
// after that are the finished bytes passed on with the module and output paths.
struct SampleFile {
    const char* stored_path; // with '\' separators
    const char* content;
};

const SampleFile sample_files[] = {
    {"README.TXT", "This is the VADIDO sample archive.\n"
                   "Every file in it was put there by the demo.\n"},
    {"DOCS\\USAGE.TXT", "Run the self-extractor without arguments to extract everything,\n"
                        "or with -l to list, -t to test, -? for help.\n"},
    {"DOCS\\NOTES.TXT", "Files keep their stored date and time.\n"},
};

const char sample_comment[] = "Welcome to the VADIDO demo.\n"
                              "This archive holds three small text files.\n";

} // namespace

int main(int argument_count, char** arguments)
{
    // The count includes the program's name. Wrong usage exits with 2, a failed write with 1.
    if (argument_count != 3) {
        fprintf(stderr, "usage: vadido-sample MODULE OUTPUT\n");
        return 2;
    }
    // One fixed time for every header, so the headers do not depend on when the program is run.
    const uint32_t date = zeb::pack_date_time(2026, 12, 1, 9, 30, 0);
    zeb::ArchiveWriter archive;
    zeb::Header main;
    main.file_type = 2;
    main.stored_path = "SAMPLE.ZEB";
    main.comment = sample_comment;
    main.date_time = date;
    archive.main_header(main);
    for (const SampleFile& file : sample_files) {
        zeb::Header header;
        header.stored_path = file.stored_path;
        header.date_time = date;
        header.file_type = 1;
        archive.stored_entry(header, zeb::as_bytes(file.content));
    }
    archive.end();
    if (!zeb::write_self_extractor(arguments[1], archive.bytes(), arguments[2])) {
        perror(arguments[2]);
        return 1;
    }
    return 0;
}
