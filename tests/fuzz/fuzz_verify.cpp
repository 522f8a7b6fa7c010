// Fuzz target: the verifier's Ed25519 check, BLAKE2b and SHA-512 against
// libsodium on the same inputs; any difference is a finding.
//
// Input layout: a mode byte, 32 bytes of key, 64 bytes of signature, the
// rest the message (missing bytes count as zeros).  Mode bit 0: the key and
// signature are made by libsodium from a seed taken from the message's
// SHA-512, and the two fields are changes XORed into them, so that the
// fuzzer works near good signatures.  Mode bit 1: what is signed and
// checked is the message's 64-byte BLAKE2b digest, as minisign's prehashed
// signatures sign.  The byte behind the mode splits the message for the
// hashes' pieces.
#include "tests/fuzz/fuzz_entry.h"

#include "api/module_api.h"

#include <cstring>
#include <sodium.h>

namespace {

const size_t key_offset = 1;
const size_t signature_offset = key_offset + module_public_key_size;
const size_t message_offset = signature_offset + module_signature_size;
const uint8_t mode_signed = 1;
const uint8_t mode_prehashed = 2;

// The module's hashes of the message in two pieces equal libsodium's.
bool same_digests(const uint8_t* message, size_t size, size_t split, uint8_t blake2b_digest[64])
{
    uint8_t mine[64], theirs[64];
    split = size == 0 ? 0 : split % (size + 1);
    module_blake2b(message, split, message + split, size - split, mine);
    crypto_generichash(theirs, sizeof theirs, message, size, nullptr, 0);
    if (memcmp(mine, theirs, sizeof mine) != 0)
        return false;
    memcpy(blake2b_digest, mine, sizeof mine);
    module_sha512(message, split, message + split, size - split, mine);
    crypto_hash_sha512(theirs, message, size);
    return memcmp(mine, theirs, sizeof mine) == 0;
}

} // namespace

FUZZ_ENTRY(verify)
{
    if (sodium_init() < 0)
        return fuzz::finding("verify", "libsodium did not start");
    uint8_t fields[message_offset] = {};
    memcpy(fields, data, size < message_offset ? size : message_offset);
    const uint8_t* message = data + (size < message_offset ? size : message_offset);
    size_t message_size = size < message_offset ? 0 : size - message_offset;
    uint8_t digest[64];
    size_t split = size > 1 ? size_t(data[1]) * 17 : 0;
    if (!same_digests(message, message_size, split, digest))
        return fuzz::finding("verify", "a digest differs from libsodium's");
    if (fields[0] & mode_prehashed) {
        message = digest;
        message_size = sizeof digest;
    }
    uint8_t key[module_public_key_size], signature[module_signature_size];
    memcpy(key, fields + key_offset, sizeof key);
    memcpy(signature, fields + signature_offset, sizeof signature);
    if (fields[0] & mode_signed) {
        uint8_t seed[crypto_hash_sha512_BYTES], made_key[crypto_sign_PUBLICKEYBYTES];
        uint8_t secret[crypto_sign_SECRETKEYBYTES], made[crypto_sign_BYTES];
        crypto_hash_sha512(seed, message, message_size);
        crypto_sign_seed_keypair(made_key, secret, seed);
        crypto_sign_detached(made, nullptr, message, message_size, secret);
        for (size_t i = 0; i < sizeof key; i++)
            key[i] ^= made_key[i];
        for (size_t i = 0; i < sizeof signature; i++)
            signature[i] ^= made[i];
    }
    bool mine = module_signature_good(signature, message, message_size, key);
    bool theirs = crypto_sign_verify_detached(signature, message, message_size, key) == 0;
    if (mine != theirs)
        return fuzz::finding("verify", "the signature check differs from libsodium's");
    return 0;
}
