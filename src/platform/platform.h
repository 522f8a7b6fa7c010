// The one narrow interface between the module and the operating system.
//
// Everything the module needs from the system beyond printing with C stdio
// goes through these procedures: the process and its exit, the Break signal,
// standard input and the console, the archive stream (archive_stream.h),
// output files, file dates and attributes, directories and the display
// program.  The module was laid out for a single-tasking system with drive
// letters and backslashes; this layer maps those notions onto POSIX.
#pragma once

#include "common/format/archive_format.h" // attribute bits in the archive's terms

#include <cstddef>
#include <cstdint>

// ---------------------------------------------------------------------------
// Process, exit and the in-process seam
// ---------------------------------------------------------------------------

// Registers the routine that runs at every exit of the run (normal or not).
void platform_set_exit_routine(void (*routine)());

// Ends the run with the given code: runs the exit routine, flushes standard
// output and ends the process.  When an in-process runner is active (tests,
// fuzz targets), control goes back to platform_run_in_process instead.
[[noreturn]] void platform_exit(int code);

// Runs `body` with platform_exit leading back here rather than ending the
// process; returns the exit code (the body's return value when it returns).
int platform_run_in_process(int (*body)(void* context), void* context);

// Closes what a run left open, before the next run in the same process:
// the archive stream, an output file (discarded), the folders and the
// setup program's file it held, its copy of standard output.  The rest of
// the platform's part of a run lies in the run's records, which
// reset_module_state clears as a whole.
void platform_reset();

// True while a body runs through platform_run_in_process: such runs (tests
// and fuzz targets) never start a setup command.
bool platform_in_process();

// ---------------------------------------------------------------------------
// The own executable
// ---------------------------------------------------------------------------

// Writes the path the user sees for the running program into `buffer`
// (at most size - 1 characters): the kernel's name for the running file,
// else argument zero, else the default name.
void platform_find_own_path(char* buffer, size_t size, const char* argument_zero);

// The path to open as the archive stream: the kernel's handle on the running
// file where there is one (it survives renaming and long paths), else
// `own_path` itself.
const char* platform_own_file_to_open(const char* own_path);

// Makes platform_own_file_to_open return `path` (nullptr: back to normal),
// so that in-process runs read an archive file of their choice.
void platform_set_own_file(const char* path);

// ---------------------------------------------------------------------------
// Break: SIGINT, SIGTERM and SIGHUP
// ---------------------------------------------------------------------------

// Installs the signal handlers (no SA_RESTART) and ignores SIGPIPE.
void platform_install_break();

// True when a Break signal has been recorded and not yet acted upon.
bool platform_break_pending();

// From now on every Break signal is ignored.
void platform_ignore_break();

// ---------------------------------------------------------------------------
// Standard output: quiet mode and the console
// ---------------------------------------------------------------------------

// Saves the descriptor standard output has at start-up (the console).
void platform_save_console();

// Sends standard output to the null device.
void platform_stdout_to_null();

// Gives standard output back the descriptor it had at start-up.
void platform_stdout_to_console();

// ---------------------------------------------------------------------------
// Standard input and waiting
// ---------------------------------------------------------------------------

// True when standard output is a terminal.
bool platform_stdout_is_terminal();

// True when standard input is a terminal in raw (non-canonical) mode.
bool platform_stdin_is_raw_console();

// Result of platform_read_stdin_char besides a byte value 0..255.
inline constexpr int stdin_end = -1;          // end of input or a read error
inline constexpr int stdin_interrupted = -2;  // a signal cut the read short

// Reads one byte of standard input (after flushing standard output).
int platform_read_stdin_char();

// True when standard input is a terminal.
bool platform_stdin_is_terminal();

// The screen of the terminal on standard output, in character cells; 24
// rows of 80 when it does not tell.
struct TerminalSize {
    unsigned rows;    // lines the screen shows, at least 2
    unsigned columns; // characters of a line
};
TerminalSize platform_terminal_size();

// Reads one key at the terminal on standard input, with its line editing
// and echo off for this read only (standard input read as it is when it is
// no terminal): a byte value, stdin_end or stdin_interrupted.  The
// terminal's settings are as they were when it returns.
int platform_read_key();

// Sleeps whole seconds; returns false when a signal cut the sleep short.
bool platform_sleep_seconds(unsigned seconds);

// Makes every later sleep return at once (for fuzz targets, which run the
// module's code many thousand times in one process).
void platform_skip_sleeps(bool skip);

