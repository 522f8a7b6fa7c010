// Support of the fuzz targets (see fuzz_entry.h).
#include "tests/fuzz/fuzz_entry.h"

#include "api/module_api.h"

#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fuzz {

namespace {

// A file in memory, made on first use, and the path that opens it.
struct MemoryFile {
    int descriptor; // the file, -1 until made
    char path[64];  // /proc/self/fd/<descriptor>
};

MemoryFile input_file = {-1, {}};

// The file a target writes: a real file (the module writes through no
// link, and /proc/self/fd/N is one) in a folder of its own, made on first
// use and removed when the process ends.
char written_folder[256];
char written_path[300];

void remove_written_folder()
{
    unlink(written_path);
    rmdir(written_folder);
}

// Makes the file if need be and empties it.
const char* emptied(MemoryFile& file, const char* name)
{
    if (file.descriptor < 0) {
        file.descriptor = memfd_create(name, 0);
        if (file.descriptor < 0)
            abort();
        snprintf(file.path, sizeof file.path, "/proc/self/fd/%d", file.descriptor);
    }
    if (ftruncate(file.descriptor, 0) != 0)
        abort();
    return file.path;
}

} // namespace

const char* memory_file(const uint8_t* data, size_t size)
{
    const char* path = emptied(input_file, "fuzz-input");
    if (pwrite(input_file.descriptor, data, size, 0) != static_cast<ssize_t>(size))
        abort();
    return path;
}

const char* empty_output_file()
{
    if (written_folder[0] == '\0') {
        const char* base = getenv("TMPDIR");
        snprintf(written_folder, sizeof written_folder, "%s/vadido-fuzz-XXXXXX",
                 base != nullptr && *base != '\0' ? base : "/tmp");
        if (mkdtemp(written_folder) == nullptr)
            abort();
        snprintf(written_path, sizeof written_path, "%s/output", written_folder);
        atexit(remove_written_folder);
    }
    // A new file each time, so that the module writes it in place.
    unlink(written_path);
    return written_path;
}

const char* output_root()
{
    static char root[sizeof written_folder + 1];
    snprintf(root, sizeof root, "%s/", written_folder);
    return root;
}

std::vector<uint8_t> output_file_bytes()
{
    int descriptor = open(written_path, O_RDONLY | O_CLOEXEC);
    struct stat status;
    if (descriptor < 0 || fstat(descriptor, &status) != 0)
        abort();
    std::vector<uint8_t> bytes(static_cast<size_t>(status.st_size));
    if (pread(descriptor, bytes.data(), bytes.size(), 0) != static_cast<ssize_t>(bytes.size()))
        abort();
    close(descriptor);
    return bytes;
}

int finding(const char* target, const char* what)
{
    fprintf(stderr, "fuzz target %s: %s\n", target, what);
#ifdef VADIDO_FUZZER
    abort(); // the fuzzer keeps the input as a finding
#endif
    return 1; // the regression replay fails on it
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
    module_fresh_state(true);
}

} // namespace fuzz
