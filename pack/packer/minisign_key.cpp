// minisign's secret keys (see minisign_key.h).
#include "pack/packer/minisign_key.h"

#include "pack/packer/error.h"
#include "pack/packer/files.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace packer {

namespace {

// The decoded key file, field by field.
constexpr size_t kdf_algorithm_at = 2;
constexpr size_t checksum_algorithm_at = 4;
constexpr size_t salt_at = 6;
constexpr size_t salt_size = 32;
constexpr size_t operations_at = salt_at + salt_size;
constexpr size_t memory_at = operations_at + 8;
constexpr size_t secret_part_at = memory_at + 8; // key id, secret key, checksum: encrypted together
constexpr size_t checksum_size = 32;
constexpr size_t secret_part_size = minisign::key_id_size + minisign::secret_key_size + checksum_size;
// The salt runs from 6 up to 38, the two numbers stand at 38 and 46, and the secret part of 8 + 64
// + 32 = 104 bytes begins at 54, which makes 158 bytes in all. The offsets are the layout of the
// file, so changing one makes existing keys unreadable.
constexpr size_t key_file_bytes = secret_part_at + secret_part_size;
constexpr size_t key_file_limit = 4096; // bytes read of a key file
constexpr char scrypt_algorithm[] = "Sc";
constexpr char checksum_algorithm[] = "B2";
constexpr char secret_key_comment[] = "minisign encrypted secret key";

// Bytes wiped from memory when they go.
class SecretBytes {
public:
    // The size is fixed here and no member grows the vector, so it is not moved in memory, leaving
    // an unwiped copy behind. The zeros matter too: write_new_key leaves them in the fields that a
    // key without a password does not use.
    explicit SecretBytes(size_t size) : bytes_(size, 0) {}
    ~SecretBytes() { sodium_memzero(bytes_.data(), bytes_.size()); }
    SecretBytes(const SecretBytes&) = delete;
    SecretBytes& operator=(const SecretBytes&) = delete;
    uint8_t* data() { return bytes_.data(); }
    size_t size() const { return bytes_.size(); }

private:
    std::vector<uint8_t> bytes_;
};

uint64_t number_at(const uint8_t* bytes)
{
    uint64_t value = 0;
    // Starts with the highest byte, so the result does not depend on the byte order of the
    // machine: 00 00 10 00 00 00 00 00 gives 0x100000, which is 1 MiB.
    for (int i = 7; i >= 0; i--)
        value = (value << 8) | bytes[i];
    return value;
}

void put_number(uint8_t* bytes, uint64_t value)
{
    for (int i = 0; i < 8; i++)
        bytes[i] = static_cast<uint8_t>(value >> (8 * i));
}

void start_sodium()
{
    if (sodium_init() < 0)
        throw PackError("libsodium does not start");
}

// BLAKE2b-256 of "Ed", the key id and the secret key.
void key_checksum(const uint8_t* secret_part, uint8_t checksum[checksum_size])
{
    // The key id and the secret key lie side by side, so one copy of 72 bytes takes both. They
    // must be in the clear: read_secret_key calls this after apply_password, write_new_key before
    // it.
    uint8_t summed[2 + minisign::key_id_size + minisign::secret_key_size];
    memcpy(summed, minisign::key_algorithm, 2);
    memcpy(summed + 2, secret_part, sizeof summed - 2);
    crypto_generichash(checksum, checksum_size, summed, sizeof summed, nullptr, 0);
    sodium_memzero(summed, sizeof summed);
}

// XORs the secret part with the scrypt stream of the password and salt.
void apply_password(uint8_t* secret_part, const std::string& password, const uint8_t* salt,
                    uint64_t operations, uint64_t memory)
{
    SecretBytes stream(secret_part_size);
    if (crypto_pwhash_scryptsalsa208sha256(stream.data(), stream.size(), password.data(), password.size(), salt,
                                           operations, memory) != 0)
        throw PackError("the key cannot be derived from the password: scrypt needs " +
                        std::to_string(memory >> 20) + " MiB, which it did not get");
    // XOR undoes itself, so the same function encrypts and decrypts. A wrong password goes
    // unnoticed here; it gives other bytes, which then fail the checksum in read_secret_key.
    for (size_t i = 0; i < secret_part_size; i++)
        secret_part[i] ^= stream.data()[i];
}

// The decoded bytes of a key file's text, into `decoded`.
void decode_key_file(const std::string& path, SecretBytes& decoded)
{
    FileStart start = read_file_start(path, key_file_limit);
    std::string& text = start.bytes;
    size_t line_end = text.find('\n');
    if (start.longer || !text.starts_with(minisign::untrusted_prefix) || line_end == std::string::npos)
        throw PackError(path + ": not a minisign secret key file");
    // The key is the second line; what follows it is not looked at.
    std::string line = text.substr(line_end + 1);
    line = line.substr(0, line.find('\n'));
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    size_t length = 0;
    const char* end = nullptr;
    // The outcome is kept in a variable and not acted on at once, so that the wipes below come
    // before the throw.
    bool decoded_whole = sodium_base642bin(decoded.data(), decoded.size(), line.data(), line.size(), nullptr,
                                           &length, &end, sodium_base64_VARIANT_ORIGINAL) == 0 &&
                         end == line.data() + line.size() && length == key_file_bytes;
    sodium_memzero(text.data(), text.size());
    sodium_memzero(line.data(), line.size());
    if (!decoded_whole || memcmp(decoded.data(), minisign::key_algorithm, 2) != 0 ||
        memcmp(decoded.data() + checksum_algorithm_at, checksum_algorithm, 2) != 0)
        throw PackError(path + ": not a minisign secret key file");
}

void write_whole_file(const std::string& path, const std::string& text, mode_t mode)
{
    // O_EXCL makes the open fail when the name exists, even as a symbolic link, so a file that
    // appeared after refuse_existing looked is not overwritten.
    FileDescriptor file(open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode));
    if (file.get() < 0)
        throw PackError(path + ": " + system_error_text(errno));
    size_t done = 0;
    while (done < text.size()) {
        ssize_t wrote = write(file.get(), text.data() + done, text.size() - done);
        if (wrote < 0 && errno == EINTR)
            continue;
        // errno is saved first because unlink may change it. A write that takes no bytes sets no
        // error and is reported as a full disk. The file is removed so that no partial key stays
        // behind.
        if (wrote <= 0) {
            int error = errno;
            unlink(path.c_str());
            throw PackError(path + ": " + system_error_text(wrote < 0 ? error : ENOSPC));
        }
        done += static_cast<size_t>(wrote);
    }
    // Some write errors show only when the data goes to the disk; here they can still be reported
    // and the file taken back.
    if (fsync(file.get()) != 0) {
        int error = errno;
        unlink(path.c_str());
        throw PackError(path + ": " + system_error_text(error));
    }
}

