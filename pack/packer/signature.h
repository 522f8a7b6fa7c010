// Signing what the packer writes: the trailer's signature block made with a
// minisign secret key (Ed25519 of the BLAKE2b-512 digest, minisign's
// prehashed signature, with its trusted comment and global signature), the
// default trusted comment, and the block's bytes in the trailer's layout
// (common/format/trailer_format.h).
#pragma once

#include "pack/packer/minisign_format.h"
#include "pack/packer/minisign_key.h"

#include <cstdint>
#include <ctime>
#include <span>
#include <string>
#include <vector>

namespace packer {

// The untrusted comment of the signatures the packer makes.
inline constexpr char packer_untrusted_comment[] = "signature from vadido-pack";

// minisign's default trusted comment for the file named `file_name`
// signed at `seconds` (since 1970).
std::string default_trusted_comment(const std::string& file_name, time_t seconds);

// Throws a usage error for a trusted comment the block cannot hold.
void check_trusted_comment(const std::string& comment);

// The prehashed signature of `digest` with its global signature.
minisign::Signature sign_digest(const SecretKey& key, std::span<const uint8_t> digest,
                                const std::string& trusted_comment);

// The signature block's bytes.
std::vector<uint8_t> signature_block_bytes(const minisign::Signature& signature);

} // namespace packer
