// The run driver: tells the display program that the run starts, opens the
// own executable, finds the archive and reads its main header, applies the
// built-in command line, settles quiet mode, shows the banner, the archive
// date and the comment, settles the command mode, builds the NameList, asks
// its questions, hands every selected entry to its command, prints the
// totals and tells the display program that the run ends.
#include "control/driver.h"

#include "archive/entry_header.h"
#include "archive/header_reader.h"
#include "archive/part_block.h"
#include "archive/license_block.h"
#include "base/console.h"
#include "base/run_state.h"
#include "base/shown_text.h"
#include "base/switches.h"
#include "control/command_line.h"
#include "control/installer_rules.h"
#include "control/info.h"
#include "control/dictionary.h"
#include "control/integrity.h"
#include "control/license.h"
#include "control/needs.h"
#include "control/setup_command.h"
#include "control/space_check.h"
#include "control/trust.h"
#include "display/progress.h"
#include "display/setup_line.h"
#include "entries/date_time.h"
#include "entries/extract.h"
#include "entries/line_listing.h"
#include "entries/listing.h"
#include "entries/made_folders.h"
#include "entries/pass_over.h"
#include "entries/parts.h"
#include "entries/selection.h"
#include "common/format/texts.h"
#include "platform/archive_stream.h"
#include "platform/platform.h"

#include <cstdio>
#include <cstring>

static const char cant_open_message[] = "Can't open %s";
static const char password_missing_message[] = "Password missing";

// A file specification on its way into the NameList (up to 511 characters).
static const unsigned specification_buffer_size = 512;

// The typed install directory holds at most 509 characters, so that the
// '/' added behind it and the terminator still fit its buffer.
static const unsigned typed_directory_read_size = 510;

// The display program's calls at the start and the end of the run.
static const CommandMode start_call_mode = '+';
static const CommandMode end_call_mode = '-';

// Tells the display program that the run starts: no entry yet.
static void display_start_call()
{
    run_state.command_mode = start_call_mode;
    strcpy(entry_header.stored_path, "+");
    entry_header.entry_name = entry_header.stored_path + 1;
    display_state.progress_total = 0;
    entry_header.compressed_size = 0;
    show_progress(0);
}

// Opens the own executable (or its private copy), checks its digest and
// signature and reads the main header.  A file that fails the checks ends
// the run here, before its bytes can steer it, unless the command line asks
// for a listing, which lists and ends with the same line; the built-in
// command line, read from the file itself, cannot make the run a listing of
// a damaged file, nor let an untrusted one write.
static void open_archive()
{
    if (!stream_open(platform_own_file_to_open(run_state.own_path)))
        fatal_error(cant_open_message, shown(run_state.own_path));
    use_private_copy_when_needed();
    check_file_digest();
    check_signature();
    bool listing = switch_on('L') || switch_on('V');
    if (!listing) {
        refuse_damaged_file();
        refuse_bad_signature();
    }
    skip_exe_image();
    find_archive();
    info_report.archive_offset = stream_tell();
    if (read_header(true) == 0)
        fatal_error("%s", bad_header_message);
    check_license_complete();
    if (!listing) {
        refuse_damaged_file(); // the main header may ask for a trailer the file lacks
        refuse_untrusted_file(!switch_on('T'));
    }
}

// Quiet mode takes effect only with Y; then everything printed is discarded.
static void settle_quiet_mode()
{
    if (quiet_mode() && !switch_on('Y'))
        switches.flag[switch_index('*')] = false;
    if (quiet_mode())
        platform_stdout_to_null();
}

// Prints the banner, the archive line, the archive date, the comment and the
// setup command.
static void show_archive(const char* comment)
{
    print_banner();
    printf("Processing archive: %s\n", shown(run_state.own_path));
    run_state.banner_shown = true;
    char date_text[date_time_text_size];
    format_date_time(date_text, entry_header.date_time);
    printf("Archive date      : %s\n", date_text);
    if (switch_on('A'))
        printf("%s", comment);
    else
        print_comment_filtered(comment);
    print_signature_line();
    print_setup_command();
}

// The first command given decides, in the order L, V, T, E, X.
static void settle_command_mode()
{
    run_state.command_mode = 'E';
    run_state.extract_with_paths = false;
    run_state.verbose_listing = false;
    if (switch_on('L')) {
        run_state.command_mode = 'L';
    } else if (switch_on('V')) {
        run_state.command_mode = 'L';
        run_state.verbose_listing = true;
    } else if (switch_on('T')) {
        run_state.command_mode = 'T';
    } else if (!switch_on('E')) {
        run_state.extract_with_paths = true; // command X, or no command at all
    }
}