void refuse_existing(const std::string& path)
{
    struct stat status;
    // lstat does not follow links, so a link that points nowhere counts as existing too.
    if (lstat(path.c_str(), &status) == 0)
        throw PackError(path + ": exists already; a key is never replaced");
}

} // namespace

SecretKey::~SecretKey()
{
    sodium_memzero(key.data(), key.size());
}

// Decodes the file, removes the encryption if there is any, then tests the checksum and the key
// pair. The password function is called only for an encrypted key. The key is filled in before the
// last test, so its contents must not be used after a throw.
void read_secret_key(const std::string& path, const std::function<const std::string&()>& password, SecretKey& key)
{
    start_sodium();
    SecretBytes decoded(key_file_bytes + 1);
    decode_key_file(path, decoded);
    uint8_t* bytes = decoded.data();
    uint8_t* secret_part = bytes + secret_part_at;
    bool encrypted = memcmp(bytes + kdf_algorithm_at, scrypt_algorithm, 2) == 0;
    if (!encrypted && (bytes[kdf_algorithm_at] != 0 || bytes[kdf_algorithm_at + 1] != 0))
        throw PackError(path + ": the key is encrypted in a way minisign does not know");
    if (encrypted)
        apply_password(secret_part, password(), bytes + salt_at, number_at(bytes + operations_at),
                       number_at(bytes + memory_at));
    uint8_t checksum[checksum_size];
    key_checksum(secret_part, checksum);
    const uint8_t* stored = secret_part + minisign::key_id_size + minisign::secret_key_size;
    // minisign leaves the checksum of a key without a password zero.
    bool zero = !encrypted && sodium_is_zero(stored, checksum_size);
    if (!zero && sodium_memcmp(checksum, stored, checksum_size) != 0)
        throw PackError(encrypted ? path + ": wrong password (or a damaged key file)"
                                  : path + ": the key file is damaged (its checksum does not match)");
    memcpy(key.key_id.data(), secret_part, minisign::key_id_size);
    memcpy(key.key.data(), secret_part + minisign::key_id_size, minisign::secret_key_size);
    // The public half must be the seed's: a damaged key would sign what
    // nobody can check.
    uint8_t public_key[crypto_sign_PUBLICKEYBYTES];
    SecretBytes derived(crypto_sign_SECRETKEYBYTES);
    // The 64-byte secret key is a 32-byte seed followed by the public key. Deriving the pair from
    // the seed rebuilds both halves, so the comparison finds a public half that does not belong to
    // it. When the stored checksum is zero, this is the only test of the key's bytes.
    crypto_sign_seed_keypair(public_key, derived.data(), key.key.data());
    if (sodium_memcmp(derived.data(), key.key.data(), crypto_sign_SECRETKEYBYTES) != 0)
        throw PackError(path + ": the key file is damaged (its public half is not its secret key's)");
}

