// Where decoded bytes go: the OutputSink feeds the CRC-32 and writes to the
// output file being extracted, if any.
#pragma once

#include <cstddef>
#include <cstdint>

struct OutFile;

inline constexpr unsigned output_name_size = 512; // up to 511 characters

extern OutFile* output_file;           // the file being written, or nullptr
extern char output_name[output_name_size]; // its name; empty when none

// Takes one block of decoded bytes (at most the work buffer's size).
void output_sink(const uint8_t* data, size_t count);
