// The trailer reader on crafted files: unsigned and signed trailers (signed
// by libsodium as minisign signs: the BLAKE2b-512 digest, then the
// signature and the trusted comment) found from the end, their digests and
// signatures checked; a legacy signature told apart; every byte of a
// trailer changed in turn; trailers whose sizes, lengths and fields break
// the layout, each sealed with a right CRC so that the rule itself refuses
// it: huge sizes, sizes past the file or the limit, comments longer than
// what is left, fields that do not fill the trailer; and the minisign tool
// on both sides: its signature of the covered bytes checks in a trailer,
// and a trailer's signature written out in its format checks with it.
#include "verify/trailer.h"

#include "archive/crc_accumulator.h"
#include "tests/support/sfx.h"
#include "tests/test_verify_support.h"

#include <cstring>
#include <fstream>
#include <random>
#include <sstream>

namespace {

using verify_test::Bytes;

void put_number(Bytes& bytes, size_t at, uint32_t value, unsigned width)
{
    for (unsigned i = 0; i < width; i++)
        bytes[at + i] = uint8_t(value >> (8 * i));
}

uint32_t number_of(const Bytes& bytes, size_t at)
{
    return uint32_t(bytes[at]) | uint32_t(bytes[at + 1]) << 8 | uint32_t(bytes[at + 2]) << 16 |
           uint32_t(bytes[at + 3]) << 24;
}

void append_number(Bytes& bytes, uint32_t value, unsigned width)
{
    bytes.resize(bytes.size() + width);
    put_number(bytes, bytes.size() - width, value, width);
}

void append(Bytes& bytes, const Bytes& more)
{
    bytes.insert(bytes.end(), more.begin(), more.end());
}

void append(Bytes& bytes, const std::string& more)
{
    bytes.insert(bytes.end(), more.begin(), more.end());
}

// A signing key as minisign keeps one: an id and an Ed25519 key pair.
struct Signer {
    Bytes key_id = Bytes(signature_key_id_size);
    uint8_t public_key[crypto_sign_PUBLICKEYBYTES];
    uint8_t secret_key[crypto_sign_SECRETKEYBYTES] = {}; // none for a key read from minisign's file

    Signer() = default;

    explicit Signer(uint8_t seed_byte)
    {
        uint8_t seed[crypto_sign_SEEDBYTES];
        memset(seed, seed_byte, sizeof seed);
        crypto_sign_seed_keypair(public_key, secret_key, seed);
        for (size_t i = 0; i < key_id.size(); i++)
            key_id[i] = uint8_t(seed_byte + 17 * i);
    }

