// minisign's secret keys as vadido-pack reads and writes them: the key file
// of one base64 line behind its comment line, its secret part encrypted
// with a key derived from the password by scrypt (minisign's default) or
// kept plain, with a BLAKE2b-256 checksum that tells a wrong password.
// New key pairs are written as minisign writes them.
#pragma once

#include "pack/packer/minisign_format.h"

#include <functional>
#include <optional>
#include <string>

namespace packer {

// A secret key, wiped from memory when it goes.
struct SecretKey {
    minisign::KeyId key_id{};
    std::array<uint8_t, minisign::secret_key_size> key{}; // libsodium's: seed, then public key
    SecretKey() = default;
    SecretKey(const SecretKey&) = delete;
    SecretKey& operator=(const SecretKey&) = delete;
    ~SecretKey();
};

// The memory scrypt takes for minisign's encrypted keys.
inline constexpr unsigned long long key_memory_limit = 1ull << 30;
inline constexpr unsigned long long key_operations_limit = 1ull << 25;

// Reads the secret key file at `path`; `password` is called only when the
// key is encrypted.  Throws PackError for a file that is not a key, a
// damaged one, or a wrong password.
void read_secret_key(const std::string& path, const std::function<const std::string&()>& password, SecretKey& key);

// Writes a new key pair: PREFIX.key (mode 0600) and PREFIX.pub, encrypted
// with `password` when one is given.  Refuses to replace either file;
// leaves neither behind when it fails.  Returns the public key.
minisign::PublicKey write_new_key(const std::string& prefix, const std::optional<std::string>& password);

// A public key given as a key string or as the name of a file holding one.
minisign::PublicKey public_key_argument(const std::string& key_or_file);

} // namespace packer
