// Test support: signed self-extractors without the packer's signing.  A
// packed self-extractor, which ends with an unsigned trailer, gets a
// trailer with a signature block made with libsodium exactly as the
// signing tool signs the covered bytes: Ed25519 of their BLAKE2b-512 digest
// ("ED"), or of the bytes themselves for the legacy kind ("Ed"), and the
// global signature over the signature and the trusted comment.  Keys are
// key pairs from a seed with an id, shown in the tool's one-line form and
// its .pub file.
#pragma once

#include <cstdint>
#include <string>

namespace sfx {

// A key pair as the signing tool keeps one: an id and an Ed25519 pair.
struct SigningKey {
    uint8_t key_id[8];
    uint8_t public_key[32];
    uint8_t secret_key[64];

    explicit SigningKey(uint8_t seed);
    // The public key's one line: base64 of "Ed", the id and the key.
    std::string public_key_text() const;
    // The .pub file: its comment line and the key's line.
    std::string public_key_file() const;
    // The id as the tool prints it: 16 upper-case hexadecimal digits of the
    // 8 bytes read as a little-endian number.
    std::string id_text() const;
};

struct SignOptions {
    std::string trusted_comment = "timestamp:1700000000\tfile:out.sfx";
    std::string untrusted_comment = "signature from minisign secret key";
    bool legacy = false; // "Ed": the signature of the covered bytes themselves
};

// `bytes`, a self-extractor or archive that ends with an unsigned trailer,
// with that trailer replaced by a signed one over the same covered bytes.
std::string signed_copy(const std::string& bytes, const SigningKey& key, const SignOptions& options = {});

// `bytes` with its unsigned trailer replaced by one that carries the
// signature of a signature file (.minisig: untrusted comment, signature,
// trusted comment and global signature lines) made over its covered part.
std::string with_signature_file(const std::string& bytes, const std::string& signature_file);

// The covered bytes of a file that ends with a trailer: everything in
// front of it.
std::string covered_part(const std::string& bytes);

} // namespace sfx
