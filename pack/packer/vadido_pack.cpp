// vadido-pack: makes self-extracting archives of files and folders.
//
//   vadido-pack [OPTIONS] OUTPUT INPUT...      (vadido-pack --help for more)
#include "pack/packer/packer.h"

#include <malloc.h>
#include <string>
#include <vector>

// The allocator's arenas: by default the C library gives every thread one
// of its own, and an arena keeps the memory of the largest chunk its thread
// compressed, so that with many cores the memory in use grew past the
// compressor's budget (a folder of 3 MB text files at method 1 took 377 MiB
// on 15 cores).  Four arenas keep it near the budget for a few percent of
// time.
constexpr int allocator_arenas = 4;

int main(int argument_count, char** arguments)
{
#ifdef M_ARENA_MAX
    mallopt(M_ARENA_MAX, allocator_arenas);
#endif
    std::vector<std::string> rest(arguments + 1, arguments + argument_count);
    return packer::run_packer(rest);
}
