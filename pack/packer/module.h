// The module that goes in front of the archive: the one built into the
// packer, or a file named with --module once it has been checked to be a
// VADIDO module.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace packer {

// The modules built into vadido-pack at build time, one per architecture:
// the static module of every architecture that was built, the building
// machine's first (its ordinary module where no static one was built);
// defined in the generated built_in_modules.cpp.
std::vector<std::span<const uint8_t>> built_in_modules();

// The architectures of the built-in modules, in that order.  This and
// choose_built_in_module are in the library vadido_built_in
// (built_in.cpp), not in the packer's.
std::vector<std::string> built_in_architectures();

// The built-in module for `architecture` (a name or alias of
// architecture.h), or without one for this machine's architecture (the
// building machine's module when none of this machine's is built in).
// Throws PackError for an unknown name (a usage error) or one whose module
// is not built in.
std::span<const uint8_t> choose_built_in_module(const std::optional<std::string>& architecture);

// The version written in a module's marker, or nothing when `bytes` carry
// no marker (see common/module_marker.h).
std::optional<std::string> module_version(std::span<const uint8_t> bytes);

// The words of the needs block that the module `bytes` understands, as its
// marker lists them; none for a marker without the list (a module of
// before) or for no marker.
std::vector<std::string> module_known_words(std::span<const uint8_t> bytes);

// The bytes of the module file at `path`.  Throws PackError unless it is a
// readable executable (ELF) file that carries the module marker, and, when
// `architecture` is given, one for that architecture.
std::vector<uint8_t> read_module(const std::string& path,
                                 const std::optional<std::string>& architecture = std::nullopt);

} // namespace packer
