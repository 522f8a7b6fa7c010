// Signatures as a user meets them on the writer's side: self-extractors
// signed by vadido-pack with minisign secret keys (made by minisign -G, with
// and without a password, and by vadido-pack --new-key), checked by
// vadido-unpack --verify and, on the part vadido-unpack writes out, by the
// minisign tool itself; signatures made by minisign -S attached with
// --attach-signature; every refusal with its message and exit code and the
// file left as it was; damaged and hostile trailers; trusted-keys files;
// what --info and --json show; signed packing that stays reproducible.
#include "tests/test_pack_support.h"
#include "tests/support/terminal.h"

#include "pack/writer/archive_writer.h"

#include <sodium.h>

#include <cstdlib>
#include <unistd.h>

using namespace pack_test;

namespace {

const std::string unpack_program = VADIDO_UNPACK_PATH;
const char key_password[] = "correct horse";
const char fixed_date[] = "SOURCE_DATE_EPOCH=1700000000";
// The trusted comment vadido-pack writes by default for out.run at that date,
// as minisign prints it and as vadido-unpack shows it (control characters
// masked).
const char default_comment[] = "timestamp:1700000000\tfile:out.run\thashed";
const char default_comment_shown[] = "timestamp:1700000000?file:out.run?hashed";

// minisign, found on PATH as a user's shell finds it.
std::string minisign_path()
{
    const char* path = getenv("PATH");
    std::string folders = path != nullptr ? path : "/usr/bin:/bin";
    for (size_t at = 0; at <= folders.size();) {
        size_t end = folders.find(':', at);
        if (end == std::string::npos)
            end = folders.size();
        std::string candidate = folders.substr(at, end - at) + "/minisign";
        if (access(candidate.c_str(), X_OK) == 0)
            return candidate;
        at = end + 1;
    }
    return "";
}

sfx::RunResult run_in(const std::string& program, const std::string& cwd, const std::vector<std::string>& arguments,
                      const std::string& input = {}, std::vector<std::string> environment = {})
{
    sfx::RunOptions options;
    options.cwd = cwd;
    options.input = input;
    environment.push_back("TZ=UTC0");
    options.environment = environment;
    return sfx::run(program, arguments, options);
}

sfx::RunResult minisign(const std::string& cwd, const std::vector<std::string>& arguments,
                        const std::string& input = {})
{
    std::string program = minisign_path();
    EXPECT_FALSE(program.empty()) << "minisign is not installed (.ci/run installs it)";
    return run_in(program, cwd, arguments, input);
}

// vadido-unpack with a configuration folder of the test's own, so that no
// trusted-keys file of the runner's counts.
sfx::RunResult unpack(const std::string& cwd, const std::vector<std::string>& arguments,
                      const std::string& config = "/nonexistent")
{
    return run_in(unpack_program, cwd, arguments, {}, {"XDG_CONFIG_HOME=" + config});
}

sfx::RunResult pack(const std::string& cwd, const std::vector<std::string>& arguments)
{
    return run_in(packer_path(), cwd, arguments, {}, {fixed_date});
}

// The second line of a public key file: the key string.
std::string key_string(const std::string& public_key_file)
{
    std::string text = sfx::read_file(public_key_file);
    size_t first = text.find('\n') + 1;
    return text.substr(first, text.find('\n', first) - first);
}

// The key id as minisign's public key file names it in its comment (where
// minisign leaves out leading zeros), in the 16 digits vadido-unpack shows.
std::string key_id_of(const std::string& public_key_file)
{
    std::string text = sfx::read_file(public_key_file);
    const std::string prefix = "untrusted comment: minisign public key ";
    EXPECT_TRUE(text.starts_with(prefix)) << text;
    std::string digits = text.substr(prefix.size(), text.find('\n') - prefix.size());
    EXPECT_TRUE(!digits.empty() && digits.size() <= 16) << text;
    return std::string(16 - std::min<size_t>(digits.size(), 16), '0') + digits;
}

// The packed tree: one file, so that the self-extractor can be run.
void make_tree(const std::string& root)
{
    make_file(root + "/app/readme.txt", "read me\n", 1700000000, 0644);
}

// Packs app/ of `dir` into dir/NAME with `options`.
std::string pack_app(const sfx::TempDir& dir, const std::vector<std::string>& options,
                     const std::string& name = "out.run")
{
    if (!sfx::exists(dir / "app"))
        make_tree(dir.path());
    std::vector<std::string> arguments = {"-q", "--module", sfx::module_path()};
    arguments.insert(arguments.end(), options.begin(), options.end());
    arguments.insert(arguments.end(), {name, "app"});
    sfx::RunResult packed = pack(dir.path(), arguments);
    EXPECT_EQ(packed.exit_code, 0) << packed.err;
    return dir / name;
}

// The offset of the trailer's first byte, from its footer.
size_t trailer_start(const std::string& bytes)
{
    return bytes.size() - little_endian(bytes, bytes.size() - trailer_footer_size + footer_size_offset, 4);
}

// Writes the trailer's CRC again after a change inside it.
void reseal(std::string& bytes)
{
    size_t start = trailer_start(bytes);
    size_t crc_at = bytes.size() - trailer_footer_size + footer_crc_offset;
    uint32_t crc = writer::crc32(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(bytes.data()) + start,
                                                          crc_at - start));
    for (unsigned i = 0; i < 4; i++)
        bytes[crc_at + i] = static_cast<char>(crc >> (8 * i));
}

