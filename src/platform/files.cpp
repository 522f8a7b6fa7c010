// Output files, file dates, attributes and directories, all below the
// extraction root reached without following links (see find_place).
//
// Packed date-times (common/format/packed_date.h) are local time.
#include "platform/platform.h"

#include "common/format/packed_date.h"
#include "common/format/part_block.h"
#include "common/per_run.h"
#include "platform/local_time.h"
#include "platform/output_file.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

// ---------------------------------------------------------------------------
// The reason of a failure
// ---------------------------------------------------------------------------

// errno of the first failure of a call that makes or writes something
// since platform_forget_failure, or 0.
PER_RUN static int first_failure;

// Keeps errno as the reason of a failure unless one is kept already.
static void note_failure()
{
    if (first_failure == 0)
        first_failure = errno;
}

const char* platform_failure_reason()
{
    return first_failure != 0 ? strerror(first_failure) : "";
}

void platform_forget_failure()
{
    first_failure = 0;
}

// ---------------------------------------------------------------------------
// Places below the extraction root
// ---------------------------------------------------------------------------

// Characters of every output path that are the extraction root; set for
// each run by platform_set_output_root.
PER_RUN static size_t root_length;

// The umask plus one once read in this run, else 0: reading it takes two
// calls, and the run does not change it (see platform_umask).
PER_RUN static unsigned read_umask;

void platform_set_output_root(const char* target_directory)
{
    const char* last = strrchr(target_directory, '/');
    root_length = last != nullptr ? static_cast<size_t>(last - target_directory) + 1 : 0;
}

static const size_t place_text_size = 512; // paths of up to 511 characters

// The extended attribute that holds a folder's default ACL.
static const char default_acl_name[] = "system.posix_acl_default";

// Where a path's last component lies: the open folder that holds it (or
// AT_FDCWD for a component inside the root) and the component's name.
struct Place {
    int folder;      // descriptor of the folder, AT_FDCWD, or -1 while none
    bool owned;      // the folder is the place's to close (not a held one)
    unsigned depth;  // the folder's index among the held ones, else not_held
    const char* leaf; // the last component (the whole path inside the root)
    int stat_flags;  // AT_SYMLINK_NOFOLLOW below the root, else 0
    char text[place_text_size]; // the path, cut into components
};

static void leave_place(Place& place)
{
    if (place.folder >= 0 && place.owned)
        close(place.folder);
    place.folder = -1;
}

// The folders of the last path walked, from the root down, held open so
// that the next path in the same or a nearby folder opens only the folders
// that differ.  Each was opened as find_place opens it, so holding them
// changes no rule; the chain is cut where a path differs and dropped when
// the root differs or the run ends.  The run itself never removes or
// renames a folder (files and links take their names by a rename, which
// fails over a folder), so a held folder stays the one its path names as
// long as nothing else moves it.  Folders deeper than the limit are opened
// for each path again.
static const unsigned held_limit = 32; // folders held below the root
static const unsigned not_held = held_limit + 1;

// Whether a held folder has a default ACL, which decides the mode of a new
// file in it in place of the umask.
enum AclState : uint8_t { acl_unknown, acl_none, acl_some };

struct HeldFolders {
    bool rooted;                 // the root is held (the record starts all
                                 // zero, so that it takes no room in the executable)
    unsigned count;              // folders held below the root
    int folder[held_limit + 1];  // [0] the root, [i] the i-th folder below it
    size_t next[held_limit + 1]; // where the path goes on behind each (behind its '/')
    AclState acl[held_limit + 1]; // whether each has a default ACL, once looked at
    char text[place_text_size];  // the last path walked: each held folder was
                                 // opened for the part of it up to its next[]
};

PER_RUN static HeldFolders held;

// The place of the open output file, if any: a held folder it is in is
// handed over to it when the chain is cut, not closed under it.
PER_RUN static Place* open_file_place;

