// Attaching a minisign signature (see attach.h).
#include "pack/packer/attach.h"

#include "pack/packer/error.h"
#include "pack/packer/files.h"
#include "pack/packer/minisign_key.h"
#include "pack/packer/output.h"
#include "pack/packer/signature.h"
#include "pack/packer/trailer.h"

#include <cerrno>
#include <fcntl.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

namespace packer {

namespace {

constexpr size_t signature_file_limit = 16384; // a .minisig file's bytes read at most
constexpr size_t copy_piece = 1 << 20;         // bytes copied at a time

minisign::Signature read_signature_file(const std::string& path)
{
    FileStart start = read_file_start(path, signature_file_limit);
    std::string problem;
    std::optional<minisign::Signature> signature =
        start.longer ? std::nullopt : minisign::signature_from_file_text(start.bytes, &problem);
    if (!signature)
        throw PackError(path + ": " + (start.longer ? "not a minisign signature file" : problem));
    return *signature;
}

void check_good(const minisign::Signature& signature, std::span<const uint8_t> digest,
                const minisign::PublicKey& key, const std::string& signature_file, const std::string& target)
{
    switch (minisign::check_signature(signature, digest, key)) {
    case minisign::Check::good: return;
    case minisign::Check::other_key:
        throw PackError(signature_file + ": made with key " + minisign::key_id_text(signature.key_id) +
                        ", not with the key given (" + minisign::key_id_text(key.key_id) + ")");
    case minisign::Check::bad:
        throw PackError(signature_file + ": Bad signature (not of " + target + "'s signed part, or changed)");
    }
}

} // namespace

void attach_signature(const std::string& signature_file, const std::string& public_key,
                      const std::string& target)
{
    minisign::Signature signature = read_signature_file(signature_file);
    minisign::PublicKey key = public_key_argument(public_key);
    FileDescriptor input(open(target.c_str(), O_RDONLY | O_CLOEXEC));
    struct stat status;
    if (input.get() < 0 || fstat(input.get(), &status) != 0)
        throw PackError(target + ": " + system_error_text(errno));
    if (!S_ISREG(status.st_mode))
        throw PackError(target + ": not a regular file");
    uint64_t size = static_cast<uint64_t>(status.st_size);
    std::optional<FoundTrailer> trailer = read_trailer(input.get(), size, target);
    if (!trailer)
        throw PackError(target + ": has no digest trailer to hold a signature (packed with --no-digest?)");
    std::vector<uint8_t> digest = digest_of_file_start(input.get(), trailer->start, target);
    if (sodium_memcmp(digest.data(), trailer->digest.data(), digest.size()) != 0)
        throw PackError(target + ": Damaged file: its digest does not match");
    check_good(signature, digest, key, signature_file, target);

    // The bytes copied are hashed again: a file that changed since it was
    // checked is not given the signature.
    OutputFile output(target);
    crypto_generichash_state state;
    crypto_generichash_init(&state, nullptr, 0, digest.size());
    std::vector<uint8_t> piece(copy_piece);
    for (uint64_t at = 0; at < trailer->start;) {
        size_t count = trailer->start - at < copy_piece ? static_cast<size_t>(trailer->start - at) : copy_piece;
        ssize_t got = pread(input.get(), piece.data(), count, static_cast<off_t>(at));
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            throw PackError(target + ": " + (got < 0 ? system_error_text(errno) : "the file ended early"));
        output.write(std::span<const uint8_t>(piece.data(), static_cast<size_t>(got)));
        crypto_generichash_update(&state, piece.data(), static_cast<size_t>(got));
        at += static_cast<uint64_t>(got);
    }
    std::vector<uint8_t> copied(digest.size());
    crypto_generichash_final(&state, copied.data(), copied.size());
    if (copied != digest)
        throw PackError(target + ": changed while the signature was attached; nothing was changed");
    output.write(trailer_bytes(digest, signature_block_bytes(signature)));
    output.commit_with_mode(status.st_mode & 07777);
}

} // namespace packer