// The keys every test may sign with, made once: by minisign -G with and
// without a password, and by vadido-pack --new-key with and without one.
struct Key {
    const char* name;  // the key files' PREFIX
    bool by_minisign;  // made by minisign -G, else by vadido-pack --new-key
    bool encrypted;    // with key_password
};
const Key keys[] = {
    {"minisign_plain", true, false},
    {"minisign_password", true, true},
    {"vadido_plain", false, false},
    {"vadido_password", false, true},
};

// The suite's keys, each made the first time a test of this process asks
// for it (an encrypted one takes scrypt's 1 GiB and seconds).
class Signing : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        key_dir = new sfx::TempDir();
        sfx::write_file(*key_dir / "password", std::string(key_password) + "\n");
    }
    static void TearDownTestSuite()
    {
        delete key_dir;
        key_dir = nullptr;
    }

    static void make_key(const Key& key)
    {
        std::string prefix = *key_dir / key.name;
        if (sfx::exists(prefix + ".pub"))
            return;
        sfx::RunResult made;
        if (key.by_minisign) {
            std::vector<std::string> arguments = {"-G", "-p", prefix + ".pub", "-s", prefix + ".key"};
            if (!key.encrypted)
                arguments.push_back("-W");
            std::string typed = std::string(key_password) + "\n" + key_password + "\n";
            made = minisign(key_dir->path(), arguments, key.encrypted ? typed : "");
        } else {
            made = pack(key_dir->path(),
                        {"--new-key", prefix, key.encrypted ? "--sign-password-file=password" : "--no-password"});
        }
        ASSERT_EQ(made.exit_code, 0) << key.name << made.out << made.err;
    }

    // PREFIX.key or PREFIX.pub of the key `name`, made when it is not yet.
    static std::string key_file(const std::string& name, const char* ending)
    {
        for (const Key& key : keys)
            if (name == key.name)
                make_key(key);
        return *key_dir / (name + ending);
    }
    static std::string password_file() { return *key_dir / "password"; }

    // Packs dir/out.run signed with the key `name`.
    static std::string pack_signed(const sfx::TempDir& dir, const std::string& name, bool encrypted,
                                   std::vector<std::string> options = {})
    {
        options.insert(options.begin(), {"--sign", key_file(name, ".key")});
        if (encrypted)
            options.insert(options.begin(), "--sign-password-file=" + password_file());
        return pack_app(dir, options);
    }

    static sfx::TempDir* key_dir;
};

sfx::TempDir* Signing::key_dir = nullptr;

// A self-extractor signed with each kind of key verifies in vadido-unpack
// and, on the part vadido-unpack writes out, in minisign itself, and still
// extracts; the key id is the one minisign names the key by.
TEST_F(Signing, SignedSelfExtractorsVerifyInVadidoUnpackAndMinisign)
{
    for (const Key& key : keys) {
        SCOPED_TRACE(key.name);
        sfx::TempDir dir;
        std::string exe = pack_signed(dir, key.name, key.encrypted);
        std::string public_key = key_file(key.name, ".pub");
        std::string id = key_id_of(public_key);

        for (const std::string& given : {public_key, key_string(public_key)}) {
            sfx::RunResult verified = unpack(dir.path(), {"--verify", "-P", given, exe});
            EXPECT_EQ(verified.exit_code, 0) << verified.err;
            EXPECT_EQ(verified.out, "Digest: good\nSigned by key " + id + ": trusted\nTrusted comment: " +
                                        default_comment_shown + "\n");
            EXPECT_EQ(verified.err, "");
        }

        sfx::RunResult exported =
            unpack(dir.path(), {"--export-signed-part", "part", "--export-signature", "part.minisig", exe});
        ASSERT_EQ(exported.exit_code, 0) << exported.err;
        std::string bytes = sfx::read_file(exe);
        EXPECT_EQ(sfx::read_file(dir / "part"), bytes.substr(0, trailer_start(bytes)));
        sfx::RunResult checked = minisign(dir.path(), {"-V", "-m", "part", "-x", "part.minisig", "-P",
                                                       key_string(public_key)});
        EXPECT_EQ(checked.exit_code, 0) << checked.out << checked.err;
        EXPECT_NE(checked.out.find(std::string("Trusted comment: ") + default_comment + "\n"), std::string::npos)
            << checked.out;

        sfx::RunResult run = run_sfx(exe, dir.path(), {"x", "-y"});
        EXPECT_EQ(run.exit_code, 0) << run.out;
        EXPECT_EQ(sfx::read_file(dir / "app/readme.txt"), "read me\n");
    }
}

