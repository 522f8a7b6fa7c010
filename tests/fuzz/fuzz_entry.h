// Fuzz targets over the module's real code.  Each target file defines its
// entry with FUZZ_ENTRY(name): in the fuzz build it is the fuzzer's entry
// point; in the ordinary test build it is fuzz_<name>(), which the
// regression test replays on every kept input.
#pragma once

#include <cstddef>
#include <cstdint>

#ifdef VADIDO_FUZZER
#define FUZZ_ENTRY(name) extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
#else
#define FUZZ_ENTRY(name) int fuzz_##name(const uint8_t* data, size_t size)
#endif

namespace fuzz {

// A file in memory holding `data`; returns its path (/proc/self/fd/N).
// The file is rewritten on each call and lives for the process.
const char* memory_file(const uint8_t* data, size_t size);

// In the fuzz build, sends standard output to the null device, once (the
// targets print a lot).
void quiet_output();

// Puts the module back to its start state and prepares an in-process run.
void fresh_module();

} // namespace fuzz