// ---------------------------------------------------------------------------
// Output files, dates, attributes and directories
// ---------------------------------------------------------------------------
//
// Every output path begins with the extraction root: the target directory
// up to its last '/' (or nothing, the current folder), taken as the system
// finds it.  Below the root, paths are walked one component at a time from
// the parent folder's descriptor without following symbolic links: a link
// is never written through, and what stands at a path is the link itself.

// Sets the extraction root of the output paths that follow.
void platform_set_output_root(const char* target_directory);

// Closes the folders held open from the last path walked (the walk keeps
// the folders of one path open for the next); for the end of a run.  A
// display program or the setup command, which may move folders, is run
// only after this.
void platform_release_folders();

// True when a component of `path` below the root that must be a folder
// (every one when `last_is_folder`, else all but the last) is a link.
bool platform_path_has_link(const char* path, bool last_is_folder);

// An open output file; text mode writes bytes unchanged on this system.
struct OutFile;

// The mode of a new file when nothing else is asked (less the umask).
inline constexpr unsigned plain_file_mode = 0666;

// Opens `path` for writing: a new file (permission bits `mode`, no other
// bits, less the umask) where nothing stands; where a regular file stands
// that may be written, a new file beside it that replaces it when closed (the file itself, emptied,
// when it has more than one name or the folder takes no new file); where a
// link, FIFO or device stands, a new file that replaces it.  Returns
// nullptr on failure (a folder stands there, or the file may not be written).
// A replacing new file takes the old file's owner when root runs, except
// with `as_program` (the file the setup command will run): then it is always
// a new file of the running user, beside the old one whatever its names,
// and only a folder that takes no new file leaves it written in place.
OutFile* platform_create_file(const char* path, bool as_program = false, unsigned mode = plain_file_mode);

// True when the open file is the old file itself, written in place.
bool platform_file_in_place(const OutFile* file);

// Writes `count` bytes, of which whole blocks of zeros become holes of the
// file; returns the number written (less on failure).
size_t platform_write_file(OutFile* file, const uint8_t* data, size_t count);

// Closes the file and puts it in place of the file it replaces; false (the
// file removed, a replaced one whole) when either failed.
bool platform_close_file(OutFile* file);

// Closes the file and removes it; a file it was to replace stays whole.
void platform_discard_file(OutFile* file);

// Reads the modification time of what stands at `path` as a packed
// date-time (date high, time low); false when nothing stands there.
bool platform_get_file_time(const char* path, uint32_t* packed);

// Local time of `seconds` (since 1970, UTC) as "YYYY-MM-DD hh:mm" into
// `text` (at least local_minute_text_size bytes); false when the system
// cannot convert it.
inline constexpr unsigned local_minute_text_size = 72;
bool platform_local_minute(int64_t seconds, char* text);

// Gives the open file the packed date-time as access and modification
// time; false when that failed or the value is not a real date-time.
bool platform_set_file_time(OutFile* file, uint32_t packed);

// Reports the attributes of what stands at `path` (0x10 directory, 0x01
// when no write permission bit is set); false when nothing stands there.
bool platform_get_attributes(const char* path, uint16_t* attributes);

// Sets the attributes of the open file: 0x01 removes every write
// permission bit; otherwise the mode stays.
bool platform_set_attributes(OutFile* file, uint16_t attributes);

// Makes one directory (`mode` less the umask); false on failure.
bool platform_make_directory(const char* path, unsigned mode);

// The system's reason (its error text) for the first failure of
// platform_create_file, platform_write_file, platform_close_file,
// platform_make_directory or platform_make_link since
// platform_forget_failure; "" when none failed.  The first is kept, since
// it is the cause of those behind it: a folder that could not be made
// before the file in it that could then not be opened.
const char* platform_failure_reason();

// Forgets the failure platform_failure_reason tells of.
void platform_forget_failure();

// ---------------------------------------------------------------------------
// Unix modes and exact times
// ---------------------------------------------------------------------------

// The process's umask, read once (the module never changes it).
unsigned platform_umask();

// Gives the open output file the permission bits `mode` and the time as
// modification and access time; false when the time was refused (the mode
// is set all the same, unless the file was made with it).
bool platform_set_file_mode_time(OutFile* file, unsigned mode, int64_t seconds, uint32_t nanoseconds);

// The modification time of an existing regular file in whole seconds;
// false when there is none.
bool platform_get_file_seconds(const char* path, int64_t* seconds);

