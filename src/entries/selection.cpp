// Entry selection: the NameList of file specifications and the matching of
// the current entry's stored path against them, the directory part exactly
// and the name part by a wildcard pattern without regard to case.
#include "entries/selection.h"

#include "archive/entry_header.h"
#include "base/run_state.h"
#include "base/shown_text.h"
#include "base/switches.h"
#include "entries/entries_state.h"
#include "common/path_pattern.h"
#include "common/format/texts.h"
#include "platform/platform.h"

#include <cstdio>
#include <cstring>

int find_name_spec(const char* text)
{
    for (int i = 0; i < entries_state.name_count; i++) {
        if (strcmp(entries_state.name_list[i], text) == 0)
            return i + 1;
    }
    return 0;
}

void add_name_spec(const char* specification)
{
    if (find_name_spec(specification) != 0)
        return;
    if (entries_state.name_count == max_file_args)
        fatal_error("%s", too_many_message);
    size_t length = strlen(specification);
    if (length > name_spec_size - 1)
        length = name_spec_size - 1; // longer ones never reach the list
    memcpy(entries_state.name_list[entries_state.name_count], specification, length);
    entries_state.name_list[entries_state.name_count][length] = '\0';
    entries_state.name_count++;
}

int dir_prefix_length(const char* text)
{
    int length = 0;
    for (int i = 0; text[i] != '\0'; i++) {
        if (text[i] == '/' || text[i] == ':')
            length = i + 1;
    }
    return length;
}

static char upper_letter(char c)
{
    return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

static bool at_name_end_or_dot(const char* name)
{
    return *name == '\0' || *name == '.';
}

int wildcard_match(const char* name, const char* pattern)
{
    if (strcmp(pattern, match_everything) == 0)
        return 1;
    while (*pattern != '\0') {
        if (*pattern == '*') {
            // The rest of the name and of the pattern up to the next '.';
            // pattern characters between '*' and '.' are not compared.
            while (!at_name_end_or_dot(name))
                name++;
            while (*pattern != '\0' && *pattern != '.')
                pattern++;
        } else if (*pattern == '?') {
            if (!at_name_end_or_dot(name))
                name++;
            pattern++;
        } else if (*pattern == '.' && *name == '\0') {
            pattern++; // a '.' matches the end of the name
        } else {
            // At the end of the name its terminator is compared: no match.
            if (upper_letter(*name) != upper_letter(*pattern))
                return 0;
            name++;
            pattern++;
        }
    }
    return *name == '\0' ? 1 : 0;
}

// Does one specification select the current entry?
static bool selects_entry(const char* specification)
{
    int directory_length = dir_prefix_length(specification);
    if (!switch_on('P') && directory_length == 0)
        return wildcard_match(entry_header.entry_name, specification) != 0;
    int16_t stored_directory_length = static_cast<int16_t>(entry_header.name_position);
    return directory_length == stored_directory_length &&
           strncmp(specification, entry_header.stored_path, directory_length) == 0 &&
           wildcard_match(entry_header.entry_name, specification + directory_length) != 0;
}

// The GNU-style form's patterns: the first that selects the entry, each
// one that does marked.
static int entry_selected_by_pattern()
{
    int first = 0;
    for (int i = 0; i < entries_state.name_count; i++) {
        if (path_pattern_selects(entries_state.name_list[i], entry_header.stored_path) == 0)
            continue;
        entries_state.name_matched[i] = true;
        if (first == 0)
            first = i + 1;
    }
    return first;
}

// The classic specifications: the first that selects the entry, each one
// that does marked.
static int entry_selected_by_specification()
{
    int first = 0;
    for (int i = 0; i < entries_state.name_count; i++) {
        if (!selects_entry(entries_state.name_list[i]))
            continue;
        entries_state.name_matched[i] = true;
        if (first == 0)
            first = i + 1;
    }
    return first;
}

int entry_selected()
{
    if (switches.path_patterns)
        return entry_selected_by_pattern();
    return entry_selected_by_specification();
}

// A specification that selected nothing in an extraction without a
// target, and names a folder or could name a new one (no wildcard, in a
// folder that exists), was most likely meant as the target: the reason
// then says how to give one.
static const char no_match_reason[] = "no entry matches";
static const char target_hint_gnu[] = "no entry matches (a target folder is given as --target %s)";
static const char target_hint_classic[] = "no entry matches (a target folder is given as %s/)";
static const unsigned reason_size = sizeof target_hint_gnu + name_spec_size;

static bool is_folder(const char* path)
{
    uint16_t attributes;
    return platform_get_attributes(path, &attributes) && (attributes & attribute_directory) != 0;
}

static bool could_be_target(const char* specification)
{
    uint16_t attributes;
    if (run_state.command_mode != 'E' || switches.target_directory[0] != '\0')
        return false;
    if (platform_get_attributes(specification, &attributes))
        return (attributes & attribute_directory) != 0;
    for (const char* wildcard = "*?["; *wildcard != '\0'; wildcard++) {
        if (strchr(specification, *wildcard) != nullptr)
            return false;
    }
    int parent_length = dir_prefix_length(specification);
    if (parent_length == 0)
        return true; // a new folder in the current one
    char parent[name_spec_size];
    memcpy(parent, specification, static_cast<size_t>(parent_length));
    parent[parent_length] = '\0';
    return is_folder(parent);
}

void report_unmatched_patterns()
{
    if (!switches.path_patterns && !run_state.installer)
        return;
    for (int i = 0; i < entries_state.name_count; i++) {
        const char* specification = entries_state.name_list[i];
        if (entries_state.name_matched[i])
            continue;
        char reason[reason_size];
        const char* hint = switches.path_patterns ? target_hint_gnu : target_hint_classic;
        if (could_be_target(specification))
            snprintf(reason, sizeof reason, hint, shown(specification));
        else
            snprintf(reason, sizeof reason, "%s", no_match_reason);
        count_failure(specification, reason);
    }
}
