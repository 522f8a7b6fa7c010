// The trailer that ends a self-extractor or an archive
// (common/format/trailer_format.h): found and checked from the end of the file
// through a read procedure of the caller's, the digest of the bytes in
// front of it compared, and its signature checked against a public key.
// Everything read is untrusted; nothing here writes or runs anything.
#pragma once

#include "common/format/trailer_format.h"
#include "verify/ed25519.h"

#include <cstddef>
#include <cstdint>

// Reads `count` bytes at `offset` of the file into `buffer`; true when
// every one was read.
using TrailerRead = bool (*)(void* context, uint64_t offset, uint8_t* buffer, size_t count);

// What the end of a file holds.
enum class TrailerState {
    absent,  // no trailer's magic at the end
    good,    // a trailer that keeps every rule of its layout
    damaged, // the magic, then anything wrong: sizes, CRC, fields, a read that failed
    legacy,  // a good trailer but for its legacy signature (minisign's "Ed")
};

// The trailer as found.
struct Trailer {
    uint64_t start;                             // its first byte in the file; the digest covers the bytes in front
    uint32_t size;                              // its bytes, footer included
    uint8_t digest[trailer_digest_size];        // BLAKE2b-512 of the covered bytes, as stored
    bool has_signature;                         // a signature block follows the digest
    uint8_t key_id[signature_key_id_size];      // the signing key's id, as stored
    uint8_t signature[signature_size];          // of the digest
    unsigned trusted_comment_size;              // bytes of the trusted comment
    char trusted_comment[trailer_trusted_comment_limit + 1];     // NUL-terminated
    uint8_t global_signature[signature_size];   // of the signature and the trusted comment
    unsigned untrusted_comment_size;            // bytes of the untrusted comment
    char untrusted_comment[trailer_untrusted_comment_limit + 1]; // NUL-terminated; checked by nothing
};

// Looks at the end of the `file_size` bytes of a file and fills `trailer`
// when it finds one (good or legacy).
TrailerState find_trailer(Trailer& trailer, uint64_t file_size, TrailerRead read, void* context);

// True when the BLAKE2b-512 of the file's bytes in front of the trailer is
// its digest; false when they differ or cannot be read.
bool trailer_digest_matches(const Trailer& trailer, TrailerRead read, void* context);

// A trailer's signature against one public key.
enum class SignatureCheck {
    unsigned_trailer, // the trailer has no signature
    other_key,        // made with a key of another id
    bad,              // the key's id, but the signature or the global signature is not good
    good,             // both good by this key
};

SignatureCheck check_trailer_signature(const Trailer& trailer, const uint8_t key_id[signature_key_id_size],
                                       const uint8_t public_key[ed25519_public_key_size]);
