// Fuzz targets over the module's real code.  Each target file defines its
// entry with FUZZ_ENTRY(name): in the fuzz build it is the fuzzer's entry
// point; in the ordinary test build it is fuzz_<name>(), which the
// regression test replays on every kept input.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#ifdef VADIDO_FUZZER
#define FUZZ_ENTRY(name) extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
#else
#define FUZZ_ENTRY(name) int fuzz_##name(const uint8_t* data, size_t size)
#endif

namespace fuzz {

// A file in memory holding `data`; returns its path (/proc/self/fd/N).
// The file is rewritten on each call and lives for the process.
const char* memory_file(const uint8_t* data, size_t size);

// A file for what a target writes, removed (so that the module makes it
// anew); returns its path.  output_root() is the folder it stands in, with
// '/' at its end, the extraction root of the module's writing (taken as
// the system finds it); output_file_bytes() reads back what was written.
const char* empty_output_file();
const char* output_root();
std::vector<uint8_t> output_file_bytes();

// Reports that `target` went wrong on the current input: in the fuzz build
// it ends the process so that the fuzzer keeps the input; in the regression
// replay it returns 1 (a target returns 0 for an input that passed).
int finding(const char* target, const char* what);

// In the fuzz build, sends standard output to the null device, once (the
// targets print a lot).
void quiet_output();

// Puts the module back to its start state and prepares an in-process run.
void fresh_module();

} // namespace fuzz
