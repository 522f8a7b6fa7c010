// Shell patterns against stored paths (see path_pattern.h).  The match walks
// pattern and path once, remembering only the latest '*': when the part
// behind it fails, that '*' takes one more byte and the part is tried
// again.  As a '*' matches any bytes, the latest one is the only one that
// ever needs to grow, so the walk needs no stack and takes at most
// (pattern length) x (path length) steps.
#include "common/path_pattern.h"

#include <cstdint>

// The index behind a pattern element that does not match.
static const size_t no_match = SIZE_MAX;

// The length of `text`, or max_path_pattern + 1 when it is longer.
static size_t bounded_length(const char* text)
{
    size_t length = 0;
    while (length <= max_path_pattern && text[length] != '\0')
        length++;
    return length;
}

// The set that opens at pattern[start] == '['.  Returns the index behind
// its closing ']', or 0 when it is never closed; sets *member to 1 when
// `byte` is in the set.
static size_t read_set(const char* pattern, size_t length, size_t start, unsigned char byte,
                       int* member)
{
    size_t i = start + 1;
    int negated = 0;
    if (i < length && (pattern[i] == '!' || pattern[i] == '^')) {
        negated = 1;
        i++;
    }
    size_t first = i; // a ']' here is a member, not the end
    int found = 0;
    while (i < length) {
        unsigned char low = static_cast<unsigned char>(pattern[i]);
        if (low == ']' && i != first) {
            *member = found != negated;
            return i + 1;
        }
        unsigned char high = low;
        if (i + 2 < length && pattern[i + 1] == '-' && pattern[i + 2] != ']') {
            high = static_cast<unsigned char>(pattern[i + 2]);
            i += 3;
        } else {
            i += 1;
        }
        if (byte >= low && byte <= high)
            found = 1;
    }
    return 0;
}

// Matches the one-byte element at pattern[p] (anything but '*') against
// `byte`: the index behind the element, or no_match.
static size_t match_element(const char* pattern, size_t length, size_t p, unsigned char byte)
{
    if (pattern[p] == '?')
        return p + 1;
    if (pattern[p] == '[') {
        int member = 0;
        size_t behind = read_set(pattern, length, p, byte, &member);
        if (behind != 0)
            return member ? behind : no_match;
        // Never closed: the '[' stands for itself.
    }
    return static_cast<unsigned char>(pattern[p]) == byte ? p + 1 : no_match;
}

// 1 when the first `pattern_length` bytes of `pattern` match the first
// `path_length` bytes of `path`.
static int match_part(const char* pattern, size_t pattern_length, const char* path, size_t path_length)
{
    size_t p = 0, t = 0;
    size_t star = no_match; // the element behind the latest '*'
    size_t star_path = 0;   // where the bytes taken by that '*' end
    while (t < path_length) {
        if (p < pattern_length && pattern[p] == '*') {
            star = ++p;
            star_path = t;
            continue;
        }
        size_t next = p < pattern_length
                          ? match_element(pattern, pattern_length, p, static_cast<unsigned char>(path[t]))
                          : no_match;
        if (next != no_match) {
            p = next;
            t++;
        } else if (star != no_match) {
            p = star;
            t = ++star_path;
        } else {
            return 0;
        }
    }
    while (p < pattern_length && pattern[p] == '*')
        p++;
    return p == pattern_length;
}

int path_pattern_match(const char* pattern, const char* path)
{
    size_t pattern_length = bounded_length(pattern);
    size_t path_length = bounded_length(path);
    if (pattern_length > max_path_pattern || path_length > max_path_pattern)
        return 0;
    return match_part(pattern, pattern_length, path, path_length);
}

int path_pattern_names_folder_of(const char* pattern, const char* path)
{
    size_t pattern_length = bounded_length(pattern);
    size_t path_length = bounded_length(path);
    if (pattern_length > max_path_pattern || path_length > max_path_pattern)
        return 0;
    // The folder's path, with and without the '/' behind it; a '/' at the
    // start ends no folder.
    for (size_t i = 1; i < path_length; i++) {
        if (path[i] != '/')
            continue;
        if (match_part(pattern, pattern_length, path, i) ||
            match_part(pattern, pattern_length, path, i + 1))
            return 1;
    }
    return 0;
}

int path_pattern_selects(const char* pattern, const char* path)
{
    return path_pattern_match(pattern, path) || path_pattern_names_folder_of(pattern, path);
}
