// The module that goes in front of the archive: where the packer finds it
// when none is named, and the check that a named file is one.
#pragma once

#include <string>

namespace packer {

// The module used without --module: "vadido" in the folder of the running
// packer, or, where it is not there, in the folder above it (the layout of
// the build tree, which keeps the tools in a folder of their own).  Throws
// PackError when neither exists.
std::string default_module();

// Throws PackError unless `path` is a readable executable (ELF) file.
void check_module(const std::string& path);

} // namespace packer
