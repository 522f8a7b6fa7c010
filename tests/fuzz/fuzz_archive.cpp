// Fuzz target: an arbitrary file image as the own executable, run with the
// verbose listing (every header found, read, checked and listed) and with
// the test command (every entry decoded and checked), without and with a
// password; then the same file through vadido-unpack's reader, which runs
// the module's reading code in process: read for its listing (links'
// targets decoded) and tested.
#include "tests/fuzz/fuzz_entry.h"

#include "unpack/reader.h"

#include "api/module_api.h"

FUZZ_ENTRY(archive)
{
    const char* path = fuzz::memory_file(data, size);
    static const char* const commands[] = {"-v", "-t", "-tgpw"};
    for (const char* command : commands) {
        fuzz::fresh_module();
        static char program[] = "vadido";
        char argument[8];
        int i = 0;
        for (; command[i] != '\0' && i < 7; i++)
            argument[i] = command[i];
        argument[i] = '\0';
        char* arguments[] = {program, argument, nullptr};
        module_run_program(path, 2, arguments);
    }
    for (unpack::Action action : {unpack::Action::read, unpack::Action::test}) {
        fuzz::fresh_module();
        unpack::ReadRequest request;
        request.file = path;
        request.action = action;
        request.password = "pw";
        // The digest is vadido-unpack's check before the reader runs; the
        // reader itself is fuzzed past a flag that asks for a trailer.
        request.trailer_found = true;
        unpack::ReadResult result;
        unpack::read_archive(request, nullptr, &result);
    }
    return 0;
}