minisign::PublicKey write_new_key(const std::string& prefix, const std::optional<std::string>& password)
{
    start_sodium();
    std::string secret_path = prefix + ".key";
    std::string public_path = prefix + ".pub";
    // Both names are tested before a key is made, so an existing .pub file is found before the
    // .key file is written.
    refuse_existing(secret_path);
    refuse_existing(public_path);
    minisign::PublicKey public_key;
    SecretBytes bytes(key_file_bytes);
    uint8_t* secret_part = bytes.data() + secret_part_at;
    randombytes_buf(public_key.key_id.data(), minisign::key_id_size);
    // The secret key is generated in its final place behind the key id, inside the buffer that
    // wipes itself.
    crypto_sign_keypair(public_key.key.data(), secret_part + minisign::key_id_size);
    memcpy(secret_part, public_key.key_id.data(), minisign::key_id_size);
    memcpy(bytes.data(), minisign::key_algorithm, 2);
    memcpy(bytes.data() + checksum_algorithm_at, checksum_algorithm, 2);
    // Without a password the scrypt fields and the checksum stay zero, which read_secret_key takes
    // for an unencrypted key. With one, the checksum has to be computed before apply_password,
    // since it is encrypted along with the key.
    if (password) {
        memcpy(bytes.data() + kdf_algorithm_at, scrypt_algorithm, 2);
        randombytes_buf(bytes.data() + salt_at, salt_size);
        put_number(bytes.data() + operations_at, key_operations_limit);
        put_number(bytes.data() + memory_at, key_memory_limit);
        key_checksum(secret_part, secret_part + minisign::key_id_size + minisign::secret_key_size);
        apply_password(secret_part, *password, bytes.data() + salt_at, key_operations_limit, key_memory_limit);
    }
    std::string text = std::string(minisign::untrusted_prefix) + secret_key_comment + "\n" +
                       minisign::base64_of(std::span<const uint8_t>(bytes.data(), bytes.size())) + "\n";
    try {
        write_whole_file(secret_path, text, 0600);
    } catch (const PackError&) {
        sodium_memzero(text.data(), text.size());
        throw;
    }
    sodium_memzero(text.data(), text.size());
    try {
        write_whole_file(public_path, minisign::public_key_file_text(public_key), 0644);
    } catch (const PackError&) {
        unlink(secret_path.c_str()); // this run made it: a key pair is written whole or not at all
        throw;
    }
    return public_key;
}

minisign::PublicKey public_key_argument(const std::string& key_or_file)
{
    std::string problem;
    // The argument is tried as a key first, so a file whose name is itself a valid key string is
    // not opened. The reason this try gives is dropped; a failure further down reports the one for
    // the file.
    if (std::optional<minisign::PublicKey> key = minisign::public_key_from_string(key_or_file, &problem))
        return *key;
    struct stat status;
    if (stat(key_or_file.c_str(), &status) != 0)
        throw PackError("'" + key_or_file + "' is neither a public key nor a file that holds one");
    FileStart start = read_file_start(key_or_file, key_file_limit);
    std::optional<minisign::PublicKey> key = minisign::public_key_from_file_text(start.bytes, &problem);
    if (!key)
        throw PackError(key_or_file + ": " + problem);
    return *key;
}

} // namespace packer
