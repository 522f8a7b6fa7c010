// vadido-pack: makes a self-extracting archive (or, with --archive-only, a
// bare archive) of files and folders.  run_packer is the whole program;
// the tool's main only hands it the arguments.
//
// A run settles everything that can be refused first — the options, the
// comment, the module, every input, the password — and only then writes:
// the module, the main header, each entry as it is prepared, the end
// marker, into a temporary file that is renamed to OUTPUT at the end.
#pragma once

#include <string>
#include <vector>

namespace packer {

// Runs the packer with the arguments behind argument zero; returns the
// exit code.  Messages go to standard error, help and -v lines to
// standard output.
int run_packer(const std::vector<std::string>& arguments);

} // namespace packer
