// Signing what the packer writes (see signature.h).
#include "pack/packer/signature.h"

#include "pack/packer/error.h"
#include "common/format/trailer_format.h"

#include <cstring>
#include <sodium.h>

namespace packer {

namespace {

void put_size(std::vector<uint8_t>& bytes, size_t value)
{
    bytes.push_back(static_cast<uint8_t>(value));
    bytes.push_back(static_cast<uint8_t>(value >> 8));
}

} // namespace

std::string default_trusted_comment(const std::string& file_name, time_t seconds)
{
    // minisign's own: its prehashed signatures carry "hashed" behind the name.
    return "timestamp:" + std::to_string(static_cast<long long>(seconds)) + "\tfile:" + file_name + "\thashed";
}

void check_trusted_comment(const std::string& comment)
{
    if (comment.size() > trailer_trusted_comment_limit)
        throw usage_error("--trusted-comment of " + std::to_string(comment.size()) + " bytes; at most " +
                          std::to_string(trailer_trusted_comment_limit));
    if (comment.find_first_of(std::string("\n\r\0", 3)) != std::string::npos)
        throw usage_error("--trusted-comment must be one line (no line feed, carriage return or NUL)");
}

minisign::Signature sign_digest(const SecretKey& key, std::span<const uint8_t> digest,
                                const std::string& trusted_comment)
{
    minisign::Signature signature;
    memcpy(signature.algorithm.data(), minisign::prehashed_algorithm, 2);
    signature.key_id = key.key_id;
    signature.trusted_comment = trusted_comment;
    signature.untrusted_comment = packer_untrusted_comment;
    crypto_sign_detached(signature.signature.data(), nullptr, digest.data(), digest.size(), key.key.data());
    std::vector<uint8_t> global(signature.signature.begin(), signature.signature.end());
    global.insert(global.end(), trusted_comment.begin(), trusted_comment.end());
    crypto_sign_detached(signature.global_signature.data(), nullptr, global.data(), global.size(), key.key.data());
    return signature;
}

std::vector<uint8_t> signature_block_bytes(const minisign::Signature& signature)
{
    std::vector<uint8_t> bytes(signature.algorithm.begin(), signature.algorithm.end());
    bytes.insert(bytes.end(), signature.key_id.begin(), signature.key_id.end());
    bytes.insert(bytes.end(), signature.signature.begin(), signature.signature.end());
    put_size(bytes, signature.trusted_comment.size());
    bytes.insert(bytes.end(), signature.trusted_comment.begin(), signature.trusted_comment.end());
    bytes.insert(bytes.end(), signature.global_signature.begin(), signature.global_signature.end());
    put_size(bytes, signature.untrusted_comment.size());
    bytes.insert(bytes.end(), signature.untrusted_comment.begin(), signature.untrusted_comment.end());
    return bytes;
}

} // namespace packer