// Keys made by --new-key are minisign's: minisign -S signs with them
// (asking the password of the encrypted one) and minisign -V checks with
// the public key file; the files are as minisign writes them.
TEST_F(Signing, NewKeysWorkWithMinisign)
{
    for (const Key& key : keys) {
        if (key.by_minisign)
            continue;
        SCOPED_TRACE(key.name);
        sfx::TempDir dir;
        sfx::write_file(dir / "file", "some file\n");
        std::vector<std::string> sign = {"-S", "-s", key_file(key.name, ".key"), "-m", "file", "-t", "mine"};
        if (!key.encrypted)
            sign.push_back("-W");
        sfx::RunResult signed_file = minisign(dir.path(), sign, key.encrypted ? std::string(key_password) + "\n" : "");
        ASSERT_EQ(signed_file.exit_code, 0) << signed_file.out << signed_file.err;
        sfx::RunResult checked = minisign(dir.path(), {"-V", "-m", "file", "-p", key_file(key.name, ".pub")});
        EXPECT_EQ(checked.exit_code, 0) << checked.out << checked.err;
        EXPECT_NE(checked.out.find("Trusted comment: mine\n"), std::string::npos) << checked.out;

        struct stat status;
        ASSERT_EQ(stat(key_file(key.name, ".key").c_str(), &status), 0);
        EXPECT_EQ(status.st_mode & 07777, 0600u);
        std::string secret = sfx::read_file(key_file(key.name, ".key"));
        EXPECT_TRUE(secret.starts_with("untrusted comment: minisign encrypted secret key\nRW")) << secret;
        EXPECT_EQ(std::count(secret.begin(), secret.end(), '\n'), 2);
    }
}

// A signature made by minisign -S over the part vadido-unpack writes out
// is put into the trailer, with the public key as a string or a file; the
// file keeps its bytes in front of the trailer and its permissions,
// verifies and extracts.
TEST_F(Signing, AttachedMinisignSignaturesVerify)
{
    std::string public_key = key_file("minisign_plain", ".pub");
    for (const std::string& given : {key_string(public_key), public_key}) {
        sfx::TempDir dir;
        std::string exe = pack_app(dir, {});
        std::string before = sfx::read_file(exe);
        ASSERT_EQ(unpack(dir.path(), {"--export-signed-part", "part", exe}).exit_code, 0);
        sfx::RunResult signed_part = minisign(
            dir.path(), {"-S", "-W", "-s", key_file("minisign_plain", ".key"), "-m", "part", "-t", "release 1.0"});
        ASSERT_EQ(signed_part.exit_code, 0) << signed_part.err;

        sfx::RunResult attached = pack(dir.path(), {"--attach-signature", "part.minisig", "-P", given, "out.run"});
        EXPECT_EQ(attached.exit_code, 0) << attached.err;
        EXPECT_EQ(attached.out + attached.err, "");
        std::string after = sfx::read_file(exe);
        EXPECT_EQ(after.substr(0, trailer_start(after)), before.substr(0, trailer_start(before)));
        struct stat status;
        ASSERT_EQ(stat(exe.c_str(), &status), 0);
        EXPECT_NE(status.st_mode & S_IXUSR, 0u);

        sfx::RunResult verified = unpack(dir.path(), {"--verify", "-P", public_key, exe});
        EXPECT_EQ(verified.exit_code, 0) << verified.err;
        EXPECT_EQ(verified.out, "Digest: good\nSigned by key " + key_id_of(public_key) +
                                    ": trusted\nTrusted comment: release 1.0\n");
        // Written out again, the signature is the one minisign made.
        ASSERT_EQ(unpack(dir.path(), {"--export-signature", "again.minisig", exe}).exit_code, 0);
        std::string made = sfx::read_file(dir / "part.minisig");
        std::string again = sfx::read_file(dir / "again.minisig");
        EXPECT_EQ(again, made);
        sfx::RunResult run = run_sfx(exe, dir.path(), {"x", "-y"});
        EXPECT_EQ(run.exit_code, 0) << run.out;
    }
}