// Fills the NameList from the file specifications, '\' turned into '/';
// their case is kept, since file names here are case-sensitive.
static void build_name_list()
{
    if (switches.file_arg_count == 0)
        switches.file_args[switches.file_arg_count++] = match_everything;
    for (int i = 0; i < switches.file_arg_count; i++) {
        char specification[specification_buffer_size];
        const char* argument = switches.file_args[i];
        unsigned length = 0;
        bool classic = !switches.path_patterns; // a pattern's '\' is a byte like any other
        for (; argument[length] != '\0' && length < specification_buffer_size - 1; length++)
            specification[length] = classic && argument[length] == '\\' ? '/' : argument[length];
        specification[length] = '\0';
        add_name_spec(specification);
    }
}

// "Continue extraction? ": No and Quit end the run with exit code 1.
static void confirm_extraction()
{
    if (run_state.command_mode != 'E' || switch_on('Y') || switch_on('W'))
        return;
    printf("Continue extraction? ");
    if (!ask_yes_no_quit())
        platform_exit(1);
}

void settle_install_directory()
{
    char* directory = switches.target_directory;
    if (directory[0] != '\0') {
        printf("\nOK to install to directory %s ? ", shown(directory));
        if (ask_yes_no_quit())
            return;
    }
    printf("\nEnter the install directory (blank = current): ");
    read_line(directory, typed_directory_read_size); // the end of input reads as blank
    trim_blanks(directory);
    size_t length = strlen(directory);
    if (length == 0)
        return;
    for (size_t i = 0; i < length; i++) {
        if (directory[i] == '\\')
            directory[i] = '/';
    }
    if (directory[length - 1] != '/') {
        directory[length] = '/';
        directory[length + 1] = '\0';
    }
}

// Hands one entry to the run's command; every entry that is not selected
// is passed over (decoded when a later member of its group depends on it),
// and every listed one is passed over by its compressed size.
static void process_entry()
{
    if (!part_selected(entry_selected() != 0)) {
        pass_over_entry();
        return;
    }
    switch (run_state.command_mode) {
    case 'E':
        if (extract_and_tally() == 1)
            run_state.files_processed++;
        break;
    case 'T':
        if (test_entry() == 1)
            run_state.files_processed++;
        break;
    default: // 'L'
        if (info_report.requested) {
            count_info_entry();
            run_state.files_processed++;
            skip_entry_data();
            break;
        }
        if (switches.line_listing) {
            if (!entry_is_later_part())
                run_state.files_processed++; // a file stored as parts is listed once
            list_entry_line();
            break;
        }
        list_entry();
        run_state.files_processed++;
        skip_entry_data();
        break;
    }
}

static void print_totals()
{
    if (info_report.requested)
        print_info_totals();
    else if (switches.line_listing)
        print_line_totals();
    else if (run_state.command_mode == 'L' && run_state.files_processed > 0)
        print_list_totals();
    else
        printf(" %5d file(s)\n", run_state.files_processed);
}

void run_driver()
{
    if (switch_on('D'))
        display_start_call();
    load_trusted_key_files();
    open_archive();
    const char* comment = entry_header.entry_comment;
    if (!switches.has_arguments)
        comment = apply_builtin_command_line(comment);
    apply_installer_rules();
    settle_quiet_mode();
    if (info_report.requested)
        print_info_head(comment);
    else if (!switches.line_listing)
        show_archive(comment);
    settle_command_mode();
    // An archive that needs what this module does not understand is only
    // listed; every other command ends before it writes or asks anything.
    if (run_state.command_mode != 'L') {
        refuse_unknown_needs();
        claim_archive_dictionary();
    }
    if (switch_on('G') && switches.password[0] == '\0')
        fatal_error("%s", password_missing_message);
    settle_setup_command(switches.file_arg_count > 0);
    build_name_list();
    settle_license();
    test_before_extracting();
    confirm_extraction();
    if (switch_on('B'))
        settle_install_directory();
    enter_temporary_folder();
    check_space_before_writing();
    while (read_header(false) == 1) {
        poll_break();
        process_entry();
        check_entry_data_end();
    }
    check_trailer_position();
    release_archive_dictionary(); // every entry has been decoded
    close_made_folders();
    report_unmatched_patterns();
    print_totals();
    stream_close();
    if (switch_on('D')) {
        run_state.command_mode = end_call_mode;
        show_progress(0);
    }
    refuse_damaged_file(); // a listing ends with the same lines
    refuse_bad_signature();
    refuse_unknown_needs();
    run_setup_command_when_due();
}
