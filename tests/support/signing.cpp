// Signed trailers made with libsodium (see signing.h).
#include "tests/support/signing.h"

#include "format/trailer_format.h"
#include "pack/writer/archive_writer.h"

#include <sodium.h>

#include <cstdlib>
#include <cstring>

namespace sfx {

namespace {

uint32_t number_at(const std::string& bytes, size_t at, unsigned width)
{
    uint32_t value = 0;
    for (unsigned i = width; i > 0; i--)
        value = (value << 8) | static_cast<uint8_t>(bytes[at + i - 1]);
    return value;
}

void append_number(std::string& bytes, uint32_t value, unsigned width)
{
    for (unsigned i = 0; i < width; i++)
        bytes += static_cast<char>(value >> (8 * i));
}

std::string text_of(const uint8_t* bytes, size_t count)
{
    return std::string(reinterpret_cast<const char*>(bytes), count);
}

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
    if (sodium_init() < 0)
        abort();
    uint8_t seed_bytes[crypto_sign_SEEDBYTES];
    memset(seed_bytes, seed, sizeof seed_bytes);
    crypto_sign_seed_keypair(public_key, secret_key, seed_bytes);
    for (size_t i = 0; i < sizeof key_id; i++)
        key_id[i] = static_cast<uint8_t>(seed * 31 + 7 * i + 1);
}

std::string SigningKey::public_key_text() const
{
    std::string raw = "Ed" + text_of(key_id, sizeof key_id) + text_of(public_key, sizeof public_key);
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
    for (size_t i = sizeof key_id; i > 0; i--) {
        text += digits[key_id[i - 1] >> 4];
        text += digits[key_id[i - 1] & 15];
    }
    return text;
}

std::string covered_part(const std::string& bytes)
{
    uint32_t size = number_at(bytes, bytes.size() - trailer_footer_size + footer_size_offset, 4);
    return bytes.substr(0, bytes.size() - size);
}

std::string signed_copy(const std::string& bytes, const SigningKey& key, const SignOptions& options)
{
    std::string covered = covered_part(bytes);
    uint8_t digest_bytes[trailer_digest_size];
    crypto_generichash(digest_bytes, sizeof digest_bytes, reinterpret_cast<const uint8_t*>(covered.data()),
                       covered.size(), nullptr, 0);
    std::string digest = text_of(digest_bytes, sizeof digest_bytes);
    std::string signature = sign(options.legacy ? covered : digest, key);
    std::string trailer;
    trailer += static_cast<char>(trailer_flag_signed);
    trailer += static_cast<char>(trailer_digest_blake2b);
    append_number(trailer, 0, 2);
    trailer += digest;
    trailer += options.legacy ? "Ed" : "ED";
    trailer += text_of(key.key_id, sizeof key.key_id);
    trailer += signature;
    append_number(trailer, static_cast<uint32_t>(options.trusted_comment.size()), comment_size_field);
    trailer += options.trusted_comment;
    trailer += sign(signature + options.trusted_comment, key);
    append_number(trailer, static_cast<uint32_t>(options.untrusted_comment.size()), comment_size_field);
    trailer += options.untrusted_comment;
    append_number(trailer, static_cast<uint32_t>(trailer.size() + trailer_footer_size), 4);
    append_number(trailer, trailer_version, 2);
    append_number(trailer, 0, 2);
    append_number(trailer, writer::crc32(writer::as_bytes(trailer)), 4);
    trailer += text_of(trailer_magic, footer_magic_size);
    return covered + trailer;
}

} // namespace sfx
