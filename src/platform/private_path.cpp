// Whether anyone but root and the running user can change a path: what the
// setup command's program, the folders on the way to it and the folders of
// the extracted tree must pass before the program starts.
//
// The rule: a file, folder or link is private when root or the runner owns
// it and (but for a link, whose own mode means nothing) neither its group
// nor others may write to it, with two allowances:
//  - group write, where the group is the runner's own primary group and has
//    no other member: /etc/group names it and lists no member for it, and
//    no other account in /etc/passwd has it as its primary group (a group
//    that /etc/group does not name, or a line of either file too long to
//    read whole, gives no allowance);
//  - a sticky folder above the last component (such as /tmp): others may
//    add names to it but neither rename nor remove those of root or the
//    runner, and every name walked through is checked in turn.
#include "platform/platform.h"

#include "common/per_run.h"


#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

static const char group_file[] = "/etc/group";
static const char account_file[] = "/etc/passwd";
static const unsigned line_size = 1024;      // longest line of those files read whole
static const unsigned walk_text_size = 4096; // a path, with the links met on the way put in
static const unsigned link_limit = 40;       // links followed in one walk, as the system does

// Whether the runner's primary group has no other member, once known in
// this run (the runner's ids do not change during a run).
enum GroupAnswer { group_unknown, group_alone, group_shared };
PER_RUN static GroupAnswer own_group_alone;

// ---------------------------------------------------------------------------
// The runner's own group
// ---------------------------------------------------------------------------

// What the lines of the two files told about the runner's primary group.
struct GroupSearch {
    uint64_t group;  // the runner's primary group id
    uint64_t runner; // the runner's user id
    bool named;      // /etc/group has a line for the group
    bool shared;     // a member is listed, another account has it as primary, or a line was too long
};

// The decimal number of field `index` (from 0) of a ':'-separated line;
// false when the line has no such field or it is not a number.  The value
// is counted in 64 bits on every architecture, so that a number of 2^32 or
// more stops the count with digits left and is no number, never one that
// wrapped round to a small id.
static bool number_field(const char* line, unsigned index, uint64_t* value)
{
    for (unsigned i = 0; i < index; i++) {
        line = strchr(line, ':');
        if (line == nullptr)
            return false;
        line++;
    }
    uint64_t number = 0;
    const char* digit = line;
    for (; *digit >= '0' && *digit <= '9' && number < 0x100000000u; digit++)
        number = number * 10 + static_cast<uint64_t>(*digit - '0');
    *value = number;
    return digit != line && (*digit == ':' || *digit == '\0');
}

// One line of /etc/group: name:password:id:members.
static void take_group_line(const char* line, GroupSearch& search)
{
    uint64_t id;
    if (!number_field(line, 2, &id) || id != search.group)
        return;
    search.named = true;
    const char* members = strchr(strchr(strchr(line, ':') + 1, ':') + 1, ':');
    if (members == nullptr || members[1] != '\0')
        search.shared = true;
}

// One line of /etc/passwd: name:password:user id:group id:...
static void take_account_line(const char* line, GroupSearch& search)
{
    uint64_t user, group;
    if (number_field(line, 2, &user) && number_field(line, 3, &group) && group == search.group &&
        user != search.runner)
        search.shared = true;
}

// Hands every line of `path` to `take`; a line too long to hold marks the
// group shared.  False when the file cannot be read.
static bool read_lines(const char* path, GroupSearch& search, void (*take)(const char*, GroupSearch&))
{
    int descriptor = open(path, O_RDONLY | O_CLOEXEC);
    if (descriptor < 0)
        return false;
    char line[line_size];
    char chunk[512];
    size_t used = 0;
    ssize_t got;
    while ((got = read(descriptor, chunk, sizeof chunk)) > 0) {
        for (ssize_t i = 0; i < got; i++) {
            if (chunk[i] != '\n' && used + 1 < sizeof line) {
                line[used++] = chunk[i];
                continue;
            }
            if (chunk[i] != '\n')
                search.shared = true;
            line[used] = '\0';
            take(line, search);
            used = 0;
        }
    }
    line[used] = '\0';
    take(line, search);
    close(descriptor);
    return got == 0;
}

