// minisign's file formats as vadido-pack and vadido-unpack read and write
// them: public keys (the one-line base64 string, alone or in a key file
// behind its comment line), signature files (.minisig) and the key id as
// minisign prints it, and the check of a signature against a public key
// with libsodium.  Nothing here throws: a refusal comes back as a message.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace minisign {

inline constexpr size_t key_id_size = 8;
inline constexpr size_t public_key_size = 32;
inline constexpr size_t secret_key_size = 64;
inline constexpr size_t signature_size = 64;
inline constexpr size_t digest_size = 64;

using KeyId = std::array<uint8_t, key_id_size>;

inline constexpr char key_algorithm[] = "Ed";       // of keys, and of legacy signatures
inline constexpr char prehashed_algorithm[] = "ED"; // signatures of the BLAKE2b-512 digest
inline constexpr char untrusted_prefix[] = "untrusted comment: ";
inline constexpr char trusted_prefix[] = "trusted comment: ";
inline constexpr char legacy_signature_message[] = "legacy signature: sign again with a current minisign";

struct PublicKey {
    KeyId key_id{};
    std::array<uint8_t, public_key_size> key{};
};

// A signature as a .minisig file and a trailer's signature block hold it.
struct Signature {
    std::array<uint8_t, 2> algorithm{};        // "ED"; "Ed" is legacy
    KeyId key_id{};
    std::array<uint8_t, signature_size> signature{};        // of the digest
    std::string trusted_comment;                            // no line feed, no NUL
    std::array<uint8_t, signature_size> global_signature{}; // of signature + trusted comment
    std::string untrusted_comment;                          // checked by nothing
};

// The key id as minisign prints it: the 8 bytes read as a little-endian
// number, in 16 upper-case hexadecimal digits.
std::string key_id_text(const KeyId& key_id);

// Standard base64 with padding, as minisign writes it.
std::string base64_of(std::span<const uint8_t> bytes);

// The public key of a base64 key string (blanks around it allowed), or
// nullopt with the reason in `problem`.
std::optional<PublicKey> public_key_from_string(const std::string& text, std::string* problem);

// The public key of a key file's text: its first line that is neither
// empty nor a comment ("untrusted comment:" or '#').
std::optional<PublicKey> public_key_from_file_text(const std::string& text, std::string* problem);

// The text of a public key file as minisign writes it.
std::string public_key_file_text(const PublicKey& key);

// A signature file's text, parsed; nullopt with the reason in `problem`
// (a legacy signature is refused with legacy_signature_message).
std::optional<Signature> signature_from_file_text(const std::string& text, std::string* problem);

// The text of a .minisig file for `signature`.
std::string signature_file_text(const Signature& signature);

enum class Check {
    other_key, // the signature names another key id
    bad,       // the key's id, but the signature or the global signature fails
    good,      // both signatures good by this key
};

// Checks a prehashed signature of `digest` (the BLAKE2b-512 of the signed
// bytes) and its global signature with libsodium.
Check check_signature(const Signature& signature, std::span<const uint8_t> digest, const PublicKey& key);

} // namespace minisign
