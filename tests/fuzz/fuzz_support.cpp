// Support of the fuzz targets (see fuzz_entry.h).
#include "tests/fuzz/fuzz_entry.h"

#include "archive/crc32.h"
#include "base/run_state.h"
#include "control/entry_point.h"
#include "platform/platform.h"

#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

namespace fuzz {

const char* memory_file(const uint8_t* data, size_t size)
{
    static int descriptor = -1;
    static char path[64];
    if (descriptor < 0) {
        descriptor = memfd_create("fuzz-input", 0);
        if (descriptor < 0)
            abort();
        snprintf(path, sizeof path, "/proc/self/fd/%d", descriptor);
    }
    if (ftruncate(descriptor, 0) != 0 || pwrite(descriptor, data, size, 0) != static_cast<ssize_t>(size))
        abort();
    return path;
}

void quiet_output()
{
#ifdef VADIDO_FUZZER
    static bool done = false;
    if (done)
        return;
    done = true;
    fflush(stdout);
    int null_descriptor = open("/dev/null", O_WRONLY);
    if (null_descriptor >= 0) {
        dup2(null_descriptor, STDOUT_FILENO);
        close(null_descriptor);
    }
#endif
    // The regression replay keeps its output, which the test run shows.
}

void fresh_module()
{
    quiet_output();
    reset_module_state();
    build_crc_table();
    platform_skip_sleeps(true);
}

} // namespace fuzz