static bool own_group_has_no_other_member()
{
    if (own_group_alone == group_unknown) {
        GroupSearch search = {getegid(), geteuid(), false, false};
        bool read = read_lines(group_file, search, take_group_line) &&
                    read_lines(account_file, search, take_account_line);
        own_group_alone = read && search.named && !search.shared ? group_alone : group_shared;
    }
    return own_group_alone == group_alone;
}

// ---------------------------------------------------------------------------
// The rule
// ---------------------------------------------------------------------------

static bool is_private(const struct stat& status, bool sticky_passes)
{
    if (status.st_uid != 0 && status.st_uid != geteuid())
        return false;
    mode_t mode = status.st_mode;
    if (S_ISLNK(mode) || (sticky_passes && S_ISDIR(mode) && (mode & S_ISVTX) != 0))
        return true;
    if ((mode & S_IWOTH) != 0)
        return false;
    return (mode & S_IWGRP) == 0 || (status.st_gid == getegid() && own_group_has_no_other_member());
}

bool platform_name_is_private(const char* path)
{
    struct stat status;
    if (lstat(path, &status) != 0)
        return true;
    return !S_ISLNK(status.st_mode) && is_private(status, false);
}

// ---------------------------------------------------------------------------
// The walk from '/'
// ---------------------------------------------------------------------------

// True when `text` holds nothing but '/'.
static bool only_slashes(const char* text)
{
    while (*text == '/')
        text++;
    return *text == '\0';
}

// The path walked, each link met replaced by its target.
PER_RUN static char walked[walk_text_size];

// Puts the target of the link named by the first `end` characters of the
// path walked in place of its last component, which starts at `at` (an
// absolute target in place of the whole); false when it cannot be read or
// the result does not fit.
static bool put_link_target(size_t at, size_t end)
{
    char target[walk_text_size];
    char kept = walked[end];
    walked[end] = '\0';
    ssize_t length = readlink(walked, target, sizeof target);
    walked[end] = kept;
    size_t keep = length > 0 && target[0] == '/' ? 0 : at;
    size_t tail = strlen(walked + end);
    if (length <= 0 || static_cast<size_t>(length) == sizeof target ||
        keep + static_cast<size_t>(length) + tail >= sizeof walked)
        return false; // a target that may have been cut too
    memmove(walked + keep + length, walked + end, tail + 1);
    memcpy(walked + keep, target, static_cast<size_t>(length));
    return true;
}

bool platform_path_is_private(const char* path, char* failed, size_t failed_size)
{
    size_t length = strnlen(path, sizeof walked);
    if (length == sizeof walked || path[0] != '/')
        return true;
    memcpy(walked, path, length + 1);
    unsigned links = 0;
    size_t at = 0; // where the component to check starts ('/' itself first)
    for (;;) {
        size_t end = at;
        while (walked[end] != '\0' && walked[end] != '/')
            end++;
        bool last = only_slashes(walked + end);
        char kept = walked[end];
        walked[end] = '\0';
        struct stat status;
        bool found = lstat(at == 0 ? "/" : walked, &status) == 0;
        bool passes = !found || is_private(status, !last);
        if (!passes)
            snprintf(failed, failed_size, "%s", at == 0 ? "/" : walked);
        walked[end] = kept;
        if (!passes || !found)
            return passes; // a name not there: the start fails on its own
        if (S_ISLNK(status.st_mode)) {
            if (++links > link_limit || !put_link_target(at, end))
                return true; // the start fails with the system's reason
            continue;
        }
        if (last || !S_ISDIR(status.st_mode))
            return true;
        for (at = end; walked[at] == '/'; at++) {
        }
    }
}