// Makes a symbolic link to `target` at `path`: under a temporary name in
// its folder, renamed over whatever file or link is at `path` (never over a
// folder), then given the time without following it; false when it could
// not be made (nothing is left behind then).
bool platform_make_link(const char* path, const char* target, int64_t seconds, uint32_t nanoseconds);

// Gives the folder at `path` the permission bits `mode` and the time,
// reached without following links; false when it could not be reached.
bool platform_set_folder_mode_time(const char* path, unsigned mode, int64_t seconds, uint32_t nanoseconds);

// ---------------------------------------------------------------------------
// The setup command
// ---------------------------------------------------------------------------

// Keeps a read-only descriptor of the open output file (the one before
// kept is let go) until the run ends, so that its identity cannot pass to
// a file made later; false when it cannot be had.
bool platform_hold_output(OutFile* file);

// True when the regular file at `path` below the extraction root, walked
// without following links, is the file platform_hold_output kept.
bool platform_is_held_file(const char* path);

// The same check, giving a new read-only descriptor (closed on exec) of the
// file when it passes, for platform_run_program; -1 otherwise.
int platform_open_held_file(const char* path);

// Whether anyone but root and the running user can change what `path`
// leads to (see private_path.cpp for the rule).  platform_path_is_private
// walks the absolute `path` from '/', following links (each must be owned
// by root or the runner), and checks every folder on the way and what the
// last component names; a sticky folder above the last component passes.
// It puts the first path that fails into `failed` (at most failed_size - 1
// characters).  platform_name_is_private checks what stands at `path`
// itself, a link not followed (and never private).  A path that cannot be
// looked up passes both: nothing stands there to run.
bool platform_path_is_private(const char* path, char* failed, size_t failed_size);
bool platform_name_is_private(const char* path);

// The folder `folder` names (the current folder when empty) as the absolute
// path the system resolves it to (no "." or ".." in it), into `buffer`,
// without a trailing '/'; false when it cannot be entered or does not fit.
bool platform_absolute_folder(const char* folder, char* buffer, size_t size);

// True when the file system holding `path` is mounted noexec.
bool platform_on_noexec_file_system(const char* path);

// The room on the file system that holds `folder` (or, when it does not
// exist yet, the nearest folder on its path that does; "" is the current
// folder), as free to the running user.
struct FreeSpace {
    uint64_t block_size;  // the file system's unit of allocation in bytes
    uint64_t free_bytes;  // bytes the running user may still fill
    uint64_t free_inodes; // files, folders and links the running user may still make
    bool counts_inodes;   // the file system keeps a count of its inodes
};

// Fills `space`; false when the system tells nothing about it.
bool platform_free_space(const char* folder, FreeSpace* space);

// Result of platform_run_program when the program could not be started.
inline constexpr int run_not_started = -1;

// Runs `program` with the words `arguments` (argument zero first, ended by
// nullptr) in `folder`, without a shell, with the environment plus
// VADIDO_ARCHIVE=`archive` and VADIDO_TARGET=`folder`, and waits for it.
// Meanwhile SIGINT and SIGQUIT are ignored here (the terminal gives them to
// the program) and SIGTERM and SIGHUP are passed on to it.  Returns its exit
// status, 128 + N when signal N ended it, or run_not_started with the
// system's reason in `reason` (at most reason_size - 1 characters).
// A `descriptor` of the program (or -1) starts it from that descriptor
// unless the file begins with "#!": a script runs by its path, which its
// interpreter opens again.  It takes the descriptor and closes it.
int platform_run_program(const char* program, int descriptor, const char* const* arguments,
                         const char* folder, const char* archive, char* reason, size_t reason_size);

// Which folder a temporary-mode run made, and where.
struct FolderIdentity {
    int parent;      // the folder it was made in, kept open until it is removed
    uint64_t device; // st_dev of the folder made
    uint64_t inode;  // st_ino of the folder made
};

// Makes a new private folder for a temporary-mode run with mkdtemp under
// $TMPDIR (else /tmp); when that file system is mounted noexec or the
// folder cannot be made there, under $XDG_RUNTIME_DIR, else under
// $HOME/.cache.  A place for which `unfit` (when not nullptr) gives a
// reason is passed over as well.  Puts its path, with '/' behind it, into
// `folder` and its identity into `identity`.  False when none of them
// served; `tried` then names each place tried and why it did not serve.
bool platform_make_temporary_folder(char* folder, size_t size, FolderIdentity* identity, char* tried,
                                    size_t tried_size, const char* (*unfit)(const char* place));