// What --attach-signature refuses, each with its message and exit 1, the
// file left byte for byte as it was.
TEST_F(Signing, AttachRefusalsLeaveTheFileAsItWas)
{
    sfx::TempDir dir;
    std::string exe = pack_app(dir, {});
    pack_app(dir, {"--no-digest"}, "bare.run");
    sfx::write_file(dir / "other", "another file\n");
    ASSERT_EQ(unpack(dir.path(), {"--export-signed-part", "part", exe}).exit_code, 0);
    std::string secret = key_file("minisign_plain", ".key");
    std::string public_key = key_file("minisign_plain", ".pub");
    auto sign = [&](const std::string& file, const std::string& signature, bool legacy) {
        std::vector<std::string> arguments = {"-S", "-W", "-s", secret, "-m", file, "-x", signature};
        if (legacy)
            arguments.push_back("-l");
        sfx::RunResult made = minisign(dir.path(), arguments);
        ASSERT_EQ(made.exit_code, 0) << made.err;
    };
    sign("part", "good.minisig", false);
    sign("part", "legacy.minisig", true);
    sign("other", "other.minisig", false);
    // A signature whose trusted comment was changed after signing.
    std::string changed = sfx::read_file(dir / "good.minisig");
    changed.insert(changed.find("\ntrusted comment: ") + 18, "X");
    sfx::write_file(dir / "changed.minisig", changed);
    sfx::write_file(dir / "garbage.minisig", "untrusted comment: x\nnot base64\n");
    // A trusted comment longer than the trailer holds, and an algorithm
    // minisign does not know (the signature line decoded, changed, encoded).
    std::string good_text = sfx::read_file(dir / "good.minisig");
    std::vector<std::string> lines;
    for (size_t at = 0, end; (end = good_text.find('\n', at)) != std::string::npos; at = end + 1)
        lines.push_back(good_text.substr(at, end - at));
    ASSERT_EQ(lines.size(), 4u);
    sfx::write_file(dir / "long.minisig", lines[0] + "\n" + lines[1] + "\ntrusted comment: " +
                                              std::string(8193, 'a') + "\n" + lines[3] + "\n");
    unsigned char line[74];
    size_t length = 0;
    ASSERT_EQ(sodium_base642bin(line, sizeof line, lines[1].data(), lines[1].size(), nullptr, &length, nullptr,
                                sodium_base64_VARIANT_ORIGINAL), 0);
    line[0] = 'X';
    char encoded[sodium_base64_ENCODED_LEN(sizeof line, sodium_base64_VARIANT_ORIGINAL)];
    sodium_bin2base64(encoded, sizeof encoded, line, sizeof line, sodium_base64_VARIANT_ORIGINAL);
    sfx::write_file(dir / "algorithm.minisig", lines[0] + "\n" + encoded + "\n" + lines[2] + "\n" + lines[3] + "\n");
    std::string other_id = key_id_of(key_file("vadido_plain", ".pub"));
    std::string id = key_id_of(public_key);

    struct Case {
        const char* what;
        std::string signature;
        std::string key;
        std::string target;
        std::string message;
    };
    const Case cases[] = {
        {"wrong key", "good.minisig", key_file("vadido_plain", ".pub"), "out.run",
         "good.minisig: made with key " + id + ", not with the key given (" + other_id + ")"},
        {"legacy signature", "legacy.minisig", public_key, "out.run",
         "legacy.minisig: legacy signature: sign again with a current minisign"},
        {"another file's signature", "other.minisig", public_key, "out.run",
         "other.minisig: Bad signature (not of out.run's signed part, or changed)"},
        {"changed trusted comment", "changed.minisig", public_key, "out.run",
         "changed.minisig: Bad signature (not of out.run's signed part, or changed)"},
        {"not a signature file", "garbage.minisig", public_key, "out.run",
         "garbage.minisig: not a minisign signature file"},
        {"trusted comment too long", "long.minisig", public_key, "out.run",
         "long.minisig: the trusted comment is longer than 8192 bytes or holds a NUL"},
        {"unknown algorithm", "algorithm.minisig", public_key, "out.run",
         "algorithm.minisig: unknown signature algorithm"},
        {"no digest trailer", "good.minisig", public_key, "bare.run",
         "bare.run: has no digest trailer to hold a signature (packed with --no-digest?)"},
        {"not a key", "good.minisig", "RWQnotakey", "out.run",
         "'RWQnotakey' is neither a public key nor a file that holds one"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string before = sfx::read_file(dir / c.target);
        sfx::RunResult attached = pack(dir.path(), {"--attach-signature", c.signature, "-P", c.key, c.target});
        EXPECT_EQ(attached.exit_code, 1);
        EXPECT_EQ(attached.err, "vadido-pack: " + c.message + "\n");
        EXPECT_EQ(sfx::read_file(dir / c.target), before);
    }
    // A damaged file is refused before its signature is looked at.
    std::string damaged = sfx::read_file(exe);
    damaged[damaged.size() / 2] ^= 0x10;
    sfx::write_file(dir / "damaged.run", damaged);
    sfx::RunResult refused = pack(dir.path(), {"--attach-signature", "good.minisig", "-P", public_key, "damaged.run"});
    EXPECT_EQ(refused.exit_code, 1);
    EXPECT_EQ(refused.err, "vadido-pack: damaged.run: Damaged file: its digest does not match\n");
    EXPECT_EQ(sfx::read_file(dir / "damaged.run"), damaged);
    EXPECT_EQ(names_in(dir.path()),
              (std::vector<std::string>{"algorithm.minisig", "app", "bare.run", "changed.minisig", "damaged.run",
                                        "garbage.minisig", "good.minisig", "legacy.minisig", "long.minisig", "other",
                                        "other.minisig", "out.run", "part"}));
}

// vadido-unpack --verify's verdicts: the lines on standard output, the
// message on standard error and the exit code, for signed, unsigned,
// damaged and hostile files, with and without keys.
TEST_F(Signing, VerifyVerdicts)
{
    sfx::TempDir dir;
    std::string exe = pack_signed(dir, "vadido_plain", false);
    std::string unsigned_exe = pack_app(dir, {}, "unsigned.run");
    pack_app(dir, {"--no-digest"}, "bare.run");
    std::string public_key = key_file("vadido_plain", ".pub");
    std::string other_key = key_file("minisign_plain", ".pub");
    std::string id = key_id_of(public_key);
    std::string bytes = sfx::read_file(exe);
    size_t block = trailer_start(bytes) + trailer_head_size;
    size_t comment_size = little_endian(bytes, block + signature_trusted_size_offset, 2);

    // Each file a change of the signed one's trailer (resealed, so that
    // only the signature's check can tell) or of its payload.
    auto changed = [&](const std::string& name, auto change, bool seal) {
        std::string copy = bytes;
        change(copy);
        if (seal)
            reseal(copy);
        sfx::write_file(dir / name, copy);
        return name;
    };
    changed("signature.run", [&](std::string& b) { b[block + signature_offset + 5] ^= 0x01; }, true);
    changed("comment.run", [&](std::string& b) { b[block + signature_trusted_comment_offset] ^= 0x01; }, true);
    changed("global.run", [&](std::string& b) { b[block + signature_trusted_comment_offset + comment_size] ^= 0x80; },
            true);
    changed("legacy.run", [&](std::string& b) { b[block + 1] = 'd'; }, true);
    changed("key_id.run", [&](std::string& b) { b[block + signature_key_id_offset] ^= 0x01; }, true);
    changed("payload.run", [&](std::string& b) { b[block - 100] ^= 0x01; }, false);
    // The size is checked before the CRC: no seal needed (nor possible).
    changed("huge.run", [&](std::string& b) { b[b.size() - trailer_footer_size + footer_size_offset + 3] = 0x7F; },
            false);
    changed("overlapping.run",
            [&](std::string& b) { b[block + signature_trusted_size_offset + 1] = static_cast<char>(0x1F); }, true);
    changed("unsealed.run", [&](std::string& b) { b[block + signature_offset] ^= 0x01; }, false);

    // The id printed for the key id whose first byte (the last digits) had its low bit flipped.
    std::string flipped_id = id;
    flipped_id[15] = "0123456789ABCDEF"[std::string("0123456789ABCDEF").find(id[15]) ^ 1];
    const std::string good = "Digest: good\n";
    const std::string trusted = good + "Signed by key " + id + ": trusted\nTrusted comment: " + default_comment_shown + "\n";
    const std::string unchecked = good + "Signed by key " + id + ": not checked, key not trusted\n";
    const std::string bad = good + "Signed by key " + id + ": Bad signature\n";
    struct Case {
        const char* what;
        std::string file;
        std::vector<std::string> keys; // -P arguments
        int exit_code;
        std::string out;
        std::string message; // behind "vadido-unpack: FILE: "; empty: none
    };
    const Case cases[] = {
        {"signed, its key", "out.run", {public_key}, 0, trusted, ""},
        {"signed, its key among others", "out.run", {other_key, public_key}, 0, trusted, ""},
        {"signed, no key", "out.run", {}, 0, unchecked, ""},
        {"signed, another key", "out.run", {other_key}, 1, unchecked, "Not signed by a trusted key"},
        {"unsigned, no key", "unsigned.run", {}, 0, good + "Signature: unsigned\n", ""},
        {"unsigned, a key", "unsigned.run", {public_key}, 1, good + "Signature: unsigned\n",
         "Not signed by a trusted key"},
        {"no digest", "bare.run", {public_key}, 1, "Digest: none\n", "has no digest: it cannot be checked"},
        {"damaged signature", "signature.run", {public_key}, 1, bad, "Bad signature"},
        {"changed trusted comment", "comment.run", {public_key}, 1, bad, "Bad signature"},
        {"damaged global signature", "global.run", {public_key}, 1, bad, "Bad signature"},
        {"legacy signature", "legacy.run", {public_key}, 1,
         good + "Signed by key " + id + ": legacy signature: sign again with a current minisign\n",
         "legacy signature: sign again with a current minisign"},
        {"changed key id", "key_id.run", {public_key}, 1,
         good + "Signed by key " + flipped_id + ": not checked, key not trusted\n",
         "Not signed by a trusted key"},
        {"changed payload", "payload.run", {public_key}, 1, "", "Damaged file: its digest does not match"},
        {"huge trailer size", "huge.run", {public_key}, 1, "", "Damaged file: bad trailer"},
        {"overlapping comment size", "overlapping.run", {public_key}, 1, "", "Damaged file: bad trailer"},
        {"trailer fails its CRC", "unsealed.run", {public_key}, 1, "", "Damaged file: bad trailer"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::string> arguments = {"--verify"};
        for (const std::string& key : c.keys)
            arguments.insert(arguments.end(), {"-P", key});
        arguments.push_back(c.file);
        sfx::RunResult verified = unpack(dir.path(), arguments);
        EXPECT_EQ(verified.exit_code, c.exit_code);
        EXPECT_EQ(verified.out, c.out);
        EXPECT_EQ(verified.err, c.message.empty() ? "" : "vadido-unpack: " + c.file + ": " + c.message + "\n");
    }
    // Nothing was written beside the files.
    EXPECT_EQ(names_in(dir.path()).size(), 13u);
}

// The exports need what they write: a good digest, and a signature for
// --export-signature; a refusal writes nothing.
TEST_F(Signing, ExportRefusalsWriteNothing)
{
    sfx::TempDir dir;
    pack_app(dir, {});
    pack_app(dir, {"--no-digest"}, "bare.run");
    std::string damaged = sfx::read_file(dir / "out.run");
    damaged[damaged.size() / 2] ^= 0x04;
    sfx::write_file(dir / "damaged.run", damaged);
    struct Case {
        std::vector<std::string> arguments;
        std::string message;
    };
    const Case cases[] = {
        {{"--export-signature", "x.minisig", "out.run"}, "out.run: is not signed: there is no signature to export"},
        {{"--export-signed-part", "part", "bare.run"}, "bare.run: has no digest trailer: there is no signed part"},
        {{"--export-signed-part", "part", "damaged.run"}, "damaged.run: Damaged file: its digest does not match"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        sfx::RunResult result = unpack(dir.path(), c.arguments);
        EXPECT_EQ(result.exit_code, 1);
        EXPECT_EQ(result.out, "");
        EXPECT_EQ(result.err, "vadido-unpack: " + c.message + "\n");
    }
    EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{"app", "bare.run", "damaged.run", "out.run"}));
}

// --info and --json show the digest, the key id, the trusted comment and
// whether the key is trusted.
TEST_F(Signing, InfoAndJsonShowTheSignature)
{
    sfx::TempDir dir;
    std::string exe = pack_signed(dir, "vadido_plain", false);
    std::string unsigned_exe = pack_app(dir, {}, "unsigned.run");
    std::string public_key = key_file("vadido_plain", ".pub");
    std::string id = key_id_of(public_key);
    std::string json_comment = "\"timestamp:1700000000\\tfile:out.run\\thashed\"";
    struct Case {
        const char* what;
        std::string file;
        std::vector<std::string> keys;
        std::string lines;  // the lines behind the Digest line
        std::string json;   // the "signature" member
    };
    const Case cases[] = {
        {"trusted", exe, {"-P", public_key},
         "Signed by key " + id + ": trusted\nTrusted comment: " + default_comment_shown + "\n",
         "{\"key_id\": \"" + id + "\", \"status\": \"trusted\", \"trusted\": true, \"trusted_comment\": " +
             json_comment + "}"},
        {"no key", exe, {},
         "Signed by key " + id + ": not checked, key not trusted\n"
         "Trusted comment (not checked): " + default_comment_shown + "\n",
         "{\"key_id\": \"" + id + "\", \"status\": \"unchecked\", \"trusted\": false, \"trusted_comment\": " +
             json_comment + "}"},
        {"unsigned", unsigned_exe, {"-P", public_key}, "Signature: unsigned\n", "null"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::string> arguments = {"--info"};
        arguments.insert(arguments.end(), c.keys.begin(), c.keys.end());
        arguments.push_back(c.file);
        sfx::RunResult info = unpack(dir.path(), arguments);
        EXPECT_EQ(info.exit_code, 0) << info.err;
        size_t digest_line = info.out.find("\nDigest: good, BLAKE2b-512 ");
        ASSERT_NE(digest_line, std::string::npos) << info.out;
        size_t behind = info.out.find('\n', digest_line + 1) + 1;
        EXPECT_EQ(info.out.substr(behind, c.lines.size()), c.lines);
        EXPECT_EQ(info.out.substr(behind + c.lines.size(), 14), "Archive name: ");
        arguments.insert(arguments.begin(), "--json");
        sfx::RunResult json = unpack(dir.path(), arguments);
        EXPECT_EQ(json.exit_code, 0) << json.err;
        EXPECT_NE(json.out.find("\n  \"signature\": " + c.json + ",\n"), std::string::npos) << json.out;
    }
}

// The trusted-keys files: keys one a line with comments (a .pub file
// copied whole too), read from $XDG_CONFIG_HOME or ~/.config; a file others
// could change, or with a line that is no key, is refused by name and
// nothing is judged.
TEST_F(Signing, TrustedKeysFiles)
{
    sfx::TempDir dir;
    std::string exe = pack_signed(dir, "vadido_plain", false);
    std::string id = key_id_of(key_file("vadido_plain", ".pub"));
    std::string keys_text = "# release keys\n\n" + key_string(key_file("minisign_plain", ".pub")) + "\n  " +
                            key_string(key_file("vadido_plain", ".pub")) + "\t\n# the packer's\n";
    std::string trusted = "Digest: good\nSigned by key " + id + ": trusted\nTrusted comment: " +
                          default_comment_shown + "\n";
    const std::string refused = "vadido-unpack: Trusted keys refused: %s: ";
    struct Case {
        const char* what;
        std::string text;
        mode_t mode;
        bool under_home;  // in HOME/.config, XDG_CONFIG_HOME not set
        int exit_code;
        std::string out;
        std::string err;  // %s: the file's path
    };
    const Case cases[] = {
        {"keys and comments", keys_text, 0644, false, 0, trusted, ""},
        {"under ~/.config", keys_text, 0600, true, 0, trusted, ""},
        {"a public key file", sfx::read_file(key_file("vadido_plain", ".pub")), 0644, false, 0, trusted, ""},
        {"writable by the group", keys_text, 0664, false, 1, "", refused + "writable by group or others\n"},
        {"writable by others", keys_text, 0646, false, 1, "", refused + "writable by group or others\n"},
        {"a line that is no key", key_string(key_file("vadido_plain", ".pub")) + "\nRWQnotakey\n", 0644, false, 1,
         "", refused + "line 2 is not a public key\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        sfx::TempDir home;
        std::string config = c.under_home ? home / ".config" : home / "config";
        std::filesystem::create_directories(config + "/vadido");
        std::string file = config + "/vadido/trusted-keys";
        sfx::write_file(file, c.text);
        ASSERT_EQ(chmod(file.c_str(), c.mode), 0);
        std::vector<std::string> environment = {"HOME=" + home.path()};
        environment.push_back(c.under_home ? "XDG_CONFIG_HOME=" : "XDG_CONFIG_HOME=" + config);
        for (const char* command : {"--verify", "--info"}) {
            sfx::RunResult result = run_in(unpack_program, dir.path(), {command, "out.run"}, {}, environment);
            EXPECT_EQ(result.exit_code, c.exit_code) << command;
            if (std::string(command) == "--verify") {
                EXPECT_EQ(result.out, c.out);
            } else if (c.exit_code == 0) {
                EXPECT_NE(result.out.find("\nSigned by key " + id + ": trusted\n"), std::string::npos) << result.out;
            }
            std::string err = c.err;
            if (size_t at = err.find("%s"); at != std::string::npos)
                err.replace(at, 2, file);
            EXPECT_EQ(result.err, err) << command;
        }
    }
    // Owned by another user than root or the runner (only root can make one).
    if (geteuid() == 0) {
        sfx::TempDir home;
        std::filesystem::create_directories(home / "vadido");
        std::string file = home / "vadido/trusted-keys";
        sfx::write_file(file, keys_text);
        ASSERT_EQ(chown(file.c_str(), 65534, 65534), 0);
        sfx::RunResult verified = unpack(dir.path(), {"--verify", "out.run"}, home.path());
        EXPECT_EQ(verified.exit_code, 1);
        EXPECT_EQ(verified.out, "");
        EXPECT_EQ(verified.err, "vadido-unpack: Trusted keys refused: " + file + ": owned by another user\n");
    }
}

// With SOURCE_DATE_EPOCH set, signed packing gives the same bytes every
// time, and --trusted-comment replaces the default comment.
TEST_F(Signing, SignedPackingIsReproducible)
{
    sfx::TempDir dir;
    make_tree(dir.path());
    for (const std::vector<std::string>& options :
         {std::vector<std::string>{}, std::vector<std::string>{"--trusted-comment", "build 7 of 1.2.3"}}) {
        std::string first = sfx::read_file(pack_signed(dir, "vadido_plain", false, options));
        std::string second = sfx::read_file(pack_signed(dir, "vadido_plain", false, options));
        EXPECT_EQ(first, second);
        std::string comment = options.empty() ? default_comment : options[1];
        EXPECT_NE(first.find(comment), std::string::npos);
    }
}

// The password of an encrypted key: a wrong one is refused before anything
// is written; without a terminal or a password file the packer says how
// to give one; typed at the terminal it is never shown.
TEST_F(Signing, EncryptedKeyPasswords)
{
    sfx::TempDir dir;
    make_tree(dir.path());
    std::string key = key_file("minisign_password", ".key");
    sfx::write_file(dir / "wrong", "wrong horse\n");
    sfx::RunResult wrong =
        pack(dir.path(), {"-q", "--sign", key, "--sign-password-file", "wrong", "out.run", "app"});
    EXPECT_EQ(wrong.exit_code, 1);
    EXPECT_EQ(wrong.err, "vadido-pack: " + key + ": wrong password (or a damaged key file)\n");
    sfx::RunResult no_terminal = pack(dir.path(), {"-q", "--sign", key, "out.run", "app"});
    EXPECT_EQ(no_terminal.exit_code, 1);
    EXPECT_EQ(no_terminal.err, "vadido-pack: " + key +
                                   " is encrypted; its password is asked at the terminal, but standard input is "
                                   "not one; use --sign-password-file FILE\n");
    EXPECT_FALSE(sfx::exists(dir / "out.run"));

    sfx::TerminalRun typed =
        sfx::run_on_terminal(packer_path(), {"-q", "--sign", key, "out.run", "app"}, dir.path(),
                             "Password for " + key + ": ", std::string(key_password) + "\n");
    EXPECT_EQ(typed.exit_code, 0) << typed.shown;
    EXPECT_EQ(typed.shown.find(key_password), std::string::npos) << typed.shown;
    sfx::RunResult verified = unpack(dir.path(), {"--verify", "-P", key_file("minisign_password", ".pub"), "out.run"});
    EXPECT_EQ(verified.exit_code, 0) << verified.out << verified.err;
}

// --new-key asks the password twice at the terminal, with echo off: the
// same twice makes a key that signs with that password, two that differ
// make nothing.
TEST_F(Signing, NewKeyPasswordTypedTwice)
{
    sfx::TempDir dir;
    make_tree(dir.path());
    const std::string first = "Password for the new key: ";
    const std::string again = "Password again: ";
    sfx::TerminalRun differ = sfx::run_on_terminal(packer_path(), {"--new-key", "other"}, dir.path(),
                                                   {{first, "one password\n"}, {again, "another one\n"}});
    EXPECT_EQ(differ.exit_code, 1) << differ.shown;
    EXPECT_NE(differ.shown.find("vadido-pack: the two passwords differ"), std::string::npos) << differ.shown;
    EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"app"});

    std::string typed = std::string(key_password) + "\n";
    sfx::TerminalRun made =
        sfx::run_on_terminal(packer_path(), {"--new-key", "typed"}, dir.path(), {{first, typed}, {again, typed}});
    EXPECT_EQ(made.exit_code, 0) << made.shown;
    EXPECT_EQ(made.shown.find(key_password), std::string::npos) << made.shown;
    sfx::write_file(dir / "password", typed);
    pack_app(dir, {"--sign", "typed.key", "--sign-password-file", "password"});
    sfx::RunResult verified = unpack(dir.path(), {"--verify", "-P", "typed.pub", "out.run"});
    EXPECT_EQ(verified.exit_code, 0) << verified.out << verified.err;
}

// --new-key never replaces a file and leaves nothing behind when it
// refuses.
TEST_F(Signing, NewKeyRefusesToReplaceFiles)
{
    for (const char* existing : {"k.key", "k.pub"}) {
        SCOPED_TRACE(existing);
        sfx::TempDir dir;
        sfx::write_file(dir / existing, "mine\n");
        sfx::RunResult made = pack(dir.path(), {"--new-key", "k", "--no-password"});
        EXPECT_EQ(made.exit_code, 1);
        EXPECT_EQ(made.err, std::string("vadido-pack: ") + existing + ": exists already; a key is never replaced\n");
        EXPECT_EQ(sfx::read_file(dir / existing), "mine\n");
        EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{existing});
    }
    sfx::TempDir dir;
    sfx::RunResult no_terminal = pack(dir.path(), {"--new-key", "k"});
    EXPECT_EQ(no_terminal.exit_code, 1);
    EXPECT_EQ(no_terminal.err, "vadido-pack: --new-key asks for the key's password at the terminal, but standard "
                               "input is not one; use --sign-password-file FILE or --no-password\n");
    EXPECT_TRUE(names_in(dir.path()).empty());
}

