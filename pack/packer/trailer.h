// The trailer that ends every file the packer writes unless --no-digest
// asks for the archives of before (common/format/trailer_format.h): the
// BLAKE2b-512 digest of every byte written in front of it (module image,
// padding, archive), taken with libsodium, optionally a signature of that
// digest, and the footer by which a reader finds it from the end.
#pragma once

#include "pack/packer/output.h"
#include "pack/packer/running_digest.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <vector>

namespace packer {

// The word of the needs block that an archive with a trailer names.
inline constexpr char digest_need[] = "digest";

// Makes the signature block for a digest; empty: no signature.
using DigestSigner = std::function<std::vector<uint8_t>(std::span<const uint8_t> digest)>;

// The trailer's bytes for the digest of the covered bytes, with
// `signature_block` (the signature block's bytes) when it is not empty.
std::vector<uint8_t> trailer_bytes(std::span<const uint8_t> digest, std::span<const uint8_t> signature_block = {});

// Appends the trailer for every byte of `output` written so far, whose
// digest `digest` has followed, signed by `sign` when it is set.  Throws
// PackError when the hash cannot be taken.
void append_trailer(OutputFile& output, RunningDigest& digest, const DigestSigner& sign = {});

// A trailer found at the end of a file: where it starts and the digest it
// holds (untrusted until the covered bytes are hashed).
struct FoundTrailer {
    uint64_t start = 0;
    std::vector<uint8_t> digest;
};

// Reads the trailer at the end of the open file `descriptor` of `size`
// bytes; nullopt when the file does not end with one.  Throws PackError,
// naming `path`, for a trailer that breaks its layout or a failed read.
std::optional<FoundTrailer> read_trailer(int descriptor, uint64_t size, const std::string& path);

// libsodium's BLAKE2b-512 of the first `count` bytes of `descriptor`.
std::vector<uint8_t> digest_of_file_start(int descriptor, uint64_t count, const std::string& path);

} // namespace packer
