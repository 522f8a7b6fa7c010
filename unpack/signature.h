// The trailer's signature as vadido-unpack checks it, with libsodium, apart
// from the module's own verifier: the public keys given with -P (a key
// string or a key file) and those of the trusted-keys files, the
// signature judged against them, the lines that say what was found, and
// the signature and the signed part written out so that minisign can
// check them itself.
#pragma once

#include "unpack/digest.h"

#include <string>
#include <vector>

namespace unpack {

// The trusted-keys files read: /etc/vadido/trusted-keys and
// $XDG_CONFIG_HOME/vadido/trusted-keys (~/.config when it is not set).
std::vector<std::string> trusted_key_files();

// The keys given with -P and those of the trusted-keys files that exist.
// A file owned by another user than root or the runner, writable by group
// or others, or with a line that holds no key, is refused: "PATH: reason"
// goes to `refusals` and none of its keys is taken.  False with the reason
// in `error` for a -P argument that is no key.
bool gather_keys(const std::vector<std::string>& arguments, std::vector<minisign::PublicKey>* keys,
                 std::vector<std::string>* refusals, std::string* error);

// Settles facts->signature.status against `keys`.
void judge_signature(DigestFacts* facts, const std::vector<minisign::PublicKey>& keys);

// The signature's line: "Signature: unsigned" or "Signed by key ID: ...".
std::string signature_line(const SignatureFacts& facts);

// "trusted", "unchecked", "bad", "legacy" or "unsigned".
const char* signature_status_name(SignatureStatus status);

// Writes the signature as a .minisig file at `path` (under a temporary
// name, then renamed); false with errno set when it cannot be written.
bool export_signature(const SignatureFacts& facts, const std::string& path);

// Writes the first `count` bytes of `file` (the signed part), whose
// BLAKE2b-512 must be `digest`, to `path` the same way; false with the
// reason in `problem`.
bool export_signed_part(const std::string& file, uint64_t count, const std::vector<uint8_t>& digest,
                        const std::string& path, std::string* problem);

} // namespace unpack