// The signing options' usage errors: exit 2, the reason and the hint.
TEST_F(Signing, UsageErrors)
{
    sfx::TempDir dir;
    make_tree(dir.path());
    std::string key = key_file("vadido_plain", ".key");
    struct Case {
        std::vector<std::string> arguments;
        std::string reason;
    };
    const Case cases[] = {
        {{"--sign", key, "--no-digest", "out.run", "app"}, "--sign signs the digest, which --no-digest leaves out"},
        {{"--trusted-comment", "x", "out.run", "app"}, "--trusted-comment goes with --sign"},
        {{"--sign", key, "--trusted-comment", "two\nlines", "out.run", "app"},
         "--trusted-comment must be one line (no line feed, carriage return or NUL)"},
        {{"--sign", key, "--trusted-comment", std::string(8193, 'c'), "out.run", "app"},
         "--trusted-comment of 8193 bytes; at most 8192"},
        {{"--sign-password-file", "p", "out.run", "app"}, "--sign-password-file goes with --sign or --new-key"},
        {{"-P", "k.pub", "out.run", "app"}, "-P goes with --attach-signature"},
        {{"--no-password", "out.run", "app"}, "--no-password goes with --new-key"},
        {{"--new-key", "k", "out.run"}, "--new-key PREFIX takes no OUTPUT or INPUT"},
        {{"--new-key", "k", "--attach-signature", "s.minisig"}, "--new-key and --attach-signature cannot be combined"},
        {{"--attach-signature", "s.minisig", "out.run"},
         "--attach-signature needs the public key: -P KEY (a key string or a key file)"},
        {{"--attach-signature", "s.minisig", "-P", "k.pub", "out.run", "app"},
         "--attach-signature SIG.minisig -P KEY FILE takes one FILE"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reason);
        sfx::RunResult result = pack(dir.path(), c.arguments);
        EXPECT_EQ(result.exit_code, 2);
        EXPECT_EQ(result.err, "vadido-pack: " + c.reason + "\nTry 'vadido-pack --help' for more information.\n");
    }
    EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"app"});
}

} // namespace
