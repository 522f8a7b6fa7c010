// The trailer (see trailer.h).
#include "pack/packer/trailer.h"

#include "pack/packer/error.h"
#include "pack/writer/archive_writer.h"
#include "common/format/trailer_format.h"

#include <cerrno>
#include <sodium.h>
#include <unistd.h>

namespace packer {

namespace {

// Builds and reads back the block that closes a packed file: a head with a digest, an optional
// signature block and a footer found from the file's end. When writing, append_trailer finishes
// the running digest, has it signed if asked and passes both to trailer_bytes, which adds a CRC.
// read_trailer goes from the footer back to the whole block and returns its digest unchecked
// against the file; digest_of_file_start hashes the bytes to compare it with.
constexpr size_t read_piece = 1 << 20; // bytes read back and hashed at a time

// Writes the lowest byte first on any machine: 0x0102 with width 2 becomes 02 01. The caller must
// have made room up to at + width.
void put_number(std::vector<uint8_t>& bytes, size_t at, uint32_t value, unsigned width)
{
    for (unsigned i = 0; i < width; i++)
        bytes[at + i] = static_cast<uint8_t>(value >> (8 * i));
}

uint32_t number_at(const uint8_t* bytes, unsigned width)
{
    uint32_t value = 0;
    // Goes from the last byte, the highest, to the first: 02 01 gives 0x01, then 0x0102.
    for (unsigned i = width; i > 0; i--)
        value = (value << 8) | bytes[i - 1];
    return value;
}

void start_sodium()
{
    if (sodium_init() < 0)
        throw PackError("the BLAKE2b digest cannot be taken: libsodium does not start");
}

// pread may return fewer bytes than asked, so the loop goes on from what is done until count is
// reached.
void read_exactly(int descriptor, uint64_t offset, uint8_t* buffer, size_t count, const std::string& path)
{
    size_t done = 0;
    while (done < count) {
        ssize_t got = pread(descriptor, buffer + done, count - done, static_cast<off_t>(offset + done));
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            throw PackError(path + ": " + system_error_text(errno));
        if (got == 0)
            throw PackError(path + ": the file ended early (did it change while it was read?)");
        done += static_cast<size_t>(got);
    }
}

} // namespace

std::vector<uint8_t> trailer_bytes(std::span<const uint8_t> digest, std::span<const uint8_t> signature_block)
{
    size_t size = trailer_unsigned_size + signature_block.size();
    std::vector<uint8_t> bytes(size, 0);
    bytes[trailer_flags_offset] = signature_block.empty() ? 0 : trailer_flag_signed;
    bytes[trailer_digest_kind_offset] = trailer_digest_blake2b;
    std::copy(digest.begin(), digest.end(), bytes.begin() + trailer_digest_offset);
    std::copy(signature_block.begin(), signature_block.end(), bytes.begin() + trailer_head_size);
    size_t footer = size - trailer_footer_size;
    put_number(bytes, footer + footer_size_offset, static_cast<uint32_t>(size), 4);
    put_number(bytes, footer + footer_version_offset, trailer_version, 2);
    std::copy(trailer_magic, trailer_magic + footer_magic_size, bytes.begin() + footer + footer_magic_offset);
    // The CRC covers every byte in front of its own field, so it is taken only after those are
    // filled in.
    uint32_t crc = writer::crc32(std::span<const uint8_t>(bytes.data(), footer + footer_crc_offset));
    put_number(bytes, footer + footer_crc_offset, crc, 4);
    return bytes;
}

void append_trailer(OutputFile& output, RunningDigest& digest, const DigestSigner& sign)
{
    output.flush();
    // The size is taken before the trailer is written, so the digest stops short of the trailer
    // itself.
    const std::vector<uint8_t> bytes = digest.finish(output.size());
    std::vector<uint8_t> block;
    if (sign)
        block = sign(bytes);
    output.write(trailer_bytes(bytes, block));
}

std::optional<FoundTrailer> read_trailer(int descriptor, uint64_t size, const std::string& path)
{
    uint8_t footer[trailer_footer_size];
    if (size < trailer_footer_size)
        return std::nullopt;
    read_exactly(descriptor, size - trailer_footer_size, footer, sizeof footer, path);
    // A file without the magic simply has no trailer; once the magic is there, a mismatch below
    // counts as damage and throws.
    if (!std::equal(trailer_magic, trailer_magic + footer_magic_size, footer + footer_magic_offset))
        return std::nullopt;
    uint32_t trailer_size = number_at(footer + footer_size_offset, 4);
    const std::string damaged = path + ": Damaged file: bad trailer";
    // The size comes from the file, so it is bounded before use: a value above the file's size
    // would make size - trailer_size wrap around, and the limit caps the allocation.
    if (trailer_size < trailer_unsigned_size || trailer_size > trailer_size_limit || trailer_size > size ||
        number_at(footer + footer_version_offset, 2) != trailer_version)
        throw PackError(damaged);
    std::vector<uint8_t> bytes(trailer_size);
    read_exactly(descriptor, size - trailer_size, bytes.data(), bytes.size(), path);
    size_t crc_at = trailer_size - trailer_footer_size + footer_crc_offset;
    if (writer::crc32(std::span<const uint8_t>(bytes.data(), crc_at)) != number_at(bytes.data() + crc_at, 4) ||
        bytes[trailer_digest_kind_offset] != trailer_digest_blake2b)
        throw PackError(damaged);
    FoundTrailer found;
    found.start = size - trailer_size;
    found.digest.assign(bytes.begin() + trailer_digest_offset, bytes.begin() + trailer_head_size);
    return found;
}

std::vector<uint8_t> digest_of_file_start(int descriptor, uint64_t count, const std::string& path)
{
    start_sodium();
    crypto_generichash_state state;
    crypto_generichash_init(&state, nullptr, 0, trailer_digest_size);
    std::vector<uint8_t> piece(read_piece);
    // A count of 2.5 MiB is hashed as 1 MiB, 1 MiB and 0.5 MiB; a count of 0 gives the digest of
    // no bytes.
    for (uint64_t at = 0; at < count;) {
        size_t size = count - at < read_piece ? static_cast<size_t>(count - at) : read_piece;
        read_exactly(descriptor, at, piece.data(), size, path);
        crypto_generichash_update(&state, piece.data(), size);
        at += size;
    }
    std::vector<uint8_t> digest(trailer_digest_size);
    crypto_generichash_final(&state, digest.data(), digest.size());
    return digest;
}

} // namespace packer
