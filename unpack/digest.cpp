// The digest trailer as vadido-unpack checks it (see digest.h).
#include "unpack/digest.h"

#include "api/module_api.h"
#include "common/format/texts.h"
#include "common/format/trailer_format.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace unpack {

namespace {

constexpr size_t hash_piece = 1 << 20; // bytes read and hashed at a time

bool read_exactly(void* context, uint64_t offset, uint8_t* buffer, size_t count)
{
    int descriptor = *static_cast<int*>(context);
    size_t done = 0;
    while (done < count) {
        ssize_t got = pread(descriptor, buffer + done, count - done, static_cast<off_t>(offset + done));
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return false;
        done += static_cast<size_t>(got);
    }
    return true;
}

// libsodium's BLAKE2b-512 of the file's first `count` bytes against `digest`.
bool covered_bytes_match(int descriptor, uint64_t count, const uint8_t* digest)
{
    crypto_generichash_state state;
    crypto_generichash_init(&state, nullptr, 0, crypto_generichash_BYTES_MAX);
    std::vector<uint8_t> piece(hash_piece);
    for (uint64_t at = 0; at < count;) {
        size_t size = count - at < hash_piece ? static_cast<size_t>(count - at) : hash_piece;
        if (!read_exactly(&descriptor, at, piece.data(), size))
            return false;
        crypto_generichash_update(&state, piece.data(), size);
        at += size;
    }
    uint8_t computed[crypto_generichash_BYTES_MAX];
    crypto_generichash_final(&state, computed, sizeof computed);
    return sodium_memcmp(computed, digest, sizeof computed) == 0;
}

std::string hex_of(const uint8_t* bytes, size_t count)
{
    static const char digits[] = "0123456789abcdef";
    std::string hex;
    for (size_t i = 0; i < count; i++) {
        hex += digits[bytes[i] >> 4];
        hex += digits[bytes[i] & 0x0F];
    }
    return hex;
}

// The signature block's fields, as the module's reader of the layout took them.
void take_signature(const ModuleTrailer& trailer, bool legacy, DigestFacts* facts)
{
    facts->has_signature = trailer.has_signature;
    if (!trailer.has_signature)
        return;
    minisign::Signature& signature = facts->signature.signature;
    memcpy(signature.algorithm.data(), legacy ? minisign::key_algorithm : minisign::prehashed_algorithm, 2);
    memcpy(signature.key_id.data(), trailer.key_id, signature_key_id_size);
    memcpy(signature.signature.data(), trailer.signature, signature_size);
    signature.trusted_comment.assign(trailer.trusted_comment, trailer.trusted_comment_size);
    memcpy(signature.global_signature.data(), trailer.global_signature, signature_size);
    signature.untrusted_comment.assign(trailer.untrusted_comment, trailer.untrusted_comment_size);
    facts->signature.status = legacy ? SignatureStatus::legacy : SignatureStatus::unchecked;
}

void mark_damaged(DigestFacts* facts, const char* problem)
{
    facts->status = DigestStatus::damaged;
    facts->problem = problem;
}

} // namespace

bool check_file_digest(const std::string& file, DigestFacts* facts)
{
    static_assert(crypto_generichash_BYTES_MAX == trailer_digest_size);
    *facts = DigestFacts();
    if (sodium_init() < 0) {
        errno = ENOSYS;
        return false;
    }
    int descriptor = open(file.c_str(), O_RDONLY | O_CLOEXEC);
    struct stat status;
    if (descriptor < 0)
        return false;
    if (fstat(descriptor, &status) != 0) {
        int error = errno;
        close(descriptor);
        errno = error;
        return false;
    }
    ModuleTrailer trailer; // untrusted but for its checked layout
    ModuleTrailerState state =
        module_find_trailer(static_cast<uint64_t>(status.st_size), read_exactly, &descriptor, &trailer);
    if (state == ModuleTrailerState::damaged) {
        mark_damaged(facts, bad_trailer_message);
    } else if (state != ModuleTrailerState::absent) {
        facts->trailer_found = true;
        facts->trailer_start = trailer.start;
        facts->digest_hex = hex_of(trailer.digest, trailer_digest_size);
        facts->digest.assign(trailer.digest, trailer.digest + trailer_digest_size);
        take_signature(trailer, state == ModuleTrailerState::legacy, facts);
        facts->status = DigestStatus::good;
        if (!covered_bytes_match(descriptor, trailer.start, trailer.digest))
            mark_damaged(facts, digest_mismatch_message);
    }
    close(descriptor);
    return true;
}

void judge_digest(DigestFacts* facts, bool flagged, bool read_to_end, int64_t archive_end)
{
    if (facts->status == DigestStatus::damaged)
        return;
    if (flagged && !facts->trailer_found)
        mark_damaged(facts, bad_trailer_message);
    else if (facts->trailer_found && read_to_end && static_cast<uint64_t>(archive_end) != facts->trailer_start)
        mark_damaged(facts, bad_trailer_message);
}

const char* digest_status_name(DigestStatus status)
{
    switch (status) {
    case DigestStatus::good: return "good";
    case DigestStatus::damaged: return "damaged";
    default: return "none";
    }
}

} // namespace unpack