// The places of temporary files and folders, in the order tried: index 0
// $TMPDIR (else /tmp), 1 $XDG_RUNTIME_DIR, 2 $HOME/.cache (made when
// missing, its path put into `buffer`); nullptr for a place the environment
// does not give.
inline constexpr int temporary_place_count = 3;
const char* platform_temporary_place(int index, char* buffer, size_t size);

// Removes the temporary folder `folder` ('/' behind it) and everything in
// it without following links: it is looked up by name in the parent kept
// open (which is closed), and emptied only when it is the folder `identity`
// tells; a link standing there is removed, never what it points to.  True
// when it is gone.
bool platform_remove_temporary_folder(const char* folder, const FolderIdentity& identity);

// ---------------------------------------------------------------------------
// Passwords
// ---------------------------------------------------------------------------

// Results of the password readers beside a line's length.
inline constexpr int password_too_long = -1;
inline constexpr int password_unreadable = -2;

// Shows `prompt` on the terminal and reads a line typed there with the echo
// off, into `buffer` without its line end.  Returns its length,
// password_too_long, or password_unreadable when there is no terminal (or
// the run is an in-process one, which never asks).
int platform_read_password(const char* prompt, char* buffer, size_t size);

// Reads the first line of the file at `path` into `buffer` without its line
// end.  Returns its length, password_too_long, or password_unreadable with
// the system's reason in `reason` (an in-process run reads no file).
int platform_read_first_line(const char* path, char* buffer, size_t size, char* reason, size_t reason_size);

// ---------------------------------------------------------------------------
// The display program
// ---------------------------------------------------------------------------

// Runs the display program in the current directory with the given
// arguments (argument zero first, ended by nullptr) and the program's own
// environment, and waits for it: only when what stands at its name is a
// regular file (not a link) that this run did not write.  Its status and a
// failure to start are ignored.
void platform_run_display_program(const char* const* arguments);

// Takes every run bit from the open output file and remembers the file, so
// that the display program is never started from a file this run wrote.
void platform_disarm_display_program(OutFile* file);

// ---------------------------------------------------------------------------
// Trusted keys and the private copy
// ---------------------------------------------------------------------------

// The system-wide file of trusted keys.  A build may name another file (the
// tests' build does not: they set the user's folders instead); nothing at
// run time moves it.
#ifndef VADIDO_SYSTEM_TRUSTED_KEYS
#define VADIDO_SYSTEM_TRUSTED_KEYS "/etc/vadido/trusted-keys"
#endif
inline constexpr char system_trusted_keys[] = VADIDO_SYSTEM_TRUSTED_KEYS;

// The user's file of trusted keys, vadido/trusted-keys under
// $XDG_CONFIG_HOME, or under $HOME/.config when that is unset or not an
// absolute path, into `buffer`; false when neither gives a place or the
// path does not fit.
bool platform_user_trusted_keys(char* buffer, size_t size);

// Results of platform_read_key_file beside a length.
inline constexpr int key_file_missing = -1; // nothing stands at the path
inline constexpr int key_file_refused = -2; // with the reason

// Reads the whole file at `path` into `buffer` (at most size - 1 bytes).  With `owner_rules`, a file that a user other than root or
// the running one owns, or that its group or others may write, is refused.
// Anything but a regular file, a larger file and a failed read are refused
// too, with the reason (at most reason_size - 1 characters).  An in-process
// run reads no file: every file is missing to it.
int platform_read_key_file(const char* path, bool owner_rules, char* buffer, size_t size, char* reason,
                           size_t reason_size);

// True when the open archive stream's file is owned by a user other than
// the running one, or its group or others may write it: another user could
// change it between the check of its bytes and their use.
bool stream_changeable_by_others();

// Copies the open archive stream's file into a new file of mode 0600 in the
// first of the temporary-mode places ($TMPDIR, else /tmp; $XDG_RUNTIME_DIR;
// $HOME/.cache) that takes it, removes the copy's name at once (the open
// copy stays readable, and nothing is left behind however the run ends) and
// reads the copy from the start from now on.  False when no place served;
// `tried` then names each place and why.
bool stream_switch_to_private_copy(char* tried, size_t tried_size);
// Large buffers
// ---------------------------------------------------------------------------

// `size` bytes of memory, for a buffer too large for the module's fixed
// records (the LZMA2 dictionary, which needs no zeros: its decoder reads
// only what it wrote); the pages take real memory only as they are
// written.  nullptr when the system gives none.
uint8_t* platform_take_memory(size_t size);

// Gives back memory that platform_take_memory handed out, with its size.
void platform_give_back_memory(uint8_t* memory, size_t size);
