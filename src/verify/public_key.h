// A public key in the one-line form the signing tool prints and keeps in
// its .pub files: base64 (standard alphabet) of the two-byte algorithm
// "Ed", the 8-byte key id and the 32-byte Ed25519 key, 56 characters.
#pragma once

#include "common/format/trailer_format.h"
#include "verify/ed25519.h"

#include <cstddef>
#include <cstdint>

inline constexpr size_t public_key_text_size = 56; // base64 of the 42 bytes, no padding needed

// A key as read.
struct PublicKey {
    uint8_t key_id[signature_key_id_size];   // as the signature block holds it
    uint8_t key[ed25519_public_key_size];    // the Ed25519 public key
};

// Reads the `length` characters at the untrusted `text` as a key; false
// when they are not exactly one key in that form.
bool parse_public_key(PublicKey& key, const char* text, size_t length);

// The key id as the signing tool prints it: the 8 bytes read as a
// little-endian number, in 16 upper-case hexadecimal digits.
inline constexpr size_t key_id_text_size = 2 * signature_key_id_size + 1;
void format_key_id(char text[key_id_text_size], const uint8_t key_id[signature_key_id_size]);
