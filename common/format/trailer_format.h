// The trailer: what ends a self-extractor or a bare archive behind its
// end-of-archive marker, so that a reader can check every byte of the file
// before it writes or runs anything.  It holds the BLAKE2b-512 digest of
// every byte of the file in front of it (module image, padding, archive),
// optionally a signature of that digest in minisign's fields, and a fixed
// footer that ends the file, by which a reader finds the trailer from the
// end.  Readers that know nothing of it never read behind the
// end-of-archive marker.  A main header with flag_secured says that a
// trailer must end the file, so that a file cut short, which lost its
// trailer, is not taken for one that never had one.
//
// All numbers are little-endian.  Offsets from the trailer's first byte:
//
//   offset  bytes  field
//   0       1      flags: trailer_flag_signed when a signature block
//                  follows the digest; no other bit set
//   1       1      digest kind: trailer_digest_blake2b (BLAKE2b-512, no key)
//   2       2      0
//   4       64     the digest of the file's bytes in front of the trailer
//   68      …      the signature block, when flagged (below)
//   then the footer, the file's last 20 bytes:
//   +0      4      trailer size: every byte of the trailer, footer included
//   +4      2      trailer version, 1
//   +6      2      0
//   +8      4      CRC-32 (archive_format.h) of every byte of the trailer
//                  in front of this field
//   +12     8      magic: the ASCII letters "VADIDOTR"
//
// The signature block, minisign's signature file field by field
// (offsets from its first byte):
//
//   0       2      signature algorithm: "ED", Ed25519 of the BLAKE2b-512
//                  digest (minisign's prehashed signature); "Ed", a legacy
//                  signature of the whole file, is known only to be refused
//   2       8      key id: the 8 bytes as minisign's key and signature
//                  files hold them
//   10      64     signature of the digest
//   74      2      t, the trusted comment's size, at most
//                  trailer_trusted_comment_limit
//   76      t      trusted comment: the text behind "trusted comment: " on
//                  its line; no NUL, no line feed
//   76 + t  64     global signature: of the signature (64 bytes) and the
//                  trusted comment behind it
//   140 + t 2      u, the untrusted comment's size, at most
//                  trailer_untrusted_comment_limit
//   142 + t u      untrusted comment: the text behind "untrusted comment: ",
//                  kept so that the signature file can be written out as it
//                  came; nothing checks it
//
// A trailer is good when its magic, version, CRC and zero fields are
// right, its size lies between trailer_unsigned_size and
// trailer_size_limit and within the file, its flags and digest kind are
// known, and its fields fill it exactly: trailer_unsigned_size bytes
// unsigned, trailer_unsigned_size + signature_block_fixed_size + t + u
// signed.
//
// This header is shared by the module, the packer and the tests: plain
// constants, nothing from a library.
#pragma once

#include <cstdint>

// The trailer's head.
inline constexpr unsigned trailer_flags_offset = 0;
inline constexpr unsigned trailer_digest_kind_offset = 1;
inline constexpr unsigned trailer_zero_offset = 2; // 2 bytes
inline constexpr unsigned trailer_digest_offset = 4;
inline constexpr unsigned trailer_digest_size = 64;
inline constexpr unsigned trailer_head_size = trailer_digest_offset + trailer_digest_size;
inline constexpr uint8_t trailer_flag_signed = 0x01;
inline constexpr uint8_t trailer_known_flags = trailer_flag_signed;
inline constexpr uint8_t trailer_digest_blake2b = 1;

// The signature block.
inline constexpr unsigned signature_algorithm_offset = 0;
inline constexpr unsigned signature_key_id_offset = 2;
inline constexpr unsigned signature_offset = 10;
inline constexpr unsigned signature_trusted_size_offset = 74;
inline constexpr unsigned signature_trusted_comment_offset = 76; // then the global signature,
                                                                 // u and the untrusted comment
inline constexpr unsigned signature_algorithm_size = 2;
inline constexpr unsigned signature_key_id_size = 8;
inline constexpr unsigned signature_size = 64; // the signature and the global signature alike
inline constexpr unsigned comment_size_field = 2;
inline constexpr uint8_t signature_algorithm_prehashed[signature_algorithm_size] = {'E', 'D'};
inline constexpr uint8_t signature_algorithm_legacy[signature_algorithm_size] = {'E', 'd'};
// minisign's own limits: a trusted comment line fits 8,192 bytes, an
// untrusted one 1,024.
inline constexpr unsigned trailer_trusted_comment_limit = 8192;
inline constexpr unsigned trailer_untrusted_comment_limit = 1024;
// The block without its two comments.
inline constexpr unsigned signature_block_fixed_size =
    signature_trusted_comment_offset + signature_size + comment_size_field;
static_assert(signature_offset + signature_size == signature_trusted_size_offset);

// The footer.
inline constexpr unsigned footer_size_offset = 0;
inline constexpr unsigned footer_version_offset = 4;
inline constexpr unsigned footer_zero_offset = 6; // 2 bytes
inline constexpr unsigned footer_crc_offset = 8;
inline constexpr unsigned footer_magic_offset = 12;
inline constexpr unsigned footer_magic_size = 8;
inline constexpr unsigned trailer_footer_size = footer_magic_offset + footer_magic_size;
inline constexpr uint16_t trailer_version = 1;
inline constexpr uint8_t trailer_magic[footer_magic_size] = {'V', 'A', 'D', 'I', 'D', 'O', 'T', 'R'};

// Sizes.
inline constexpr unsigned trailer_unsigned_size = trailer_head_size + trailer_footer_size;
inline constexpr unsigned trailer_size_limit = trailer_unsigned_size + signature_block_fixed_size +
                                               trailer_trusted_comment_limit + trailer_untrusted_comment_limit;
static_assert(trailer_unsigned_size == 88 && signature_block_fixed_size == 142);
