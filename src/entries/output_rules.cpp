// The rules for an entry's output target (see output_rules.h).  Every path
// here is at most 511 characters (the caller refuses longer ones); all file
// system work goes through the platform layer.
#include "entries/output_rules.h"

#include "archive/entry_header.h"
#include "base/console.h"
#include "base/run_state.h"
#include "base/shown_text.h"
#include "base/switches.h"
#include "entries/entries_state.h"
#include "entries/output_sink.h"
#include "entries/unix_metadata.h"
#include "platform/platform.h"

#include <cstdio>
#include <cstring>

static const char does_not_exist_message[] = "%-12s does not exist, ";
static const char exists_message[] = "%-12s exists, ";
static const char same_or_newer_message[] = "%-12s is same or newer, ";
static const char overwrite_question[] = "Overwrite? ";
static const char create_question[] = "%s, Create this directory? ";
static const char cant_make_message[] = "Can't make directory %s\n";

// The attribute bits an extracted file may get.
static const uint16_t kept_attributes =
    attribute_archive | attribute_system | attribute_hidden | attribute_read_only;

static const char separator = '/';

// ---------------------------------------------------------------------------
// The overwrite decision
// ---------------------------------------------------------------------------

bool file_exists(const char* path)
{
    uint16_t attributes;
    return platform_get_attributes(path, &attributes);
}

uint32_t existing_file_time(const char* path)
{
    // A directory is not a file that could be opened to read its time.
    uint16_t attributes;
    if (!platform_get_attributes(path, &attributes) ||
        (attributes & attribute_directory) != 0)
        return 0;
    uint32_t packed;
    return platform_get_file_time(path, &packed) ? packed : 0;
}

// A path that does not exist: switch F skips it, else its folders are made.
static int check_new_path(const char* path)
{
    if (switch_on('F')) {
        printf(does_not_exist_message, shown(path));
        entries_state.absent_by_rule = true;
        return target_skip;
    }
    make_path_dirs(path, entry_header.file_type);
    return target_write;
}

// An installer takes a folder that stands where its directory entry goes
// as that entry: nothing in it is replaced, so there is nothing to ask.
static bool existing_folder_taken(const char* path)
{
    uint16_t attributes;
    return run_state.installer && entry_header.file_type == file_type_directory &&
           platform_get_attributes(path, &attributes) && (attributes & attribute_directory) != 0;
}

int check_overwrite(const char* path)
{
    entries_state.making_refused = false;
    entries_state.entry_folder_made = false;
    entries_state.path_absent = !file_exists(path);
    if (entries_state.path_absent)
        return check_new_path(path);
    if (existing_folder_taken(path))
        return target_write;
    if (switch_on('N')) {
        printf(exists_message, shown(path));
        entries_state.kept_by_rule = true;
        return target_skip;
    }
    bool not_newer = entry_not_newer(path);
    if ((switch_on('F') || switch_on('U')) && !switch_on('C') && not_newer) {
        printf(same_or_newer_message, shown(path));
        entries_state.kept_by_rule = true;
        return target_skip;
    }
    if (switch_on('Y') || switch_on('O'))
        return target_write;
    printf(not_newer ? same_or_newer_message : exists_message, shown(path));
    printf("%s", overwrite_question);
    return ask_yes_no_quit() ? target_write : target_refused;
}

// ---------------------------------------------------------------------------
// Making directories
// ---------------------------------------------------------------------------

size_t skip_path_prefix(const char* path)
{
    size_t position = 0;
    if (path[0] != '\0' && path[1] == ':')
        position = 2; // a drive
    if (strncmp(path + position, "../", 3) == 0)
        position++;   // leaves "./"
    if (strncmp(path + position, "./", 2) == 0)
        position++;   // leaves "/"
    if (path[position] == separator)
        position++;
    return position;
}

long next_dir_separator(const char* path, size_t position, uint16_t file_type)
{
    const char* found = strchr(path + position, separator);
    if (found != nullptr)
        return found - path;
    if (file_type == file_type_directory)
        return static_cast<long>(strlen(path));
    return no_separator;
}

// Makes one missing directory `prefix` of `path` with `mode` (less the
// umask), asking first unless permission is given; false when the making
// stops here.
static bool make_missing_dir(const char* path, const char* prefix, unsigned mode, bool* permitted)
{
    if (!*permitted) {
        printf(create_question, shown(path));
        entries_state.making_refused = !ask_yes_no_quit();
        if (entries_state.making_refused)
            return false;
        *permitted = true; // one question per path
    }
    if (!platform_make_directory(prefix, mode)) {
        printf(cant_make_message, shown(prefix));
        return false;
    }
    return true;
}

bool folder_missing(const char* path)
{
    uint16_t attributes;
    return !entries_state.making_refused && !entries_state.entry_folder_made &&
           !(platform_get_attributes(path, &attributes) && (attributes & attribute_directory) != 0);
}

// Whether `prefix`, of `end` characters, is among the folders an earlier
// path found or made: the run removes no folder, so it is one still, unless
// a display program (switch D), which runs between entries, moved it.
static bool known_folder(const char* prefix, size_t end)
{
    const char* known = entries_state.known_folders;
    return !switch_on('D') && end <= entries_state.known_length && (known[end] == separator || end == entries_state.known_length) &&
           memcmp(prefix, known, end) == 0;
}

void make_path_dirs(const char* path, uint16_t file_type)
{
    char prefix[output_name_size]; // the path cut behind each directory in turn
    size_t length = strnlen(path, output_name_size - 1);
    memcpy(prefix, path, length);
    prefix[length] = '\0';
    bool permitted = switch_on('Y') || switch_on('M');
    size_t position = skip_path_prefix(prefix);
    entries_state.entry_folder_made = false;
    for (;;) {
        long found = next_dir_separator(path, position, file_type);
        if (found == no_separator || static_cast<size_t>(found) > length)
            return;
        size_t end = static_cast<size_t>(found);
        prefix[end] = '\0';
        uint16_t attributes;
        bool stop = false;
        bool known = known_folder(prefix, end);
        // A directory entry's own folder: check_overwrite found nothing there.
        bool own = end == length && file_type == file_type_directory;
        if (known) {
            // looked at for an earlier path
        } else if (!own && platform_get_attributes(prefix, &attributes)) {
            if ((attributes & attribute_directory) == 0) {
                printf(cant_make_message, shown(path));
                stop = true;
            }
        } else {
            // A directory entry's own folder takes the mode of its Unix block.
            stop = !make_missing_dir(path, prefix, own ? new_folder_mode() : any_mode, &permitted);
            entries_state.entry_folder_made = own && !stop;
        }
        if (stop)
            return;
        if (!known) {
            memcpy(entries_state.known_folders, prefix, end + 1);
            entries_state.known_length = static_cast<uint32_t>(end);
        }
        if (end == length)
            return;
        prefix[end] = separator;
        position = end + 1;
    }
}

// ---------------------------------------------------------------------------
// Date-time and attributes of the extracted file
// ---------------------------------------------------------------------------

bool set_output_time(OutFile* file, uint32_t packed)
{
    return platform_set_file_time(file, packed);
}

bool set_output_attributes(OutFile* file, uint16_t attributes)
{
    return platform_set_attributes(file, attributes & kept_attributes);
}