    Bytes sign(const Bytes& message) const
    {
        Bytes signature(crypto_sign_BYTES);
        crypto_sign_detached(signature.data(), nullptr, message.data(), message.size(), secret_key);
        return signature;
    }
};

Bytes blake2b_of(const Bytes& data)
{
    Bytes digest(trailer_digest_size);
    crypto_generichash(digest.data(), digest.size(), data.data(), data.size(), nullptr, 0);
    return digest;
}

// The fields of a trailer as the packer would write them, and changes to
// them that a test makes; a signature given here is taken as it is.
struct Fields {
    const Signer* signer = nullptr; // signed when set
    std::string algorithm = "ED";
    std::string trusted = "timestamp:1700000000\tfile:setup.run\thashed";
    std::string untrusted = "signature from minisign secret key";
    uint8_t extra_flags = 0;
    uint8_t digest_kind = trailer_digest_blake2b;
    Bytes signature, global_signature; // made by the signer when empty
};

// The head and the signature block, without the footer.
Bytes trailer_body(const Bytes& covered, const Fields& fields)
{
    Bytes digest = blake2b_of(covered);
    Bytes body = {uint8_t((fields.signer != nullptr ? trailer_flag_signed : 0) | fields.extra_flags),
                  fields.digest_kind, 0, 0};
    append(body, digest);
    if (fields.signer == nullptr)
        return body;
    Bytes signature = fields.signature.empty() ? fields.signer->sign(digest) : fields.signature;
    Bytes signed_comment = signature;
    append(signed_comment, fields.trusted);
    Bytes global = fields.global_signature.empty() ? fields.signer->sign(signed_comment) : fields.global_signature;
    append(body, fields.algorithm);
    append(body, fields.signer->key_id);
    append(body, signature);
    append_number(body, uint32_t(fields.trusted.size()), comment_size_field);
    append(body, fields.trusted);
    append(body, global);
    append_number(body, uint32_t(fields.untrusted.size()), comment_size_field);
    append(body, fields.untrusted);
    return body;
}

// The footer behind `body`: its size (the footer's included), version,
// zeros, CRC and magic.
Bytes sealed(const Bytes& body)
{
    Bytes trailer = body;
    append_number(trailer, uint32_t(body.size() + trailer_footer_size), 4);
    append_number(trailer, trailer_version, 2);
    append_number(trailer, 0, 2);
    crc32 = crc_start_value;
    crc_update_block(trailer.data(), trailer.size());
    append_number(trailer, ~crc32, 4);
    trailer.insert(trailer.end(), trailer_magic, trailer_magic + footer_magic_size);
    return trailer;
}

// The CRC written again after a change to the trailer at the end of `file`.
void reseal(Bytes& file, size_t trailer_size)
{
    size_t crc_at = file.size() - trailer_footer_size + footer_crc_offset;
    crc32 = crc_start_value;
    crc_update_block(file.data() + file.size() - trailer_size, trailer_size - trailer_footer_size + footer_crc_offset);
    put_number(file, crc_at, ~crc32, 4);
}

// A file in memory for the reader; reads fail from the given one on.
struct File {
    Bytes bytes;
    int reads = 0;
    int failing_from = 1 << 30;
};

bool read_file(void* context, uint64_t offset, uint8_t* buffer, size_t count)
{
    File& file = *static_cast<File*>(context);
    if (file.reads++ >= file.failing_from || offset > file.bytes.size() || count > file.bytes.size() - offset)
        return false;
    memcpy(buffer, file.bytes.data() + offset, count);
    return true;
}

Trailer trailer; // as the module keeps it: one record

TrailerState find(File& file)
{
    return find_trailer(trailer, file.bytes.size(), read_file, &file);
}

Bytes covered_bytes(size_t size, uint64_t seed)
{
    std::mt19937_64 random(seed);
    Bytes out(size);
    for (uint8_t& byte : out)
        byte = uint8_t(random());
    return out;
}

File file_with(const Bytes& covered, const Bytes& trailer_bytes)
{
    File file;
    file.bytes = covered;
    append(file.bytes, trailer_bytes);
    return file;
}

class VerifyTrailer : public testing::Test {
protected:
    void SetUp() override
    {
        verify_test::start_sodium();
        build_crc_table();
    }
    const Signer signer{1}, other{2};
};

TEST_F(VerifyTrailer, UnsignedTrailerIsFoundAndItsDigestChecked)
{
    for (size_t covered_size : {0, 1, 16383, 16384, 100000}) {
        Bytes covered = covered_bytes(covered_size, covered_size);
        File file = file_with(covered, sealed(trailer_body(covered, {})));
        ASSERT_EQ(find(file), TrailerState::good) << covered_size;
        EXPECT_EQ(trailer.start, covered_size);
        EXPECT_EQ(trailer.size, trailer_unsigned_size);
        EXPECT_FALSE(trailer.has_signature);
        EXPECT_TRUE(trailer_digest_matches(trailer, read_file, &file)) << covered_size;
        EXPECT_EQ(check_trailer_signature(trailer, signer.key_id.data(), signer.public_key),
                  SignatureCheck::unsigned_trailer);
        if (covered_size == 0)
            continue;
        // A change in front of the trailer: still a good trailer, not the file's digest.
        for (size_t at : {size_t(0), covered_size / 2, covered_size - 1}) {
            File changed = file;
            changed.bytes[at] ^= 0x01;
            ASSERT_EQ(find(changed), TrailerState::good);
            EXPECT_FALSE(trailer_digest_matches(trailer, read_file, &changed)) << covered_size << " at " << at;
        }
        File failing = file;
        failing.reads = 0;
        failing.failing_from = 2; // the footer and the trailer read, not the covered bytes
        ASSERT_EQ(find(failing), TrailerState::good);
        EXPECT_FALSE(trailer_digest_matches(trailer, read_file, &failing));
    }
}

TEST_F(VerifyTrailer, SignedTrailerChecksWithItsKeyOnly)
{
    Bytes covered = covered_bytes(5000, 5);
    Fields fields;
    fields.signer = &signer;
    File file = file_with(covered, sealed(trailer_body(covered, fields)));
    ASSERT_EQ(find(file), TrailerState::good);
    EXPECT_TRUE(trailer.has_signature);
    EXPECT_EQ(trailer.start, covered.size());
    EXPECT_EQ(trailer.size, trailer_unsigned_size + signature_block_fixed_size + fields.trusted.size() +
                                fields.untrusted.size());
    EXPECT_EQ(Bytes(trailer.key_id, trailer.key_id + 8), signer.key_id);
    EXPECT_EQ(std::string(trailer.trusted_comment), fields.trusted);
    EXPECT_EQ(trailer.trusted_comment_size, fields.trusted.size());
    EXPECT_EQ(std::string(trailer.untrusted_comment), fields.untrusted);
    EXPECT_TRUE(trailer_digest_matches(trailer, read_file, &file));
    EXPECT_EQ(check_trailer_signature(trailer, signer.key_id.data(), signer.public_key), SignatureCheck::good);
    EXPECT_EQ(check_trailer_signature(trailer, other.key_id.data(), other.public_key), SignatureCheck::other_key);
    // The right id with another key: refused, not passed over.
    EXPECT_EQ(check_trailer_signature(trailer, signer.key_id.data(), other.public_key), SignatureCheck::bad);

    // A signature, a global signature or a trusted comment changed, the
    // trailer sealed again: a good trailer whose signature is bad.
    size_t block = covered.size() + trailer_head_size;
    size_t global = block + signature_trusted_comment_offset + fields.trusted.size();
    for (size_t at : {block + signature_offset, block + signature_offset + 63, block + signature_trusted_comment_offset,
                      global, global + 63}) {
        File changed = file;
        changed.bytes[at] ^= 0x10;
        reseal(changed.bytes, trailer.size);
        ASSERT_EQ(find(changed), TrailerState::good) << at - block;
        EXPECT_EQ(check_trailer_signature(trailer, signer.key_id.data(), signer.public_key), SignatureCheck::bad)
            << at - block;
    }
}

TEST_F(VerifyTrailer, CommentsFromEmptyToTheirLimits)
{
    Bytes covered = covered_bytes(300, 6);
    struct Case {
        size_t trusted, untrusted;
    };
    for (Case c : {Case{0, 0}, Case{1, 0}, Case{0, 1}, Case{trailer_trusted_comment_limit, 0},
                   Case{trailer_trusted_comment_limit, trailer_untrusted_comment_limit}}) {
        Fields fields;
        fields.signer = &signer;
        fields.trusted = std::string(c.trusted, 't');
        fields.untrusted = std::string(c.untrusted, 'u');
        File file = file_with(covered, sealed(trailer_body(covered, fields)));
        ASSERT_EQ(find(file), TrailerState::good) << c.trusted << " " << c.untrusted;
        EXPECT_EQ(std::string(trailer.trusted_comment), fields.trusted);
        EXPECT_EQ(std::string(trailer.untrusted_comment), fields.untrusted);
        EXPECT_EQ(check_trailer_signature(trailer, signer.key_id.data(), signer.public_key), SignatureCheck::good);
    }
    EXPECT_EQ(trailer.size, trailer_size_limit);
}

TEST_F(VerifyTrailer, LegacySignatureIsToldApart)
{
    Bytes covered = covered_bytes(100, 7);
    Fields fields;
    fields.signer = &signer;
    fields.algorithm = "Ed";
    File file = file_with(covered, sealed(trailer_body(covered, fields)));
    EXPECT_EQ(find(file), TrailerState::legacy);
    fields.algorithm = "XX";
    file = file_with(covered, sealed(trailer_body(covered, fields)));
    EXPECT_EQ(find(file), TrailerState::damaged);
}

TEST_F(VerifyTrailer, FilesWithoutTheMagicHaveNone)
{
    Bytes covered = covered_bytes(1000, 8);
    Bytes good = sealed(trailer_body(covered, {}));
    std::vector<Bytes> files = {{}, Bytes(trailer_footer_size - 1, 0), covered, Bytes(good.end() - 19, good.end())};
    for (size_t i = 0; i < footer_magic_size; i++) {
        files.push_back(covered);
        append(files.back(), good);
        files.back()[files.back().size() - footer_magic_size + i] ^= 0x20;
    }
    for (const Bytes& bytes : files) {
        File file{bytes};
        EXPECT_EQ(find(file), TrailerState::absent) << bytes.size();
    }
}

// Every byte of a signed trailer changed in turn, without sealing it again:
// the magic's bytes leave no trailer, every other byte a damaged one.
TEST_F(VerifyTrailer, EveryChangedByteIsNoticed)
{
    Bytes covered = covered_bytes(200, 9);
    Fields fields;
    fields.signer = &signer;
    fields.trusted = "trusted";
    fields.untrusted = "untrusted";
    File file = file_with(covered, sealed(trailer_body(covered, fields)));
    ASSERT_EQ(find(file), TrailerState::good);
    size_t size = trailer.size;
    for (size_t at = covered.size(); at < file.bytes.size(); at++)
        for (uint8_t change : {0x01, 0x80, 0xFF}) {
            File changed = file;
            changed.bytes[at] ^= change;
            bool in_magic = at >= file.bytes.size() - footer_magic_size;
            EXPECT_EQ(find(changed), in_magic ? TrailerState::absent : TrailerState::damaged)
                << "byte " << at - covered.size() << " of " << size << " changed by " << int(change);
        }
}

// Changes that keep the CRC right: the layout's rules refuse them.
TEST_F(VerifyTrailer, BrokenLayoutsAreRefused)
{
    Bytes covered = covered_bytes(20000, 10);
    Fields signed_fields;
    signed_fields.signer = &signer;
    signed_fields.trusted = "trusted";
    signed_fields.untrusted = "untrusted";
    Bytes signed_body = trailer_body(covered, signed_fields), unsigned_body = trailer_body(covered, {});
    const size_t block = trailer_head_size; // the signature block's offset in the body
    const size_t trusted_size_at = block + signature_trusted_size_offset;
    const size_t untrusted_size_at = block + signature_trusted_comment_offset + 7 + signature_size;
    struct Case {
        const char* what;
        bool is_signed;
        void (*change)(Bytes& body);
    };
    static size_t trusted_at, untrusted_at; // for the changes, which capture nothing
    trusted_at = trusted_size_at;
    untrusted_at = untrusted_size_at;
    const Case cases[] = {
        {"unknown flag", false, [](Bytes& b) { b[trailer_flags_offset] |= 0x02; }},
        {"signed flag, no block", false, [](Bytes& b) { b[trailer_flags_offset] |= trailer_flag_signed; }},
        {"no signed flag, a block", true, [](Bytes& b) { b[trailer_flags_offset] = 0; }},
        {"another digest kind", false, [](Bytes& b) { b[trailer_digest_kind_offset] = 2; }},
        {"no digest kind", false, [](Bytes& b) { b[trailer_digest_kind_offset] = 0; }},
        {"zeros not zero", false, [](Bytes& b) { b[trailer_zero_offset + 1] = 1; }},
        {"a byte more, unsigned", false, [](Bytes& b) { b.push_back(0); }},
        {"a byte more, signed", true, [](Bytes& b) { b.push_back(0); }},
        {"a byte less, signed", true, [](Bytes& b) { b.pop_back(); }},
        {"block shorter than its fixed fields", true, [](Bytes& b) { b.resize(trailer_head_size + 100); }},
        {"trusted comment longer than the block", true, [](Bytes& b) { put_number(b, trusted_at, 17, 2); }},
        {"trusted comment one long", true, [](Bytes& b) { put_number(b, trusted_at, 8, 2); }},
        {"trusted comment of 65,535 bytes", true, [](Bytes& b) { put_number(b, trusted_at, 0xFFFF, 2); }},
        {"trusted comment one short", true, [](Bytes& b) { put_number(b, trusted_at, 6, 2); }},
        {"untrusted comment past the trailer", true, [](Bytes& b) { put_number(b, untrusted_at, 10, 2); }},
        {"untrusted comment of 65,535 bytes", true, [](Bytes& b) { put_number(b, untrusted_at, 0xFFFF, 2); }},
        {"untrusted comment one short", true, [](Bytes& b) { put_number(b, untrusted_at, 8, 2); }},
        {"trusted comment with a NUL", true, [](Bytes& b) { b[trusted_at + 2 + 3] = 0; }},
        {"trusted comment with a line feed", true, [](Bytes& b) { b[trusted_at + 2 + 6] = '\n'; }},
        {"untrusted comment with a line feed", true, [](Bytes& b) { b[untrusted_at + 2] = '\n'; }},
        {"unknown algorithm", true, [](Bytes& b) { b[block + signature_algorithm_offset + 1] = 'X'; }},
        {"trusted comment over its limit", true,
         [](Bytes& b) {
             // Limit + 1 bytes and an untrusted comment one byte shorter to
             // keep the trailer's size at the limit: the limit itself refuses.
             Bytes head(b.begin(), b.begin() + trusted_at);
             Bytes rest(b.begin() + trusted_at + 2 + 7, b.end() - 2 - 9); // global signature
             b = head;
             append_number(b, trailer_trusted_comment_limit + 1, 2);
             append(b, std::string(trailer_trusted_comment_limit + 1, 't'));
             append(b, rest);
             append_number(b, trailer_untrusted_comment_limit - 1, 2);
             append(b, std::string(trailer_untrusted_comment_limit - 1, 'u'));
         }},
        {"untrusted comment over its limit", true,
         [](Bytes& b) {
             b.resize(untrusted_at);
             append_number(b, trailer_untrusted_comment_limit + 1, 2);
             append(b, std::string(trailer_untrusted_comment_limit + 1, 'u'));
         }},
    };
    for (const Case& c : cases) {
        Bytes body = c.is_signed ? signed_body : unsigned_body;
        c.change(body);
        File file = file_with(covered, sealed(body));
        EXPECT_EQ(find(file), TrailerState::damaged) << c.what;
    }
}

// The footer's own fields, the CRC kept right: sizes below the smallest
// trailer, past the file, past the limit, huge; another version; zeros not
// zero.
TEST_F(VerifyTrailer, FooterOutOfRangeIsRefused)
{
    Bytes covered = covered_bytes(40000, 11);
    Bytes trailer_bytes = sealed(trailer_body(covered, {}));
    struct Case {
        const char* what;
        unsigned at; // in the footer
        uint32_t value;
        unsigned width;
    };
    const uint32_t file_size = uint32_t(covered.size() + trailer_bytes.size());
    const Case cases[] = {
        {"size 0", footer_size_offset, 0, 4},
        {"size of the footer alone", footer_size_offset, trailer_footer_size, 4},
        {"size below the unsigned trailer", footer_size_offset, trailer_unsigned_size - 1, 4},
        {"size past the limit", footer_size_offset, trailer_size_limit + 1, 4},
        {"size of the whole file and more", footer_size_offset, file_size + 1, 4},
        {"huge size", footer_size_offset, 0xFFFFFFFF, 4},
        {"size reaching into the covered bytes", footer_size_offset, trailer_unsigned_size + 100, 4},
        {"version 0", footer_version_offset, 0, 2},
        {"version 2", footer_version_offset, 2, 2},
        {"zeros not zero", footer_zero_offset, 0x100, 2},
    };
    for (const Case& c : cases) {
        File file = file_with(covered, trailer_bytes);
        size_t footer = file.bytes.size() - trailer_footer_size;
        put_number(file.bytes, footer + c.at, c.value, c.width);
        // The CRC over what the changed size names, where that lies in the file.
        uint32_t named = number_of(file.bytes, footer + footer_size_offset);
        if (named >= trailer_footer_size && named <= file.bytes.size())
            reseal(file.bytes, named);
        else
            reseal(file.bytes, trailer_bytes.size());
        EXPECT_EQ(find(file), TrailerState::damaged) << c.what;
    }
    // A file that is a trailer and nothing more is one (it covers no bytes).
    File alone{sealed(trailer_body({}, {}))};
    ASSERT_EQ(find(alone), TrailerState::good);
    EXPECT_EQ(trailer.start, 0u);
    EXPECT_TRUE(trailer_digest_matches(trailer, read_file, &alone));
}

// Reads that fail, and a file that changes between the reader's two reads.
TEST_F(VerifyTrailer, FailedAndChangingReadsAreRefused)
{
    Bytes covered = covered_bytes(3000, 12);
    File file = file_with(covered, sealed(trailer_body(covered, {})));
    for (int failing_from : {0, 1}) {
        File failing = file;
        failing.reads = 0;
        failing.failing_from = failing_from;
        EXPECT_EQ(find(failing), TrailerState::damaged) << failing_from;
    }
    // A good trailer at the first read, another good one of the same size
    // (another digest) at the second.
    struct Changing {
        File first, second;
    };
    static Changing changing;
    changing.first = file;
    changing.second = file;
    changing.second.bytes[covered.size() + trailer_digest_offset] ^= 0x01;
    reseal(changing.second.bytes, trailer_unsigned_size);
    auto read_changing = [](void*, uint64_t offset, uint8_t* buffer, size_t count) {
        File& now = changing.first.reads++ == 0 ? changing.first : changing.second;
        if (offset > now.bytes.size() || count > now.bytes.size() - offset)
            return false;
        memcpy(buffer, now.bytes.data() + offset, count);
        return true;
    };
    EXPECT_EQ(find_trailer(trailer, file.bytes.size(), read_changing, nullptr), TrailerState::damaged);
}

// The lines of a text file.
std::vector<std::string> lines_of(const std::string& path)
{
    std::ifstream in(path);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

Bytes from_base64(const std::string& text)
{
    Bytes out(text.size());
    size_t size = 0;
    EXPECT_EQ(sodium_base642bin(out.data(), out.size(), text.data(), text.size(), nullptr, &size, nullptr,
                                sodium_base64_VARIANT_ORIGINAL),
              0)
        << text;
    out.resize(size);
    return out;
}

std::string to_base64(const Bytes& bytes)
{
    std::string out(sodium_base64_ENCODED_LEN(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
    sodium_bin2base64(out.data(), out.size(), bytes.data(), bytes.size(), sodium_base64_VARIANT_ORIGINAL);
    out.resize(strlen(out.c_str()));
    return out;
}

std::string text_after(const std::string& line, const std::string& prefix)
{
    EXPECT_EQ(line.compare(0, prefix.size(), prefix), 0) << line;
    return line.substr(std::min(prefix.size(), line.size()));
}

sfx::RunResult minisign(const sfx::TempDir& dir, const std::vector<std::string>& arguments)
{
    sfx::RunOptions options;
    options.cwd = dir.path();
    return sfx::run("/usr/bin/minisign", arguments, options);
}

// A key made by minisign -G: its id and public key from the public key
// file, the one-line base64 of "Ed", the id and the key.
Signer minisign_key(const sfx::TempDir& dir)
{
    sfx::RunResult made = minisign(dir, {"-G", "-W", "-p", dir / "key.pub", "-s", dir / "key.secret"});
    EXPECT_EQ(made.exit_code, 0) << made.out << made.err;
    std::vector<std::string> pub = lines_of(dir / "key.pub");
    Signer signer;
    if (pub.size() < 2)
        return signer;
    Bytes key = from_base64(pub[1]);
    EXPECT_EQ(key.size(), 2 + signature_key_id_size + crypto_sign_PUBLICKEYBYTES);
    if (key.size() == 2 + signature_key_id_size + crypto_sign_PUBLICKEYBYTES) {
        std::copy(key.begin() + 2, key.begin() + 10, signer.key_id.begin());
        std::copy(key.begin() + 10, key.end(), signer.public_key);
    }
    return signer;
}

// minisign -S over the covered bytes: its signature file's fields go into
// a trailer, which then checks with the key; a legacy signature (-l) is
// told apart.
TEST_F(VerifyTrailer, MinisignSignatureChecksInATrailer)
{
    sfx::TempDir dir;
    Signer key = minisign_key(dir);
    Bytes covered = covered_bytes(70000, 13);
    sfx::write_file(dir / "part", std::string(covered.begin(), covered.end()));
    for (bool legacy : {false, true}) {
        std::vector<std::string> arguments = {"-S", "-s", dir / "key.secret", "-m", dir / "part",
                                              "-x", dir / "part.minisig", "-t", "made by minisign\tfor a test",
                                              "-c", "an untrusted line"};
        if (legacy)
            arguments.push_back("-l");
        sfx::RunResult signed_run = minisign(dir, arguments);
        ASSERT_EQ(signed_run.exit_code, 0) << signed_run.out << signed_run.err;
        std::vector<std::string> lines = lines_of(dir / "part.minisig");
        ASSERT_EQ(lines.size(), 4u);
        Bytes first = from_base64(lines[1]);
        ASSERT_EQ(first.size(), signature_algorithm_size + signature_key_id_size + signature_size);
        Fields fields;
        fields.signer = &key;
        fields.algorithm = std::string(first.begin(), first.begin() + 2);
        EXPECT_EQ(fields.algorithm, legacy ? "Ed" : "ED");
        EXPECT_EQ(Bytes(first.begin() + 2, first.begin() + 10), key.key_id);
        fields.signature.assign(first.begin() + 10, first.end());
        fields.untrusted = text_after(lines[0], "untrusted comment: ");
        fields.trusted = text_after(lines[2], "trusted comment: ");
        fields.global_signature = from_base64(lines[3]);
        File file = file_with(covered, sealed(trailer_body(covered, fields)));
        if (legacy) {
            EXPECT_EQ(find(file), TrailerState::legacy);
            continue;
        }
        ASSERT_EQ(find(file), TrailerState::good);
        EXPECT_STREQ(trailer.trusted_comment, "made by minisign\tfor a test");
        EXPECT_STREQ(trailer.untrusted_comment, "an untrusted line");
        EXPECT_TRUE(trailer_digest_matches(trailer, read_file, &file));
        EXPECT_EQ(check_trailer_signature(trailer, key.key_id.data(), key.public_key), SignatureCheck::good);
        EXPECT_EQ(check_trailer_signature(trailer, key.key_id.data(), other.public_key), SignatureCheck::bad);
    }
}

// A trailer's signature by a key of libsodium's, written out in minisign's
// formats (public key and signature file): minisign -V takes it for the
// covered bytes, and refuses it for other bytes.
TEST_F(VerifyTrailer, TrailerSignatureChecksWithMinisign)
{
    sfx::TempDir dir;
    Bytes covered = covered_bytes(30000, 14);
    Fields fields;
    fields.signer = &signer;
    File file = file_with(covered, sealed(trailer_body(covered, fields)));
    ASSERT_EQ(find(file), TrailerState::good);
    Bytes key = {'E', 'd'};
    append(key, signer.key_id);
    key.insert(key.end(), signer.public_key, signer.public_key + crypto_sign_PUBLICKEYBYTES);
    Bytes first(signature_algorithm_prehashed, signature_algorithm_prehashed + signature_algorithm_size);
    append(first, Bytes(trailer.key_id, trailer.key_id + signature_key_id_size));
    append(first, Bytes(trailer.signature, trailer.signature + signature_size));
    sfx::write_file(dir / "part", std::string(covered.begin(), covered.end()));
    sfx::write_file(dir / "part.minisig",
                    "untrusted comment: " + std::string(trailer.untrusted_comment) + "\n" + to_base64(first) +
                        "\ntrusted comment: " + trailer.trusted_comment + "\n" +
                        to_base64(Bytes(trailer.global_signature, trailer.global_signature + signature_size)) + "\n");
    const std::vector<std::string> check = {"-V", "-P", to_base64(key), "-m", dir / "part", "-x", dir / "part.minisig"};
    sfx::RunResult checked = minisign(dir, check);
    EXPECT_EQ(checked.exit_code, 0) << checked.out << checked.err;
    EXPECT_NE(checked.out.find(fields.trusted), std::string::npos) << checked.out;
    covered[100] ^= 1;
    sfx::write_file(dir / "part", std::string(covered.begin(), covered.end()));
    sfx::RunResult changed = minisign(dir, check);
    EXPECT_NE(changed.exit_code, 0) << changed.out;
}

} // namespace
