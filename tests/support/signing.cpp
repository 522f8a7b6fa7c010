// Signed trailers made with libsodium (see signing.h).
#include "tests/support/signing.h"

#include "common/format/trailer_format.h"
#include "pack/writer/archive_writer.h"

#include <sodium.h>

#include <cstdlib>
#include <cstring>
#include <vector>

namespace sfx {

namespace {

// Reads a little-endian number of `width` bytes, at most 4, starting from its last byte so that
// each turn shifts the higher bytes up: 34 12 gives 0x12, then 0x1234. There is no bounds check,
// so `at + width` must lie within `bytes`.
uint32_t number_at(const std::string& bytes, size_t at, unsigned width)
{
    uint32_t value = 0;
    for (unsigned i = width; i > 0; i--)
        value = (value << 8) | static_cast<uint8_t>(bytes[at + i - 1]);
    return value;
}

// The counterpart of number_at(): lowest byte first, and whatever does not fit in `width` bytes is
// dropped, so 0x1234 with width 2 appends 34 12.
void append_number(std::string& bytes, uint32_t value, unsigned width)
{
    for (unsigned i = 0; i < width; i++)
        bytes += static_cast<char>(value >> (8 * i));
}

std::string text_of(const uint8_t* bytes, size_t count)
{
    return std::string(reinterpret_cast<const char*>(bytes), count);
}

// Returns the raw 64-byte signature of `message` exactly as passed. Whether that is a digest or
// the full covered bytes is the caller's choice, and the algorithm tag has to agree with it.
std::string sign(const std::string& message, const SigningKey& key)
{
    uint8_t signature[crypto_sign_BYTES];
    crypto_sign_detached(signature, nullptr, reinterpret_cast<const uint8_t*>(message.data()), message.size(),
                         key.secret_key);
    return text_of(signature, sizeof signature);
}

} // namespace

SigningKey::SigningKey(uint8_t seed)
{
    // sodium_init() returns 1 when the library is already set up, so only a negative result is a
    // failure and any number of keys can be made in one process.
    if (sodium_init() < 0)
        abort();
    uint8_t seed_bytes[crypto_sign_SEEDBYTES];
    // The whole seed is one repeated byte, so equal `seed` values give the same key pair in every
    // run and different ones give different keys.
    memset(seed_bytes, seed, sizeof seed_bytes);
    crypto_sign_seed_keypair(public_key, secret_key, seed_bytes);
    // The sum is cut to a byte: seed 1 gives the id bytes 32, 39, 46 and so on up to 81.
    for (size_t i = 0; i < sizeof key_id; i++)
        key_id[i] = static_cast<uint8_t>(seed * 31 + 7 * i + 1);
}

std::string SigningKey::public_key_text() const
{
    std::string raw = "Ed" + text_of(key_id, sizeof key_id) + text_of(public_key, sizeof public_key);
    // The 42 raw bytes (2 + 8 + 32) become 56 base64 characters and a terminating zero, well
    // within the buffer.
    char text[128];
    sodium_bin2base64(text, sizeof text, reinterpret_cast<const uint8_t*>(raw.data()), raw.size(),
                      sodium_base64_VARIANT_ORIGINAL);
    return text;
}

std::string SigningKey::public_key_file() const
{
    return "untrusted comment: minisign public key " + id_text() + "\n" + public_key_text() + "\n";
}

std::string SigningKey::id_text() const
{
    static const char digits[] = "0123456789ABCDEF";
    std::string text;
    // Runs from the last byte to the first because the id is a little-endian number: for seed 1
    // the bytes 20 27 2E 35 3C 43 4A 51 print as 514A433C352E2720.
    for (size_t i = sizeof key_id; i > 0; i--) {
        text += digits[key_id[i - 1] >> 4];
        text += digits[key_id[i - 1] & 15];
    }
    return text;
}

std::string covered_part(const std::string& bytes)
{
    // The size field counts the whole trailer, footer included, so taking it off the end lands on
    // the trailer's first byte. `bytes` must really end with a trailer, as the field is read from
    // a fixed distance before the end.
    uint32_t size = number_at(bytes, bytes.size() - trailer_footer_size + footer_size_offset, 4);
    return bytes.substr(0, bytes.size() - size);
}

namespace {

// The signature block's fields as a signature file holds them.
struct SignatureFields {
    std::string algorithm_and_id_and_signature; // 2 + 8 + 64 bytes
    std::string trusted_comment;
    std::string global_signature;
    std::string untrusted_comment;
};

// The trailer over `covered` with the signature block of `fields`.
std::string signed_trailer(const std::string& covered, const SignatureFields& fields)
{
    // The trailer holds this unkeyed digest for both kinds of signature, even for the legacy kind,
    // which does not sign it.
    uint8_t digest[trailer_digest_size];
    crypto_generichash(digest, sizeof digest, reinterpret_cast<const uint8_t*>(covered.data()), covered.size(),
                       nullptr, 0);
    std::string trailer;
    trailer += static_cast<char>(trailer_flag_signed);
    trailer += static_cast<char>(trailer_digest_blake2b);
    append_number(trailer, 0, 2);
    trailer += text_of(digest, sizeof digest);
    trailer += fields.algorithm_and_id_and_signature;
    // Only the comments vary in length, so only they carry a size in front; the signature fields
    // are appended without one and must have their exact lengths.
    append_number(trailer, static_cast<uint32_t>(fields.trusted_comment.size()), comment_size_field);
    trailer += fields.trusted_comment;
    trailer += fields.global_signature;
    append_number(trailer, static_cast<uint32_t>(fields.untrusted_comment.size()), comment_size_field);
    trailer += fields.untrusted_comment;
    // At this point `trailer` holds all but the footer, so adding the footer's size gives the
    // total that covered_part() later subtracts.
    append_number(trailer, static_cast<uint32_t>(trailer.size() + trailer_footer_size), 4);
    append_number(trailer, trailer_version, 2);
    append_number(trailer, 0, 2);
    // The checksum covers everything appended so far, including the size and version, but neither
    // itself nor the magic. A new field therefore has to go in before this line.
    append_number(trailer, writer::crc32(writer::as_bytes(trailer)), 4);
    trailer += text_of(trailer_magic, footer_magic_size);
    return trailer;
}

std::string from_base64(const std::string& text)
{
    // Decoded data is never longer than its base64 text, so the text's length is enough room until
    // the real length is known. No characters are set to be ignored, so a stray one, such as a
    // carriage return, ends in abort().
    std::string bytes(text.size(), '\0');
    size_t length = 0;
    if (sodium_base642bin(reinterpret_cast<uint8_t*>(bytes.data()), bytes.size(), text.data(), text.size(),
                          nullptr, &length, nullptr, sodium_base64_VARIANT_ORIGINAL) != 0)
        abort();
    bytes.resize(length);
    return bytes;
}

} // namespace

std::string signed_copy(const std::string& bytes, const SigningKey& key, const SignOptions& options)
{
    std::string covered = covered_part(bytes);
    uint8_t digest[trailer_digest_size];
    crypto_generichash(digest, sizeof digest, reinterpret_cast<const uint8_t*>(covered.data()), covered.size(),
                       nullptr, 0);
    // The tag two statements below depends on the same `legacy` flag; the two must change
    // together, or the tag would name the wrong kind of message.
    std::string signature = sign(options.legacy ? covered : text_of(digest, sizeof digest), key);
    SignatureFields fields;
    fields.algorithm_and_id_and_signature =
        std::string(options.legacy ? "Ed" : "ED") + text_of(key.key_id, sizeof key.key_id) + signature;
    fields.trusted_comment = options.trusted_comment;
    // Signs the bare 64-byte signature followed by the comment, without the tag and key id that
    // precede the signature in the block.
    fields.global_signature = sign(signature + options.trusted_comment, key);
    fields.untrusted_comment = options.untrusted_comment;
    return covered + signed_trailer(covered, fields);
}

std::string with_signature_file(const std::string& bytes, const std::string& signature_file)
{
    // Its four lines, each behind its prefix where it has one.
    std::vector<std::string> lines;
    // A last line without a newline still counts: `end` becomes the text's size and `at` moves
    // past it, which ends the loop. Empty lines are kept, so positions stay true.
    for (size_t at = 0; at < signature_file.size();) {
        size_t end = signature_file.find('\n', at);
        end = end == std::string::npos ? signature_file.size() : end;
        lines.push_back(signature_file.substr(at, end - at));
        at = end + 1;
    }
    if (lines.size() < 4)
        abort();
    auto behind = [](const std::string& line, const std::string& prefix) {
        if (!line.starts_with(prefix))
            abort();
        return line.substr(prefix.size());
    };
    SignatureFields fields;
    fields.untrusted_comment = behind(lines[0], "untrusted comment: ");
    // Tag, key id and signature are taken over as decoded; nothing here checks them against the
    // covered bytes, so a signature made over other content is carried along too.
    fields.algorithm_and_id_and_signature = from_base64(lines[1]);
    fields.trusted_comment = behind(lines[2], "trusted comment: ");
    fields.global_signature = from_base64(lines[3]);
    std::string covered = covered_part(bytes);
    return covered + signed_trailer(covered, fields);
}

} // namespace sfx
