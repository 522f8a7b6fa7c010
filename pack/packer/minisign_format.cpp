// minisign's file formats (see minisign_format.h).
#include "pack/packer/minisign_format.h"

#include "common/format/trailer_format.h"

#include <cstring>
#include <sodium.h>
#include <vector>

namespace minisign {

namespace {

// The 42 bytes of a key fill exactly 56 base64 characters without padding; the 74 bytes of a
// signature line take 100, the last one a '='.
constexpr size_t public_key_bytes = 2 + key_id_size + public_key_size; // "Ed", id, key
constexpr size_t signature_line_bytes = 2 + key_id_size + signature_size; // algorithm, id, signature

// The bytes of a base64 text of exactly `size` bytes; nullopt for anything else.
std::optional<std::vector<uint8_t>> bytes_of_base64(const std::string& text, size_t size)
{
    // The spare byte lets a text that is one byte too long decode and be refused by its length; a
    // still longer one fails inside libsodium.
    std::vector<uint8_t> bytes(size + 1);
    size_t length = 0;
    const char* end = nullptr;
    // Because an end pointer is passed, libsodium returns success even when it stops before the
    // end of the text, so the place where it stopped must be compared as well. No characters are
    // ignored: a blank inside the text is refused.
    if (sodium_base642bin(bytes.data(), bytes.size(), text.data(), text.size(), nullptr, &length, &end,
                          sodium_base64_VARIANT_ORIGINAL) != 0 ||
        end != text.data() + text.size() || length != size)
        return std::nullopt;
    bytes.resize(size);
    return bytes;
}

std::string trimmed(const std::string& text)
{
    size_t first = text.find_first_not_of(" \t\r\n");
    if (first == std::string::npos)
        return "";
    size_t last = text.find_last_not_of(" \t\r\n");
    return text.substr(first, last - first + 1);
}

// The lines of a text, each without its line end ("\n" or "\r\n").
std::vector<std::string> lines_of(const std::string& text)
{
    std::vector<std::string> lines;
    size_t at = 0;
    // A line feed closes a line and does not open another: "a\n" gives one line, "a\n\nb" gives
    // three with an empty one in the middle, and an empty text gives none.
    while (at < text.size()) {
        size_t end = text.find('\n', at);
        std::string line = text.substr(at, end == std::string::npos ? std::string::npos : end - at);
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        lines.push_back(line);
        if (end == std::string::npos)
            break;
        at = end + 1;
    }
    return lines;
}

bool has_nul(const std::string& text)
{
    return text.find('\0') != std::string::npos;
}

} // namespace

std::string key_id_text(const KeyId& key_id)
{
    static const char digits[] = "0123456789ABCDEF";
    std::string text;
    // Goes from the last byte to the first, the high half of each before the low one: the bytes 01
    // 02 03 04 05 06 07 08 come out as 0807060504030201.
    for (size_t i = key_id_size; i > 0; i--) {
        text += digits[key_id[i - 1] >> 4];
        text += digits[key_id[i - 1] & 0x0F];
    }
    return text;
}

std::string base64_of(std::span<const uint8_t> bytes)
{
    // The length libsodium gives counts the closing NUL, so it is 57 for a 42-byte key; the resize
    // below leaves the 56 characters.
    std::string text(sodium_base64_ENCODED_LEN(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
    sodium_bin2base64(text.data(), text.size(), bytes.data(), bytes.size(), sodium_base64_VARIANT_ORIGINAL);
    text.resize(strlen(text.c_str()));
    return text;
}

std::optional<PublicKey> public_key_from_string(const std::string& text, std::string* problem)
{
    std::optional<std::vector<uint8_t>> bytes = bytes_of_base64(trimmed(text), public_key_bytes);
    if (!bytes || memcmp(bytes->data(), key_algorithm, 2) != 0) {
        *problem = "not a minisign public key (a base64 string of 56 characters starting with \"RW\")";
        return std::nullopt;
    }
    PublicKey key;
    memcpy(key.key_id.data(), bytes->data() + 2, key_id_size);
    memcpy(key.key.data(), bytes->data() + 2 + key_id_size, public_key_size);
    return key;
}

std::optional<PublicKey> public_key_from_file_text(const std::string& text, std::string* problem)
{
    for (const std::string& line : lines_of(text)) {
        std::string kept = trimmed(line);
        if (kept.empty() || kept.starts_with("untrusted comment:") || kept.starts_with("#"))
            continue;
        // The first line that is left decides: when it is not a key, the file is refused even if a
        // later line holds one.
        return public_key_from_string(kept, problem);
    }
    *problem = "holds no public key";
    return std::nullopt;
}

std::string public_key_file_text(const PublicKey& key)
{
    uint8_t bytes[public_key_bytes];
    memcpy(bytes, key_algorithm, 2);
    memcpy(bytes + 2, key.key_id.data(), key_id_size);
    memcpy(bytes + 2 + key_id_size, key.key.data(), public_key_size);
    return std::string(untrusted_prefix) + "minisign public key " + key_id_text(key.key_id) + "\n" +
           base64_of(bytes) + "\n";
}

std::optional<Signature> signature_from_file_text(const std::string& text, std::string* problem)
{
    std::vector<std::string> lines = lines_of(text);
    *problem = "not a minisign signature file";
    // The plain returns from here on rely on the message set above; later refusals replace it with
    // a closer reason, and success clears it.
    if (lines.size() < 4 || !lines[0].starts_with(untrusted_prefix) || !lines[2].starts_with(trusted_prefix))
        return std::nullopt;
    std::optional<std::vector<uint8_t>> line = bytes_of_base64(trimmed(lines[1]), signature_line_bytes);
    std::optional<std::vector<uint8_t>> global = bytes_of_base64(trimmed(lines[3]), signature_size);
    if (!line || !global)
        return std::nullopt;
    for (size_t i = 4; i < lines.size(); i++)
        if (!trimmed(lines[i]).empty())
            return std::nullopt;
    Signature signature;
    memcpy(signature.algorithm.data(), line->data(), 2);
    memcpy(signature.key_id.data(), line->data() + 2, key_id_size);
    memcpy(signature.signature.data(), line->data() + 2 + key_id_size, signature_size);
    memcpy(signature.global_signature.data(), global->data(), signature_size);
    // Both comments are kept untrimmed. The global signature covers the trusted comment byte for
    // byte, so dropping a blank at its end would make check_signature fail.
    signature.untrusted_comment = lines[0].substr(strlen(untrusted_prefix));
    signature.trusted_comment = lines[2].substr(strlen(trusted_prefix));
    // The two algorithms differ only in the case of the second letter. This test comes before the
    // general one, which would report a legacy signature as unknown.
    if (memcmp(signature.algorithm.data(), key_algorithm, 2) == 0) {
        *problem = legacy_signature_message;
        return std::nullopt;
    }
    if (memcmp(signature.algorithm.data(), prehashed_algorithm, 2) != 0) {
        *problem = "unknown signature algorithm";
        return std::nullopt;
    }
    if (signature.trusted_comment.size() > trailer_trusted_comment_limit || has_nul(signature.trusted_comment)) {
        *problem = "the trusted comment is longer than " + std::to_string(trailer_trusted_comment_limit) +
                   " bytes or holds a NUL";
        return std::nullopt;
    }
    if (signature.untrusted_comment.size() > trailer_untrusted_comment_limit ||
        has_nul(signature.untrusted_comment)) {
        *problem = "the untrusted comment is longer than " + std::to_string(trailer_untrusted_comment_limit) +
                   " bytes or holds a NUL";
        return std::nullopt;
    }
    problem->clear();
    return signature;
}

// The inverse of signature_from_file_text, which finds each part by its line number: the comments
// must hold no line feed, or the lines after it would move out of place.
std::string signature_file_text(const Signature& signature)
{
    uint8_t line[signature_line_bytes];
    memcpy(line, signature.algorithm.data(), 2);
    memcpy(line + 2, signature.key_id.data(), key_id_size);
    memcpy(line + 2 + key_id_size, signature.signature.data(), signature_size);
    return std::string(untrusted_prefix) + signature.untrusted_comment + "\n" + base64_of(line) + "\n" +
           trusted_prefix + signature.trusted_comment + "\n" + base64_of(signature.global_signature) + "\n";
}

Check check_signature(const Signature& signature, std::span<const uint8_t> digest, const PublicKey& key)
{
    // The ids are compared first, so that a signature made with another key is reported as that
    // and not as a bad one.
    if (signature.key_id != key.key_id)
        return Check::other_key;
    // sodium_init returns 1 when the library is already started, so only a negative result is a
    // failure; it counts as a bad signature, never as a good one.
    if (memcmp(signature.algorithm.data(), prehashed_algorithm, 2) != 0 || sodium_init() < 0 ||
        crypto_sign_verify_detached(signature.signature.data(), digest.data(), digest.size(), key.key.data()) != 0)
        return Check::bad;
    // The second signature is over the 64 bytes of the first followed by the trusted comment, 84
    // bytes for a comment of 20. This ties the comment to this one signature: a comment taken from
    // another file fails here.
    std::vector<uint8_t> global(signature.signature.begin(), signature.signature.end());
    global.insert(global.end(), signature.trusted_comment.begin(), signature.trusted_comment.end());
    if (crypto_sign_verify_detached(signature.global_signature.data(), global.data(), global.size(),
                                    key.key.data()) != 0)
        return Check::bad;
    return Check::good;
}

} // namespace minisign
