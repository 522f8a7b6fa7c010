// The digest trailer of a file as vadido-unpack sees it: the trailer found
// from the end with the module's reader of its layout, and the bytes in
// front of it hashed with libsodium, apart from the module's own BLAKE2b,
// so that the two implementations check each other.
#pragma once

#include "pack/packer/minisign_format.h"

#include <cstdint>
#include <string>
#include <vector>

namespace unpack {

enum class DigestStatus {
    none,    // no trailer, and no main header that asks for one
    good,    // a trailer whose digest is that of the bytes in front
    damaged, // a digest that does not match, a bad or misplaced trailer, or a flag without one
};

// The trailer's signature as vadido-unpack judges it (unpack/signature.h).
enum class SignatureStatus {
    unsigned_file, // no signature (or no trailer)
    legacy,        // minisign's legacy signature, refused
    unchecked,     // no public key of its key id was given or trusted
    bad,           // a key of its id, but the signature or the global signature fails
    trusted,       // good by a key given with -P or in a trusted-keys file
};

struct SignatureFacts {
    SignatureStatus status = SignatureStatus::unsigned_file;
    minisign::Signature signature; // as the trailer holds it, untrusted but for its layout
};

struct DigestFacts {
    DigestStatus status = DigestStatus::none;
    const char* problem = nullptr; // the Damaged-file line, when damaged
    bool trailer_found = false;    // the file ends with a trailer of a good layout
    uint64_t trailer_start = 0;    // where it begins; the digest covers the bytes in front
    std::string digest_hex;        // the digest the trailer holds, 128 hexadecimal digits
    std::vector<uint8_t> digest;   // the same bytes
    bool has_signature = false;    // the trailer holds a signature block (legacy ones too)
    SignatureFacts signature;      // its signature, once judged
};

// Looks at the end of `file` and hashes the covered bytes; false with errno
// set when the file cannot be read.
bool check_file_digest(const std::string& file, DigestFacts* facts);

// Settles the status with what the archive said: `flagged`, the main
// header asks for a trailer; `archive_end` (when `read_to_end`), the offset
// right behind the end-of-archive marker, where the trailer must begin.
void judge_digest(DigestFacts* facts, bool flagged, bool read_to_end, int64_t archive_end);

// "good", "damaged" or "none".
const char* digest_status_name(DigestStatus status);

} // namespace unpack
