// Starting the external display program and waiting for it.
#include "platform/platform.h"

#include "common/format/texts.h" // the display program is looked for in the current directory only
#include "platform/output_file.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

void platform_run_display_program(const char* const* arguments)
{
    // A link there could lead to a program the archive brought along.
    struct stat found;
    if (fstatat(AT_FDCWD, display_program_path, &found, AT_SYMLINK_NOFOLLOW) != 0 ||
        !S_ISREG(found.st_mode) || display_program_disarmed(found))
        return;
    // Everything printed so far must be out before the child writes.
    fflush(nullptr);
    // The program may move folders: the walk opens them again afterwards.
    platform_release_folders();
    // Started with vfork, as the setup command is, where posix_spawn would
    // bring in 1,500 bytes of the C library for the same.  The child only
    // starts the program or ends with _exit, which runs none of this
    // process's exit handlers, so that a child that fails to start cannot
    // delete the file being extracted.
    pid_t child = vfork();
    if (child == 0) {
        execve(display_program_path, const_cast<char* const*>(arguments), environ);
        _exit(127);
    }
    if (child < 0)
        return;
    int status;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
}
