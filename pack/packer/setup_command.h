// The setup command: the run block the packer stores in the main header
// from --run, --run-arg and --temp, checked against what is being packed.
#pragma once

#include "pack/packer/options.h"
#include "pack/packer/walk.h"

#include <cstdint>
#include <vector>

namespace packer {

// The run block's data for the options, or nothing when no --run was
// given.  PROGRAM must be absolute, or name (without a leading "./") a
// packed regular file with a run bit; throws PackError for anything else,
// before anything is written.
std::vector<uint8_t> setup_command_block(const Options& options, const std::vector<Source>& sources);

} // namespace packer
