// Finding the trailer: the footer's magic in the file's last bytes, then
// the size the footer gives, read whole into a buffer of the largest
// trailer's size, its CRC, and its fields one by one, each length checked
// against what is left before it is used; the fields must fill the trailer
// exactly.  The digest is then a second read of the bytes in front.
#include "verify/trailer.h"

#include "common/format/archive_format.h"
#include "common/per_run.h"
#include "verify/blake2b.h"
#include "verify/ed25519.h"

#include <cstring>

static const size_t work_size = 16384; // bytes hashed per read
static_assert(work_size >= signature_size + trailer_trusted_comment_limit);

PER_RUN static uint8_t trailer_bytes[trailer_size_limit]; // the trailer as read, untrusted
PER_RUN static uint8_t work[work_size]; // the covered bytes a piece at a time, or what the global signature signs

static uint32_t number_at(const uint8_t* bytes, unsigned width)
{
    uint32_t value = 0;
    for (unsigned i = width; i > 0; i--)
        value = (value << 8) | bytes[i - 1];
    return value;
}

static uint32_t trailer_crc(const uint8_t* bytes, size_t count)
{
    uint32_t crc = crc_start_value;
    for (size_t i = 0; i < count; i++)
        crc = (crc >> 8) ^ crc_table_entry((crc ^ bytes[i]) & 0xFF);
    return ~crc;
}

// Copies a comment of `size` bytes; false when it holds a NUL or a line feed.
static bool take_comment(char* out, const uint8_t* bytes, unsigned size)
{
    for (unsigned i = 0; i < size; i++) {
        if (bytes[i] == '\0' || bytes[i] == '\n')
            return false;
        out[i] = char(bytes[i]);
    }
    out[size] = '\0';
    return true;
}

// The signature block of `size` bytes at `block`, into the trailer.
static TrailerState read_signature_block(Trailer& trailer, const uint8_t* block, unsigned size)
{
    if (size < signature_block_fixed_size)
        return TrailerState::damaged;
    unsigned trusted = number_at(block + signature_trusted_size_offset, comment_size_field);
    if (trusted > trailer_trusted_comment_limit || trusted > size - signature_block_fixed_size)
        return TrailerState::damaged;
    const uint8_t* behind = block + signature_trusted_comment_offset + trusted; // the global signature
    unsigned untrusted = number_at(behind + signature_size, comment_size_field);
    if (untrusted > trailer_untrusted_comment_limit || untrusted != size - signature_block_fixed_size - trusted)
        return TrailerState::damaged;
    if (!take_comment(trailer.trusted_comment, block + signature_trusted_comment_offset, trusted) ||
        !take_comment(trailer.untrusted_comment, behind + signature_size + comment_size_field, untrusted))
        return TrailerState::damaged;
    trailer.trusted_comment_size = trusted;
    trailer.untrusted_comment_size = untrusted;
    memcpy(trailer.key_id, block + signature_key_id_offset, signature_key_id_size);
    memcpy(trailer.signature, block + signature_offset, signature_size);
    memcpy(trailer.global_signature, behind, signature_size);
    if (memcmp(block + signature_algorithm_offset, signature_algorithm_legacy, signature_algorithm_size) == 0)
        return TrailerState::legacy;
    if (memcmp(block + signature_algorithm_offset, signature_algorithm_prehashed, signature_algorithm_size) != 0)
        return TrailerState::damaged;
    return TrailerState::good;
}

// The head and the signature block of a trailer whose footer is right.
static TrailerState read_fields(Trailer& trailer, const uint8_t* bytes, unsigned size)
{
    uint8_t flags = bytes[trailer_flags_offset];
    if ((flags & ~trailer_known_flags) != 0 || bytes[trailer_digest_kind_offset] != trailer_digest_blake2b ||
        number_at(bytes + trailer_zero_offset, 2) != 0)
        return TrailerState::damaged;
    memcpy(trailer.digest, bytes + trailer_digest_offset, trailer_digest_size);
    trailer.has_signature = (flags & trailer_flag_signed) != 0;
    trailer.trusted_comment_size = trailer.untrusted_comment_size = 0;
    trailer.trusted_comment[0] = trailer.untrusted_comment[0] = '\0';
    unsigned block_size = size - trailer_unsigned_size;
    if (!trailer.has_signature)
        return block_size == 0 ? TrailerState::good : TrailerState::damaged;
    return read_signature_block(trailer, bytes + trailer_head_size, block_size);
}

TrailerState find_trailer(Trailer& trailer, uint64_t file_size, TrailerRead read, void* context)
{
    uint8_t footer[trailer_footer_size];
    if (file_size < trailer_footer_size)
        return TrailerState::absent;
    if (!read(context, file_size - trailer_footer_size, footer, sizeof footer))
        return TrailerState::damaged;
    if (memcmp(footer + footer_magic_offset, trailer_magic, footer_magic_size) != 0)
        return TrailerState::absent;
    uint32_t size = number_at(footer + footer_size_offset, 4);
    // Checked before the read: the buffer holds the largest trailer.
    if (size < trailer_unsigned_size || size > trailer_size_limit || size > file_size ||
        number_at(footer + footer_version_offset, 2) != trailer_version ||
        number_at(footer + footer_zero_offset, 2) != 0)
        return TrailerState::damaged;
    uint64_t start = file_size - size;
    if (!read(context, start, trailer_bytes, size))
        return TrailerState::damaged;
    // The CRC read first covers the bytes read second, its own size field
    // among them: a file that changed between the reads fails it.
    if (trailer_crc(trailer_bytes, size - trailer_footer_size + footer_crc_offset) !=
        number_at(footer + footer_crc_offset, 4))
        return TrailerState::damaged;
    trailer.start = start;
    trailer.size = size;
    return read_fields(trailer, trailer_bytes, size);
}

bool trailer_digest_matches(const Trailer& trailer, TrailerRead read, void* context)
{
    Blake2b state;
    blake2b_init(state);
    for (uint64_t at = 0; at < trailer.start;) {
        size_t piece = trailer.start - at < work_size ? size_t(trailer.start - at) : work_size;
        if (!read(context, at, work, piece))
            return false;
        blake2b_update(state, work, piece);
        at += piece;
    }
    uint8_t digest[blake2b_digest_size];
    blake2b_final(state, digest);
    return memcmp(digest, trailer.digest, sizeof digest) == 0;
}

SignatureCheck check_trailer_signature(const Trailer& trailer, const uint8_t key_id[signature_key_id_size],
                                       const uint8_t public_key[ed25519_public_key_size])
{
    if (!trailer.has_signature)
        return SignatureCheck::unsigned_trailer;
    if (memcmp(trailer.key_id, key_id, signature_key_id_size) != 0)
        return SignatureCheck::other_key;
    if (!ed25519_verify(trailer.signature, trailer.digest, trailer_digest_size, public_key))
        return SignatureCheck::bad;
    memcpy(work, trailer.signature, signature_size);
    memcpy(work + signature_size, trailer.trusted_comment, trailer.trusted_comment_size);
    bool global =
        ed25519_verify(trailer.global_signature, work, signature_size + trailer.trusted_comment_size, public_key);
    return global ? SignatureCheck::good : SignatureCheck::bad;
}
