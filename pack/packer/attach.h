// --attach-signature: a signature made by `minisign -S` over a
// self-extractor's signed part (every byte in front of its trailer, as
// `vadido-unpack --export-signed-part` writes it) put into the
// self-extractor's trailer, once it verifies with the public key given.
// The file is rewritten under a temporary name and renamed into place, so
// that it is never left half-written.
#pragma once

#include <string>

namespace packer {

// Throws PackError for a signature that is not good by `public_key` (a key
// string or a key file) over `target`'s signed part, a target without a
// good trailer, or a failed write.
void attach_signature(const std::string& signature_file, const std::string& public_key,
                      const std::string& target);

} // namespace packer
