// Writes the seed inputs of the fuzz targets: real archives of every method
// (stored, each compression effort, garbled, a directory), archives with
// Unix blocks and symbolic links, main headers with run and needs blocks,
// entry streams in the decode target's layout, command lines, wildcard
// pairs, keys, signatures and messages in the verify target's layout
// (signed by libsodium), and raw LZMA2 streams made by liblzma in the lzma2
// target's layout.
//
//   fuzz_seeds FOLDER     writes FOLDER/<target>/<name>
#include "pack/writer/archive_writer.h"
#include "pack/compressor/compress.h"
#include "common/format/unix_block.h"
#include "tests/lzma2_oracle.h"

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <sodium.h>
#include <fstream>
#include <random>
#include <string>
#include <vector>

using namespace std::string_literals;

namespace {

std::vector<uint8_t> sample_text()
{
    std::string text;
    for (int i = 0; i < 300; i++)
        text += "line " + std::to_string(i % 37) + ": the quick brown fox jumps over the lazy dog\n";
    return std::vector<uint8_t>(text.begin(), text.end());
}

std::vector<uint8_t> compressed(const std::vector<uint8_t>& data, int method)
{
    auto result = compressor::compress(data, method, 1);
    return result ? *result : std::vector<uint8_t>{};
}

void save(const std::filesystem::path& path, const std::vector<uint8_t>& bytes)
{
    std::filesystem::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

std::vector<uint8_t> archive_of_every_kind()
{
    std::vector<uint8_t> text = sample_text();
    writer::ArchiveWriter archive;
    writer::Header main;
    main.stored_path = "SEED.ZEB";
    main.comment = "seed archive\n";
    archive.main_header(main);
    writer::Header directory;
    directory.stored_path = "DIR";
    directory.file_type = 3;
    directory.file_attributes = 0x10;
    archive.entry(directory, {});
    writer::Header stored;
    stored.stored_path = "DIR\\STORED.TXT";
    stored.file_type = 1;
    archive.stored_entry(stored, text);
    writer::Header garbled = stored;
    garbled.stored_path = "GARBLED.TXT";
    garbled.garble_modifier = 7;
    archive.stored_entry(garbled, text, "pw");
    for (int method = 1; method <= 3; method++) {
        writer::Header header;
        header.stored_path = "M" + std::to_string(method) + ".TXT";
        header.method = static_cast<uint8_t>(method);
        std::vector<uint8_t> data = compressed(text, method);
        archive.entry(header, data, std::span<const uint8_t>(text));
    }
    writer::Header garbled_compressed;
    garbled_compressed.stored_path = "GC.TXT";
    garbled_compressed.method = 1;
    garbled_compressed.flags = flag_garbled;
    std::vector<uint8_t> data = compressed(text, 1);
    writer::garble(data, "pw", 0);
    archive.entry(garbled_compressed, data, std::span<const uint8_t>(text));
    archive.end();
    return archive.bytes();
}

// Entries with Unix blocks: a folder, a run-bit script, links (stored and
// compressed), blocks with later fields, a block whose CRC is wrong and
// one behind another extended header.
std::vector<uint8_t> archive_with_unix_blocks()
{
    std::vector<uint8_t> text = sample_text();
    writer::ArchiveWriter archive;
    writer::Header main;
    main.stored_path = "UNIX.ZEB";
    archive.main_header(main);
    writer::Header folder;
    folder.stored_path = "bin";
    folder.file_type = 3;
    folder.file_attributes = 0x10;
    folder.extended_headers = {writer::unix_block(unix_kind_directory, 0755, 1700000000, 5)};
    archive.entry(folder, {});
    writer::Header script;
    script.stored_path = "bin\\setup.sh";
    script.extended_headers = {writer::unix_block(unix_kind_file, 04755, -14182940, 123456789)};
    archive.stored_entry(script, writer::as_bytes("#!/bin/sh\necho set up\n"));
    writer::Header link;
    link.stored_path = "bin\\run";
    link.extended_headers = {writer::unix_block(unix_kind_link, 0777, 5680281600LL, 999999999)};
    archive.stored_entry(link, writer::as_bytes("setup.sh"));
    writer::Header compressed_link = link;
    compressed_link.stored_path = "bin\\up";
    compressed_link.method = 1;
    std::string target = "../" + std::string(600, 'a');
    std::vector<uint8_t> target_bytes(target.begin(), target.end());
    archive.entry(compressed_link, compressed(target_bytes, 1), std::span<const uint8_t>(target_bytes));
    writer::Header later_fields;
    later_fields.stored_path = "LATER.TXT";
    later_fields.method = 2;
    std::vector<uint8_t> longer = writer::unix_block(unix_kind_file, 0640, 1, 2);
    longer.resize(64, 0xA5);
    later_fields.extended_headers = {{1, 2, 3}, longer, writer::unix_block(unix_kind_file, 0600, 3, 4)};
    archive.entry(later_fields, compressed(text, 2), std::span<const uint8_t>(text));
    writer::Header broken;
    broken.stored_path = "BROKEN.SH";
    broken.extended_headers = {writer::unix_block(unix_kind_file, 0755, 7, 8)};
    archive.stored_entry(broken, writer::as_bytes("echo\n"));
    // The block's CRC lies behind the frame's start, the basic header, its
    // CRC, the block's size and data.
    size_t frame = archive.last_header_offset();
    size_t basic_size = archive.bytes()[frame + 2] | (archive.bytes()[frame + 3] << 8);
    archive.bytes()[frame + 4 + basic_size + 4 + 2 + unix_block_size] ^= 0xFF;
    archive.end();
    return archive.bytes();
}

// A main header with blocks of the kinds it may carry and some it may not:
// one of an unknown tag, a Unix block (passed over there), a needs block
// when `needs` names words (the run then ends at the main header) and a
// run block; an entry with a needs block (passed over there) behind it.
std::vector<uint8_t> archive_with_main_blocks(const std::vector<std::string>& needs)
{
    writer::ArchiveWriter archive;
    writer::Header main;
    main.file_type = 2;
    main.stored_path = "BLOCKS.ZEB";
    main.extended_headers = {{'Z', 'Z', 1}, writer::unix_block(unix_kind_file, 0644, 1, 2)};
    if (!needs.empty())
        main.extended_headers.push_back(writer::needs_block(needs));
    main.extended_headers.push_back(writer::run_block(0, {"/bin/true", "word"}));
    archive.main_header(main);
    writer::Header file;
    file.stored_path = "A.TXT";
    file.extended_headers = {writer::needs_block({"x"}), writer::unix_block(unix_kind_file, 0600, 3, 4)};
    archive.stored_entry(file, writer::as_bytes("text\n"));
    archive.end();
    return archive.bytes();
}

// A license in two parts with a run block between them, named in the needs
// block, and one file.
std::vector<uint8_t> archive_with_license()
{
    writer::ArchiveWriter archive;
    writer::Header main;
    main.file_type = 2;
    main.stored_path = "LICENSE.ZEB";
    main.extended_headers = {writer::needs_block({"license"}), {'L', 'I', 1, 0, 2, 'O', 'K', ' '},
                             writer::run_block(0, {"/bin/true"}), {'L', 'I', 1, 1, 2, 0xC3, 0xA4, '\n'}};
    archive.main_header(main);
    writer::Header file;
    file.stored_path = "A.TXT";
    archive.stored_entry(file, writer::as_bytes("text\n"));
    archive.end();
    return archive.bytes();
}

// The decode target's layout: sizes, mode, modifier, password, data.
std::vector<uint8_t> decode_input(uint32_t original, const std::vector<uint8_t>& data, uint8_t mode,
                                  const std::string& password)
{
    std::vector<uint8_t> out;
    uint32_t compressed_size = static_cast<uint32_t>(data.size());
    for (int i = 0; i < 4; i++)
        out.push_back(static_cast<uint8_t>(original >> (8 * i)));
    for (int i = 0; i < 4; i++)
        out.push_back(static_cast<uint8_t>(compressed_size >> (8 * i)));
    out.push_back(mode);
    out.push_back(0);
    out.push_back(static_cast<uint8_t>(password.size()));
    out.insert(out.end(), password.begin(), password.end());
    std::vector<uint8_t> body = data;
    if (mode & 1)
        writer::garble(body, password, 0);
    out.insert(out.end(), body.begin(), body.end());
    return out;
}

std::vector<uint8_t> bytes(const std::string& text)
{
    return std::vector<uint8_t>(text.begin(), text.end());
}

// The verify target's layout: mode, key, signature, message.
std::vector<uint8_t> verify_input(uint8_t mode, const uint8_t key[32], const uint8_t signature[64],
                                  const std::vector<uint8_t>& message)
{
    std::vector<uint8_t> out = {mode};
    out.insert(out.end(), key, key + 32);
    out.insert(out.end(), signature, signature + 64);
    out.insert(out.end(), message.begin(), message.end());
    return out;
}

// A good signature by a key of a fixed seed; the identity as the key with
// R = [5]B and S = 5, which the equation takes and the small-order rule
// refuses; all zeros; and the modes that sign inside the target, plain and
// prehashed, with no changes.
void save_verify_seeds(const std::filesystem::path& folder, const std::vector<uint8_t>& text)
{
    if (sodium_init() < 0)
        return;
    uint8_t seed[32] = {1, 2, 3}, key[32], secret[64], signature[64];
    std::vector<uint8_t> message = bytes("a message signed by libsodium\n");
    crypto_sign_seed_keypair(key, secret, seed);
    crypto_sign_detached(signature, nullptr, message.data(), message.size(), secret);
    save(folder / "good", verify_input(0, key, signature, message));
    uint8_t identity[32] = {1}, five[32] = {5};
    crypto_scalarmult_ed25519_base_noclamp(signature, five);
    memcpy(signature + 32, five, 32);
    save(folder / "identity_key", verify_input(0, identity, signature, message));
    uint8_t zeros[64] = {};
    save(folder / "zeros", verify_input(0, zeros, zeros, std::vector<uint8_t>(64)));
    save(folder / "signed", verify_input(1, zeros, zeros, message));
    std::vector<uint8_t> longer(text.begin(), text.begin() + 2000);
    save(folder / "prehashed", verify_input(3, zeros, zeros, longer));
}

// An lzma2 target input: the dictionary byte, the read byte, the output
// byte, the stream.
std::vector<uint8_t> lzma2_input(uint8_t dictionary, uint8_t read_step, uint8_t output_step,
                                 const std::vector<uint8_t>& data, const lzma2_oracle::Settings& settings,
                                 std::vector<size_t> flushes = {})
{
    std::vector<uint8_t> input = {dictionary, read_step, output_step};
    std::vector<uint8_t> stream = lzma2_oracle::encode(data, lzma2_oracle::options_of(settings), flushes);
    input.insert(input.end(), stream.begin(), stream.end());
    return input;
}

} // namespace

int main(int argument_count, char** arguments)
{
    if (argument_count != 2) {
        fprintf(stderr, "usage: fuzz_seeds FOLDER\n");
        return 2;
    }
    std::filesystem::path folder = arguments[1];
    std::vector<uint8_t> text = sample_text();
    uint32_t size = static_cast<uint32_t>(text.size());

    save(folder / "archive" / "every_kind", archive_of_every_kind());
    std::vector<uint8_t> mz = {'M', 'Z', 0x40, 0x00, 0x01, 0x00};
    mz.resize(64, 0);
    std::vector<uint8_t> behind_mz = archive_of_every_kind();
    mz.insert(mz.end(), behind_mz.begin(), behind_mz.end());
    save(folder / "archive" / "behind_mz", mz);
    save(folder / "archive" / "unix_blocks", archive_with_unix_blocks());
    save(folder / "archive" / "main_blocks", archive_with_main_blocks({}));
    save(folder / "archive" / "needs", archive_with_main_blocks({"digest", "parts"}));
    save(folder / "archive" / "license", archive_with_license());

    save(folder / "decode" / "stored", decode_input(size, text, 2, ""));
    save(folder / "decode" / "stored_garbled", decode_input(size, text, 3, "abc"));
    for (int method = 1; method <= 3; method++)
        save(folder / "decode" / ("method" + std::to_string(method)),
             decode_input(size, compressed(text, method), 0, ""));
    save(folder / "decode" / "garbled", decode_input(size, compressed(text, 1), 1, "k"));

    save(folder / "command_line" / "switches", bytes("-x\0-yo\0C:\\GAMES\\\0*.TXT"s));
    save(folder / "command_line" / "builtin", bytes("\xFF))-y -d -gsecret dir\\ *.DOC\nrest\n"s));
    save(folder / "command_line" / "prefixes", bytes("/l\0--\0-n\0\0a:"s));
    save(folder / "command_line" / "gnu",
         bytes("-y\0--target=T\0--password-file\0pw\0app/[a-z]*\0--\0--verbose\xFF))--yes -CT --no-run\n"s));

    save(folder / "wildcard" / "star", bytes("README.TXT\0*.TXT"s));
    save(folder / "wildcard" / "question", bytes("FILE1.TXT\0FILE?.TXT"s));
    save(folder / "wildcard" / "dirs", bytes("A.B.C\0DOCS\\*.B.C"s));

    save_verify_seeds(folder / "verify", text);

    // The lzma2 target's dictionary byte 0 names 4 KiB, 1 8 KiB.
    std::vector<uint8_t> noise(3000);
    std::mt19937 random(1);
    for (uint8_t& byte : noise)
        byte = static_cast<uint8_t>(random());
    std::vector<uint8_t> noisy = noise;
    noisy.insert(noisy.end(), text.begin(), text.end());
    save(folder / "lzma2" / "text", lzma2_input(0, 0, 0, text, {.preset = 6, .dictionary_size = 4096}));
    save(folder / "lzma2" / "text_extreme", lzma2_input(1, 7, 3, text, {.preset = 9 | LZMA_PRESET_EXTREME,
                                                                        .dictionary_size = 8192}));
    save(folder / "lzma2" / "literal_bits", lzma2_input(0, 0, 1, text, {.preset = 1, .dictionary_size = 4096,
                                                                        .lc = 0, .lp = 4, .pb = 0}));
    save(folder / "lzma2" / "plain_first", lzma2_input(0, 0, 0, noisy, {.preset = 6, .dictionary_size = 4096}));
    save(folder / "lzma2" / "flushed", lzma2_input(0, 3, 40, noisy, {.preset = 2, .dictionary_size = 4096},
                                                   {1000, 1001, 4000}));
    return 0;
}