// Closes the held folders from the `from`-th on (0: the root too).
static void cut_held(unsigned from)
{
    for (unsigned k = from; held.rooted && k <= held.count; k++) {
        if (open_file_place != nullptr && open_file_place->folder == held.folder[k])
            open_file_place->owned = true;
        else
            close(held.folder[k]);
    }
    held.count = from > 0 ? from - 1 : 0;
    held.rooted = held.rooted && from > 0;
}

void platform_release_folders()
{
    cut_held(0);
}

// Finds the place of `path`.  The root is opened as the system finds it,
// links and all (that is the user's choice); each folder below it is opened
// relative to its parent without following links, so that no link planted
// in the target folder can turn a write elsewhere.  A held folder is taken
// again where this path reads as the last one up to the folder's '/'.
// False (errno ELOOP for a link) when a folder on the way cannot be opened.
static bool find_place(const char* path, Place& place)
{
    place.folder = -1;
    place.owned = false;
    place.depth = not_held;
    size_t length = strnlen(path, place_text_size);
    if (length == place_text_size) {
        errno = ENAMETOOLONG;
        return false;
    }
    char* text = place.text;
    memcpy(text, path, length + 1);
    char* last = strrchr(text, '/');
    char* leaf = last != nullptr ? last + 1 : text;
    size_t root = root_length == 0 && text[0] == '/' ? 1 : root_length;
    place.leaf = text;
    place.stat_flags = 0;
    if (static_cast<size_t>(leaf - text) < root) {
        place.folder = AT_FDCWD;
        return true;
    }
    size_t same = 0; // characters this path shares with the last one
    while (same < length && held.text[same] == text[same])
        same++;
    memcpy(held.text, text, length + 1);
    if (held.next[0] != root || same < root)
        cut_held(0);
    if (!held.rooted) {
        char kept = text[root];
        text[root] = '\0';
        held.folder[0] = open(root > 0 ? text : ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        text[root] = kept;
        held.next[0] = root;
        held.acl[0] = acl_unknown;
        held.rooted = held.folder[0] >= 0;
        if (!held.rooted)
            return false;
    }
    int folder = held.folder[0];
    unsigned depth = 0; // folders below the root walked
    for (char* component = text + root; component < leaf;) {
        char* end = strchr(component, '/');
        *end = '\0';
        const char* name = component;
        component = end + 1;
        size_t next = static_cast<size_t>(component - text);
        if (*name == '\0') // "a//b" is "a/b"
            continue;
        depth++;
        if (depth <= held.count && held.next[depth] == next && next <= same) {
            folder = held.folder[depth];
            continue;
        }
        if (depth <= held.count)
            cut_held(depth);
        int opened = openat(folder, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        struct stat status;
        if (opened < 0 && fstatat(folder, name, &status, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(status.st_mode))
            errno = ELOOP; // the open tells a link from a file only by chance
        if (place.owned)
            close(folder);
        folder = opened;
        if (folder < 0)
            return false;
        place.owned = depth > held_limit;
        if (!place.owned) {
            held.folder[depth] = folder;
            held.next[depth] = next;
            held.acl[depth] = acl_unknown;
            held.count = depth;
        }
    }
    place.folder = folder;
    place.depth = place.owned ? not_held : depth;
    place.leaf = *leaf != '\0' ? leaf : "."; // "dir/" is the folder itself
    place.stat_flags = AT_SYMLINK_NOFOLLOW;
    return true;
}

// True when a new file in the place's folder takes exactly the mode it is
// made with, less the umask: the folder is a held one without a default
// ACL (which would set the mode in the umask's place), looked at once.
static bool modes_plain(const Place& place)
{
    if (place.depth == not_held)
        return false;
    AclState& acl = held.acl[place.depth];
    if (acl == acl_unknown)
        acl = fgetxattr(place.folder, default_acl_name, nullptr, 0) < 0 && errno == ENODATA ? acl_none : acl_some;
    return acl == acl_none;
}

// The status of what stands at `path`, a link itself rather than what it
// points to; false when nothing is there.
static bool look_up(const char* path, struct stat* status)
{
    Place place;
    bool found = find_place(path, place) &&
                 fstatat(place.folder, place.leaf, status, place.stat_flags) == 0;
    leave_place(place);
    return found;
}

bool platform_path_has_link(const char* path, bool last_is_folder)
{
    Place place;
    bool link = false;
    struct stat status;
    if (!find_place(path, place))
        link = errno == ELOOP;
    else if (last_is_folder && fstatat(place.folder, place.leaf, &status, place.stat_flags) == 0)
        link = S_ISLNK(status.st_mode);
    leave_place(place);
    return link;
}

// ---------------------------------------------------------------------------
// Output files
// ---------------------------------------------------------------------------

// At most one output file is open at a time; its blocks are written straight
// to the descriptor.  An existing file is replaced through a new file beside
// it, which takes the old one's name only when it is complete.  Every output
// file is a regular file that starts empty, so that a block of the file
// holding only zero bytes is passed over with a seek rather than written,
// and the file system keeps it as a hole; the file's size is set when a
// hole ends it.
static const char temporary_prefix[] = ".vadido-";
static const unsigned temporary_letters = 6;
static const unsigned temporary_attempts = 100; // names tried before giving up
// Holes: blocks of hole_block_size zeros at multiples of it (common/format/part_block.h).
                                            // are passed over

struct OutFile {
    bool open;       // a file is open (the record starts all zero, so that
                     // it takes no room in the executable)
    int descriptor;  // the open file, while open
    bool in_place;   // the old file itself is written, emptied
    Place place;     // its folder (kept open) and name, while open
    char temporary[sizeof temporary_prefix + temporary_letters]; // the new
                     // file's name while it replaces the old one, else empty
    uint64_t size;   // bytes of the file so far, written or passed over
    bool hole_at_end; // the last of them were passed over: the file is
                     // shorter than size until settle_size
    unsigned made_mode; // the permission bits a new file was made with where
                     // it has exactly those, else no_made_mode
};

static const unsigned no_made_mode = ~0u;

PER_RUN static OutFile the_output_file;

// A temporary name: the prefix, then letters put in by stir_temporary_name.
static void start_temporary_name(char* name)
{
    memcpy(name, temporary_prefix, sizeof temporary_prefix);
    name[sizeof temporary_prefix - 1 + temporary_letters] = '\0';
}

// Puts fresh letters behind the prefix of `name`, stirring `state`.
static void stir_temporary_name(char* name, uint64_t& state)
{
    state = state * 6364136223846793005u + 1442695040888963407u;
    for (unsigned i = 0; i < temporary_letters; i++)
        name[sizeof temporary_prefix - 1 + i] = static_cast<char>('a' + (state >> (16 + 5 * i)) % 26);
}

// Makes a new file beside the old one under a name of letters that no
// other file has (O_EXCL, tried again on a clash); -1 when the folder takes
// no new file.  The letters come from where the stack lies, which differs
// from run to run, stirred for every try.
static int make_temporary(OutFile& file)
{
    char* name = file.temporary;
    start_temporary_name(name);
    uint64_t state = reinterpret_cast<uintptr_t>(&state);
    for (unsigned attempt = 0; attempt < temporary_attempts; attempt++) {
        stir_temporary_name(name, state);
        int descriptor = openat(file.place.folder, name,
                                O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, plain_file_mode);
        if (descriptor >= 0 || errno != EEXIST) {
            if (descriptor < 0)
                name[0] = '\0';
            return descriptor;
        }
    }
    name[0] = '\0';
    return -1;
}

// Opens the existing regular file for writing, as a test that it may be
// written (a file without write permission is refused), and returns what
// to write to: the file itself, emptied, when no new file can be made
// beside it or (but for a program) it has other names, else a new file
// with its permission bits and, for root and but for a program, its owner.
// The setup program must be the running user's own file, which no one else
// may write between its close and its start.
static int replace_regular(OutFile& file, bool as_program)
{
    const Place& place = file.place;
    int old = openat(place.folder, place.leaf, O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    struct stat status;
    if (old < 0 || fstat(old, &status) != 0 || !S_ISREG(status.st_mode)) {
        if (old >= 0)
            close(old);
        return -1;
    }
    int descriptor = status.st_nlink == 1 || as_program ? make_temporary(file) : -1;
    if (descriptor < 0) {
        file.in_place = true;
        return ftruncate(old, 0) == 0 ? old : (close(old), -1);
    }
    close(old);
    if (geteuid() == 0 && !as_program)
        fchownat(place.folder, file.temporary, status.st_uid, status.st_gid, AT_SYMLINK_NOFOLLOW);
    fchmod(descriptor, status.st_mode & 01777); // set-user-ID and set-group-ID cleared
    return descriptor;
}

OutFile* platform_create_file(const char* path, bool as_program, unsigned mode)
{
    OutFile& file = the_output_file;
    if (file.open)
        return nullptr;
    errno = 0;
    if (!find_place(path, file.place)) {
        note_failure();
        leave_place(file.place);
        return nullptr;
    }
    file.temporary[0] = '\0';
    file.in_place = false;
    file.size = 0;
    file.hole_at_end = false;
    const Place& place = file.place;
    bool plain = modes_plain(place);
    struct stat status;
    // Where nothing stands the new file is made at once; only where that
    // fails for a name taken (by anything, a link too, never followed) is
    // the path looked at.
    int descriptor = openat(place.folder, place.leaf, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
    file.made_mode = descriptor >= 0 && plain ? mode & ~platform_umask() : no_made_mode;
    if (descriptor < 0 && errno == EEXIST && fstatat(place.folder, place.leaf, &status, AT_SYMLINK_NOFOLLOW) == 0) {
        if (S_ISREG(status.st_mode))
            descriptor = replace_regular(file, as_program);
        else if (!S_ISDIR(status.st_mode))
            descriptor = make_temporary(file); // a link, a FIFO or a device is replaced, never opened
        else
            errno = EISDIR;
    }
    if (descriptor < 0) {
        note_failure();
        leave_place(file.place);
        return nullptr;
    }
    file.open = true;
    file.descriptor = descriptor;
    open_file_place = &file.place;
    return &file;
}

bool platform_file_in_place(const OutFile* file)
{
    return file->in_place;
}

// Writes all `count` bytes; false when the file takes no more.
static bool write_all(int descriptor, const uint8_t* data, size_t count)
{
    while (count > 0) {
        ssize_t written = write(descriptor, data, count);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0) {
            if (written == 0)
                errno = ENOSPC; // nothing taken: no room
            return false;
        }
        data += written;
        count -= static_cast<size_t>(written);
    }
    return true;
}

static bool all_zero(const uint8_t* data, size_t count)
{
    for (size_t i = 0; i < count; i++)
        if (data[i] != 0)
            return false;
    return true;
}

size_t platform_write_file(OutFile* file, const uint8_t* data, size_t count)
{
    // The data is cut where the file's blocks begin; a run of pieces that
    // hold only zeros is passed over, any other run written in one go.  A
    // piece of zeros at either end of the data may share its block with
    // data: that block is written then, and the bytes passed over in it read
    // as zeros.
    size_t done = 0;
    while (done < count) {
        size_t end = done;
        bool zeros = false;
        do {
            size_t piece = hole_block_size - (file->size + (end - done)) % hole_block_size;
            if (piece > count - end)
                piece = count - end;
            bool piece_zeros = all_zero(data + end, piece);
            if (end > done && piece_zeros != zeros)
                break;
            zeros = piece_zeros;
            end += piece;
        } while (end < count);
        size_t run = end - done;
        bool passed = zeros ? lseek(file->descriptor, static_cast<off_t>(run), SEEK_CUR) >= 0
                            : write_all(file->descriptor, data + done, run);
        if (!passed) {
            note_failure();
            break;
        }
        file->size += run;
        file->hole_at_end = zeros;
        done = end;
    }
    return done;
}

// Gives a file that ends in a hole its size, before its time is set (which
// setting the size would change) and when it is closed; false when that
// failed.
static bool settle_size(OutFile* file)
{
    if (file->hole_at_end && ftruncate(file->descriptor, static_cast<off_t>(file->size)) != 0)
        return false;
    file->hole_at_end = false;
    return true;
}

// Removes what was written to the closed file: the new file beside the
// old one (which stays whole), or the file itself.
static void remove_written(OutFile* file)
{
    const char* name = file->temporary[0] != '\0' ? file->temporary : file->place.leaf;
    unlinkat(file->place.folder, name, 0);
}

// Forgets the closed file and its folder.
static void forget_file(OutFile* file)
{
    file->open = false;
    file->temporary[0] = '\0';
    open_file_place = nullptr;
    leave_place(file->place);
}

void platform_discard_file(OutFile* file)
{
    close(file->descriptor);
    remove_written(file);
    forget_file(file);
}

bool platform_close_file(OutFile* file)
{
    const Place& place = file->place;
    bool settled = settle_size(file);
    bool done = close(file->descriptor) == 0 && settled &&
                (file->temporary[0] == '\0' ||
                 renameat(place.folder, file->temporary, place.folder, place.leaf) == 0);
    if (!done) {
        note_failure();
        remove_written(file);
    }
    forget_file(file);
    return done;
}

// The files this run wrote under the display program's name, by device
// and inode; when more are written than the table holds, every file
// counts as one of them.
static const unsigned disarmed_limit = 8;
static struct {
    dev_t device[disarmed_limit]; // each file's device
    ino_t inode[disarmed_limit];  // and its inode, held by the same index
    unsigned count;               // entries in use
    bool overflowed;              // more files were written than the table holds
} disarmed PER_RUN;

void platform_disarm_display_program(OutFile* file)
{
    struct stat status;
    bool known = fstat(file->descriptor, &status) == 0;
    if (known)
        fchmod(file->descriptor, status.st_mode & 07777 & ~(S_IXUSR | S_IXGRP | S_IXOTH));
    if (!known || disarmed.count == disarmed_limit) {
        disarmed.overflowed = true;
        return;
    }
    disarmed.device[disarmed.count] = status.st_dev;
    disarmed.inode[disarmed.count++] = status.st_ino;
}

bool display_program_disarmed(const struct stat& status)
{
    for (unsigned i = 0; i < disarmed.count; i++)
        if (disarmed.device[i] == status.st_dev && disarmed.inode[i] == status.st_ino)
            return true;
    return disarmed.overflowed;
}

// ---------------------------------------------------------------------------
// Dates
// ---------------------------------------------------------------------------

static constexpr uint32_t earliest_packed = pack_date_time(packed_first_year, 1, 1, 0, 0, 0);
static constexpr uint32_t latest_packed = pack_date_time(packed_last_year, 12, 31, 23, 59, 58);

static uint32_t packed_from_time(int64_t seconds)
{
    LocalTime local;
    if (!local_time_from_seconds(seconds, &local) || local.year < packed_first_year)
        return earliest_packed;
    if (local.year > packed_last_year)
        return latest_packed;
    return pack_date_time(static_cast<int>(local.year), local.month, local.day, local.hours,
                          local.minutes, local.seconds);
}

bool platform_local_minute(int64_t seconds, char* text)
{
    LocalTime local;
    if (!local_time_from_seconds(seconds, &local))
        return false;
    snprintf(text, local_minute_text_size, "%04lld-%02d-%02d %02d:%02d",
             static_cast<long long>(local.year), local.month, local.day, local.hours, local.minutes);
    return true;
}

static int days_in_month(int year, int month)
{
    static const int days[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    return month == 2 && leap ? 29 : days[month - 1];
}

// Turns a packed date-time into local time; false when a field is out of
// range (no such date or time to set).
static bool time_from_packed(uint32_t packed, time_t* seconds)
{
    DateTimeFields t = unpack_date_time(packed);
    LocalTime local = {t.year, static_cast<int>(t.month), static_cast<int>(t.day),
                       static_cast<int>(t.hours), static_cast<int>(t.minutes),
                       static_cast<int>(t.seconds)};
    if (local.month < 1 || local.month > 12 || local.day < 1 ||
        local.day > days_in_month(static_cast<int>(local.year), local.month) || local.hours > 23 ||
        local.minutes > 59 || local.seconds > 58)
        return false;
    *seconds = static_cast<time_t>(seconds_from_local_time(local));
    return true;
}

bool platform_get_file_time(const char* path, uint32_t* packed)
{
    struct stat status;
    if (!look_up(path, &status))
        return false;
    *packed = packed_from_time(status.st_mtim.tv_sec);
    return true;
}

bool platform_set_file_time(OutFile* file, uint32_t packed)
{
    time_t seconds;
    if (!time_from_packed(packed, &seconds))
        return false;
    struct timespec times[2] = {{seconds, 0}, {seconds, 0}};
    settle_size(file);
    return futimens(file->descriptor, times) == 0;
}

// ---------------------------------------------------------------------------
// Attributes and directories
// ---------------------------------------------------------------------------

static const mode_t write_bits = S_IWUSR | S_IWGRP | S_IWOTH;

bool platform_get_attributes(const char* path, uint16_t* attributes)
{
    struct stat status;
    if (!look_up(path, &status))
        return false;
    uint16_t result = 0;
    if (S_ISDIR(status.st_mode))
        result |= attribute_directory;
    if ((status.st_mode & write_bits) == 0)
        result |= attribute_read_only;
    *attributes = result;
    return true;
}

bool platform_set_attributes(OutFile* file, uint16_t attributes)
{
    // The hidden, system and archive bits have no counterpart here.
    struct stat status;
    if ((attributes & attribute_read_only) == 0)
        return true;
    return fstat(file->descriptor, &status) == 0 &&
           fchmod(file->descriptor, status.st_mode & 07777 & ~write_bits) == 0;
}

bool platform_make_directory(const char* path, unsigned mode)
{
    Place place;
    bool made = find_place(path, place) && mkdirat(place.folder, place.leaf, static_cast<mode_t>(mode)) == 0;
    if (!made)
        note_failure();
    leave_place(place);
    return made;
}

// ---------------------------------------------------------------------------
// Unix modes and exact times
// ---------------------------------------------------------------------------

// A time as the kernel takes it, for access and modification time alike.
static void both_times(struct timespec* times, int64_t seconds, uint32_t nanoseconds)
{
    times[0].tv_sec = static_cast<time_t>(seconds);
    times[0].tv_nsec = static_cast<long>(nanoseconds);
    times[1] = times[0];
}

unsigned platform_umask()
{
    if (read_umask == 0) {
        mode_t mask = umask(0);
        umask(mask);
        read_umask = mask + 1;
    }
    return read_umask - 1;
}

bool platform_set_file_mode_time(OutFile* file, unsigned mode, int64_t seconds, uint32_t nanoseconds)
{
    settle_size(file); // before the mode: a change of size takes the set-user-ID bit
    if (mode != file->made_mode)
        fchmod(file->descriptor, static_cast<mode_t>(mode));
    struct timespec times[2];
    both_times(times, seconds, nanoseconds);
    return futimens(file->descriptor, times) == 0;
}

bool platform_get_file_seconds(const char* path, int64_t* seconds)
{
    struct stat status;
    if (!look_up(path, &status) || !S_ISREG(status.st_mode))
        return false;
    *seconds = status.st_mtim.tv_sec;
    return true;
}

bool platform_make_link(const char* path, const char* target, int64_t seconds, uint32_t nanoseconds)
{
    Place place;
    char name[sizeof temporary_prefix + temporary_letters];
    start_temporary_name(name);
    uint64_t state = reinterpret_cast<uintptr_t>(&state);
    bool made = false;
    bool found = find_place(path, place);
    for (unsigned attempt = 0; found && !made && attempt < temporary_attempts; attempt++) {
        stir_temporary_name(name, state);
        made = symlinkat(target, place.folder, name) == 0;
        if (!made && errno != EEXIST)
            break;
    }
    // Renamed over a file or a link; over a folder the rename fails.
    bool placed = made && renameat(place.folder, name, place.folder, place.leaf) == 0;
    if (!placed)
        note_failure();
    if (made && !placed)
        unlinkat(place.folder, name, 0);
    struct timespec times[2];
    both_times(times, seconds, nanoseconds);
    if (placed)
        utimensat(place.folder, place.leaf, times, AT_SYMLINK_NOFOLLOW);
    leave_place(place);
    return placed;
}

// A folder that has its mode already is given its time by name, as a
// link would be (never followed), else opened for both.
bool platform_set_folder_mode_time(const char* path, unsigned mode, int64_t seconds, uint32_t nanoseconds)
{
    Place place;
    struct stat status;
    struct timespec times[2];
    both_times(times, seconds, nanoseconds);
    int folder = -1;
    bool done = false;
    if (find_place(path, place) && fstatat(place.folder, place.leaf, &status, AT_SYMLINK_NOFOLLOW) == 0 &&
        S_ISDIR(status.st_mode)) {
        done = (status.st_mode & 07777) == mode && utimensat(place.folder, place.leaf, times, AT_SYMLINK_NOFOLLOW) == 0;
        if (!done)
            folder = openat(place.folder, place.leaf, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    }
    leave_place(place);
    if (folder >= 0) {
        done = fchmod(folder, static_cast<mode_t>(mode)) == 0 && futimens(folder, times) == 0;
        close(folder);
    }
    return done;
}

// ---------------------------------------------------------------------------
// The setup program's file
// ---------------------------------------------------------------------------

// The setup program this run wrote, held open read-only: so the file keeps
// its inode number, and no file made after it can have it.
struct HeldFile {
    bool open;      // a file is held
    int descriptor; // its read-only descriptor, while open
};

PER_RUN static HeldFile held_file;

static void release_held_file()
{
    if (held_file.open)
        close(held_file.descriptor);
    held_file.open = false;
}

static bool same_file(const struct stat& one, const struct stat& other)
{
    return one.st_dev == other.st_dev && one.st_ino == other.st_ino;
}

bool platform_hold_output(OutFile* file)
{
    release_held_file();
    if (!file->open)
        return false;
    const char* name = file->temporary[0] != '\0' ? file->temporary : file->place.leaf;
    int descriptor = openat(file->place.folder, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    struct stat opened, written;
    if (descriptor >= 0 && fstat(descriptor, &opened) == 0 && fstat(file->descriptor, &written) == 0 &&
        same_file(opened, written)) {
        held_file = {true, descriptor};
        return true;
    }
    if (descriptor >= 0)
        close(descriptor);
    return false;
}

int platform_open_held_file(const char* path)
{
    Place place;
    place.folder = -1;
    int descriptor = held_file.open && find_place(path, place)
                         ? openat(place.folder, place.leaf, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC)
                         : -1;
    leave_place(place);
    struct stat found, held;
    if (descriptor >= 0 && fstat(descriptor, &found) == 0 && S_ISREG(found.st_mode) &&
        fstat(held_file.descriptor, &held) == 0 && same_file(found, held))
        return descriptor;
    if (descriptor >= 0)
        close(descriptor);
    return -1;
}

bool platform_is_held_file(const char* path)
{
    int descriptor = platform_open_held_file(path);
    if (descriptor >= 0)
        close(descriptor);
    return descriptor >= 0;
}

// ---------------------------------------------------------------------------
// What a run left open
// ---------------------------------------------------------------------------

void reset_output_files()
{
    if (the_output_file.open)
        platform_discard_file(&the_output_file);
    platform_release_folders();
    release_held_file();
}
