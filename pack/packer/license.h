// The license the packer stores from --license FILE: the file read and
// checked (UTF-8 text of 1 to 256 KiB), then cut into the license blocks
// of the main header (common/format/license_block.h).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace packer {

// The offset of the first byte of `text` that is not part of well-formed
// UTF-8 (overlong forms, surrogates and code points past U+10FFFF are not),
// or of its first NUL; nothing when the whole text is such UTF-8.
std::optional<size_t> first_bad_utf8(const std::string& text);

// The license blocks' data for the file at `path`, in order.  Throws
// PackError, naming the file, for a file that cannot be read, is empty,
// longer than the limit or not UTF-8 text.
std::vector<std::vector<uint8_t>> license_blocks(const std::string& path);

} // namespace packer
