// The cores this process may use: the CPUs of its affinity mask (which
// containers, CI runners and `taskset` limit), not all the machine has.
#pragma once

namespace compressor {

// At least 1.
unsigned available_cores();

} // namespace compressor
