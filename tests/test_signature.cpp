// Signed self-extractors as a user meets them: a packed installer whose
// trailer carries a signature made as the signing tool makes it
// (tests/support/signing.h), run with and without trusted keys.  Without
// one the signature cannot be checked, and the run says so behind the
// comment; with one (--verify-key as a key or a .pub file, or the user's
// file of trusted keys) a run that writes needs a good signature by it,
// and a bad or legacy signature always ends the run before anything is
// written.  Files of trusted keys with a wrong owner or mode refused;
// --verify; the private copy of a file that another user can write; every
// byte of a small signed installer flipped, the signature block's bytes
// changed with the trailer's CRC made right again, and the file cut at
// each of its last 200 lengths.
#include "tests/support/signing.h"
#include "tests/test_pack_support.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

using namespace pack_test;

namespace {

const char untrusted_line[] = "Not signed by a trusted key";
const char bad_line[] = "Bad signature";
const char legacy_line[] = "legacy signature: sign again with a current minisign";
const char damaged_prefix[] = "Damaged file: ";
const char comment_text[] = "Signed installer";

// The setup script: leaves ran.marker where it runs.
const char setup_script[] = "#!/bin/sh\necho ran > ran.marker\n";

// An installer of app/setup.sh and app/readme.txt, and with `large` of
// app/data.bin too, 200,000 random bytes, more than the module reads ahead;
// each packed once a process.
std::string pack_installer(bool large)
{
    sfx::TempDir dir;
    make_file(dir / "app/setup.sh", setup_script, 1700000000, 0755);
    make_file(dir / "app/readme.txt", "read me\n", 1700000000, 0644);
    if (large)
        make_file(dir / "app/data.bin", random_bytes(200000, 7), 1700000000, 0644);
    sfx::RunResult packed =
        run_packer(dir.path(),
                   {"-q", "--module", sfx::module_path(), "--run", "./app/setup.sh", "--comment", comment_text,
                    "out.sfx", "app"},
                   {"TZ=UTC0", "SOURCE_DATE_EPOCH=1700000000"});
    EXPECT_EQ(packed.exit_code, 0) << packed.err;
    return sfx::read_file(dir / "out.sfx");
}

const std::string& installer()
{
    static const std::string bytes = pack_installer(false);
    return bytes;
}

const std::string& large_installer()
{
    static const std::string bytes = pack_installer(true);
    return bytes;
}

const sfx::SigningKey& key_a()
{
    static const sfx::SigningKey key(1);
    return key;
}

const sfx::SigningKey& key_b()
{
    static const sfx::SigningKey key(2);
    return key;
}

uint32_t number_at(const std::string& bytes, size_t at, unsigned width)
{
    return little_endian(bytes, at, width);
}

// Where the trailer that ends `bytes` starts.
size_t trailer_start(const std::string& bytes)
{
    return bytes.size() - number_at(bytes, bytes.size() - trailer_footer_size + footer_size_offset, 4);
}

// `bytes` with the byte at `at` changed by `change` and the trailer's CRC
// made right again, so that the trailer's layout passes and its fields
// must be refused by what they say.
std::string resealed(std::string bytes, size_t at, uint8_t change)
{
    bytes[at] = static_cast<char>(bytes[at] ^ change);
    size_t start = trailer_start(bytes);
    size_t crc_at = bytes.size() - trailer_footer_size + footer_crc_offset;
    uint32_t crc = writer::crc32(writer::as_bytes(std::string_view(bytes).substr(start, crc_at - start)));
    for (unsigned i = 0; i < 4; i++)
        bytes[crc_at + i] = static_cast<char>(crc >> (8 * i));
    return bytes;
}

// The signature block's first byte in a signed file.
size_t block_start(const std::string& bytes)
{
    return trailer_start(bytes) + trailer_head_size;
}

// A place of the user's: the self-extractor, an empty target folder T, a
// home folder with the user's configuration in it and a temporary folder.
class Place {
public:
    explicit Place(const std::string& bytes, mode_t mode = 0755)
    {
        exe_ = dir_ / "copy.sfx";
        sfx::write_file(exe_, bytes);
        chmod(exe_.c_str(), mode);
        for (const char* folder : {"T", "home/config/vadido", "tmp"})
            std::filesystem::create_directories(dir_ / folder);
    }

    // The user's file of trusted keys.
    std::string trust(const std::string& text, mode_t mode = 0644) const
    {
        std::string path = keys_file();
        sfx::write_file(path, text);
        chmod(path.c_str(), mode);
        return path;
    }

    std::string keys_file() const { return dir_ / "home/config/vadido/trusted-keys"; }

    sfx::RunResult run(const std::vector<std::string>& arguments, sfx::RunOptions options = {}) const
    {
        options.cwd = dir_.path();
        std::vector<std::string> environment = {"TZ=UTC0", "HOME=" + dir_ / "home",
                                                "XDG_CONFIG_HOME=" + dir_ / "home/config", "TMPDIR=" + dir_ / "tmp",
                                                "XDG_RUNTIME_DIR="};
        // The caller's entries replace the place's of the same name.
        for (const std::string& entry : options.environment) {
            std::string name = entry.substr(0, entry.find('=') + 1);
            std::erase_if(environment, [&](const std::string& mine) { return mine.starts_with(name); });
            environment.push_back(entry);
        }
        options.environment = environment;
        return sfx::run(exe_, arguments, options);
    }

    // The setup flow in either form: everything into T/, then the command.
    sfx::RunResult setup_flow(const std::vector<std::string>& more = {}, bool gnu = false) const
    {
        std::vector<std::string> arguments =
            gnu ? std::vector<std::string>{"--yes", "--target", dir_ / "T"} : std::vector<std::string>{"-y", dir_ / "T/"};
        arguments.insert(arguments.end(), more.begin(), more.end());
        return run(arguments);
    }

    bool nothing_written() const { return names_in(dir_ / "T").empty() && names_in(dir_ / "tmp").empty(); }
    bool installed() const { return sfx::read_file(dir_ / "T/app/readme.txt") == "read me\n" && sfx::exists(dir_ / "T/ran.marker"); }

    const std::string& exe() const { return exe_; }
    std::string folder(const std::string& name) const { return dir_ / name; }

private:
    sfx::TempDir dir_;
    std::string exe_;
};

// The signed installers the tables below use.
std::string signed_by(const sfx::SigningKey& key, const sfx::SignOptions& options = {})
{
    return sfx::signed_copy(installer(), key, options);
}

// ---------------------------------------------------------------------------
// Without a trusted key
// ---------------------------------------------------------------------------

// A run refused with `refusal`: exit 1, the line on standard error in the
// GNU form and at the end of standard output in the classic one, and
// nothing written.
void expect_refused(const sfx::RunResult& run, const char* refusal, bool gnu, const Place& place,
                    const std::string& where)
{
    EXPECT_EQ(run.exit_code, 1) << where << "\n" << run.out << run.err;
    if (gnu)
        EXPECT_EQ(run.err, std::string("copy.sfx: ") + refusal + "\n") << where;
    else
        EXPECT_TRUE(run.out.ends_with(std::string("\n") + refusal + "\n")) << where << "\n" << run.out;
    EXPECT_TRUE(place.nothing_written()) << where;
}

TEST(SignatureUntrusted, ASignatureIsShownUncheckedBehindTheCommentAndALegacyOneIsRefused)
{
    std::string bad_signature = resealed(signed_by(key_a()), block_start(signed_by(key_a())) + signature_offset, 1);
    struct Case {
        const char* what;
        std::string bytes;
        std::string signature_line; // behind the comment; "" for none
        const char* refusal;        // the line that ends the run, or nullptr
    } cases[] = {
        {"unsigned", installer(), "", nullptr},
        {"signed", signed_by(key_a()), "Signed by key " + key_a().id_text() + ": not checked, key not trusted\n",
         nullptr},
        // Nothing can check it without the key: it is shown as any other.
        {"signed, the signature changed", bad_signature,
         "Signed by key " + key_a().id_text() + ": not checked, key not trusted\n", nullptr},
        {"legacy", signed_by(key_a(), {.legacy = true}), "", legacy_line},
    };
    for (const Case& c : cases) {
        for (bool gnu : {false, true}) {
            Place place(c.bytes);
            sfx::RunResult run = place.setup_flow({}, gnu);
            std::string where = std::string(c.what) + (gnu ? ", GNU form" : "");
            if (c.refusal != nullptr) {
                expect_refused(run, c.refusal, gnu, place, where);
                continue;
            }
            EXPECT_EQ(run.exit_code, 0) << where << "\n" << run.out << run.err;
            EXPECT_NE(run.out.find(std::string(comment_text) + "\n" + c.signature_line + "Setup command: "),
                      std::string::npos)
                << where << "\n" << run.out;
            EXPECT_TRUE(place.installed()) << where;
        }
    }
}

// ---------------------------------------------------------------------------
// With a trusted key
// ---------------------------------------------------------------------------

// The files each case runs, signed by key A (trusted) unless told.
struct TrustCase {
    const char* what;
    std::string bytes;
    const char* refusal; // the line that ends a writing run; nullptr: it installs
};

std::vector<TrustCase> trust_cases()
{
    std::string by_a = signed_by(key_a());
    size_t block = block_start(by_a);
    unsigned trusted_size = number_at(by_a, block + signature_trusted_size_offset, 2);
    std::string other_id = signed_by(key_b());
    for (size_t i = 0; i < signature_key_id_size; i++)
        other_id[block + signature_key_id_offset + i] = static_cast<char>(key_a().key_id[i]);
    other_id = resealed(other_id, block, 0);
    return {
        {"signed by the trusted key", by_a, nullptr},
        {"signed by another key", signed_by(key_b()), untrusted_line},
        {"unsigned", installer(), untrusted_line},
        {"the signature changed", resealed(by_a, block + signature_offset + 17, 0x40), bad_line},
        {"the signature's S changed", resealed(by_a, block + signature_offset + 63, 0x01), bad_line},
        {"the global signature changed",
         resealed(by_a, block + signature_trusted_comment_offset + trusted_size + 5, 0x02), bad_line},
        {"the trusted comment changed", resealed(by_a, block + signature_trusted_comment_offset, 0x01), bad_line},
        {"another key's signature under the trusted key's id", other_id, bad_line},
        {"the untrusted comment changed, which nothing signs",
         resealed(by_a, by_a.size() - trailer_footer_size - 1, 0x01), nullptr},
        {"legacy, by the trusted key", signed_by(key_a(), {.legacy = true}), legacy_line},
        {"a trusted comment of the tool's largest size",
         signed_by(key_a(), {.trusted_comment = std::string(trailer_trusted_comment_limit, 'c')}), nullptr},
    };
}

// How the key is trusted: the user's file, --verify-key with the key's line,
// --verify-key with a .pub file.
enum class TrustBy { user_file, key_option, pub_file_option };

std::vector<std::string> trusting(const Place& place, TrustBy by)
{
    if (by == TrustBy::user_file) {
        place.trust("# release keys\n\n" + sfx::SigningKey(4).public_key_file() + "  " + key_a().public_key_text() +
                    "  \n");
        return {};
    }
    if (by == TrustBy::key_option)
        return {"--verify-key", key_a().public_key_text()};
    sfx::write_file(place.folder("a.pub"), key_a().public_key_file());
    return {"--verify-key=" + place.folder("a.pub")};
}

TEST(SignatureTrusted, AWritingRunNeedsAGoodSignatureByATrustedKey)
{
    for (const TrustCase& c : trust_cases()) {
        for (TrustBy by : {TrustBy::user_file, TrustBy::key_option, TrustBy::pub_file_option}) {
            Place place(c.bytes);
            std::vector<std::string> options = trusting(place, by);
            bool gnu = by != TrustBy::user_file;
            sfx::RunResult run = place.setup_flow(options, gnu);
            std::string where = std::string(c.what) + ", trusted by way " + std::to_string(static_cast<int>(by));
            if (c.refusal != nullptr) {
                expect_refused(run, c.refusal, gnu, place, where);
                continue;
            }
            EXPECT_EQ(run.exit_code, 0) << where << "\n" << run.out << run.err;
            EXPECT_NE(run.out.find(std::string(comment_text) + "\nSigned by key " + key_a().id_text() +
                                   ": trusted\nSetup command: "),
                      std::string::npos)
                << where << "\n" << run.out;
            EXPECT_TRUE(place.installed()) << where;
        }
    }
}

// t and l write nothing: with a trusted key they run for any file but a
// bad or legacy one, which t refuses before its first entry and l lists,
// ending with the line.
TEST(SignatureTrusted, TestsAndListingsNeedNoTrustedSignature)
{
    for (const TrustCase& c : trust_cases()) {
        Place place(c.bytes);
        place.trust(key_a().public_key_text() + "\n");
        bool refused = c.refusal != nullptr && std::string(c.refusal) != untrusted_line;
        sfx::RunResult tested = place.run({"-t"});
        EXPECT_EQ(tested.exit_code, refused ? 1 : 0) << c.what << "\n" << tested.out;
        EXPECT_EQ(tested.out.find("Testing") == std::string::npos, refused) << c.what << "\n" << tested.out;
        sfx::RunResult listed = place.run({"-l"});
        EXPECT_EQ(listed.exit_code, refused ? 1 : 0) << c.what << "\n" << listed.out;
        EXPECT_NE(listed.out.find("readme.txt"), std::string::npos) << c.what << "\n" << listed.out;
        if (refused) {
            EXPECT_TRUE(tested.out.ends_with(std::string("\n") + c.refusal + "\n")) << c.what << "\n" << tested.out;
            EXPECT_TRUE(listed.out.ends_with(std::string("\n") + c.refusal + "\n")) << c.what << "\n" << listed.out;
        }
        EXPECT_TRUE(place.nothing_written()) << c.what;
    }
}

// A key trusted twice, several keys, and the second of two keys of the same
// id: the signature is good by any one of them.
TEST(SignatureTrusted, AnyOfSeveralTrustedKeysWillDo)
{
    sfx::SigningKey twin(3);
    memcpy(twin.key_id, key_a().key_id, sizeof twin.key_id); // another key of A's id
    Place place(signed_by(key_a()));
    place.trust(twin.public_key_text() + "\n" + key_a().public_key_text() + "\n");
    sfx::RunResult run = place.setup_flow({"--verify-key", key_b().public_key_text(), "--verify-key",
                                           key_b().public_key_text()},
                                          true);
    EXPECT_EQ(run.exit_code, 0) << run.out << run.err;
    EXPECT_TRUE(place.installed());
    // The twin alone: A's id, but no good signature.
    Place alone(signed_by(key_a()));
    alone.trust(twin.public_key_text() + "\n");
    sfx::RunResult refused = alone.setup_flow();
    EXPECT_EQ(refused.exit_code, 1);
    EXPECT_TRUE(refused.out.ends_with(std::string("\n") + bad_line + "\n")) << refused.out;
    EXPECT_TRUE(alone.nothing_written());
}

// A key made by minisign -G and its signature (minisign -S) of the covered
// part, put into the trailer: the module checks it as it checks its own,
// and the key id it shows is the one minisign printed.
TEST(SignatureMinisign, APartSignedByMinisignChecksWithItsKey)
{
    if (!sfx::exists("/usr/bin/minisign"))
        GTEST_SKIP() << "no minisign (apt-get install minisign)";
    sfx::TempDir dir;
    sfx::RunOptions quiet;
    quiet.cwd = dir.path();
    ASSERT_EQ(sfx::run("/usr/bin/minisign", {"-G", "-W", "-p", "k.pub", "-s", "k.key"}, quiet).exit_code, 0);
    sfx::write_file(dir / "part", sfx::covered_part(installer()));
    ASSERT_EQ(sfx::run("/usr/bin/minisign", {"-S", "-s", "k.key", "-m", "part", "-t", "made by minisign"}, quiet)
                  .exit_code,
              0);
    std::string pub = sfx::read_file(dir / "k.pub");
    // minisign's comment line leaves out leading zeros; the module shows all 16 digits.
    size_t id_at = pub.find("public key ") + 11;
    std::string id = pub.substr(id_at, pub.find('\n') - id_at);
    id = std::string(16 - id.size(), '0') + id;
    std::string key_line = pub.substr(pub.find('\n') + 1, 56);
    std::string bytes = sfx::with_signature_file(installer(), sfx::read_file(dir / "part.minisig"));

    Place verified(bytes);
    sfx::RunResult run = verified.run({"--verify", "--verify-key", dir / "k.pub"});
    EXPECT_EQ(run.exit_code, 0) << run.out << run.err;
    EXPECT_NE(run.out.find("\nSigned by key " + id + ": trusted\n"), std::string::npos) << run.out;
    Place installed(bytes);
    installed.trust(key_line + "\n");
    EXPECT_EQ(installed.setup_flow().exit_code, 0);
    EXPECT_TRUE(installed.installed());
    Place other(bytes);
    sfx::RunResult refused = other.setup_flow({"--verify-key", key_a().public_key_text()}, true);
    EXPECT_EQ(refused.exit_code, 1);
    EXPECT_EQ(refused.err, std::string("copy.sfx: ") + untrusted_line + "\n");
    EXPECT_TRUE(other.nothing_written());
}

// ---------------------------------------------------------------------------
// Files of trusted keys and --verify-key
// ---------------------------------------------------------------------------

TEST(TrustedKeyFiles, AFileOthersCouldChangeOrThatIsNoListOfKeysIsRefusedByName)
{
    struct Case {
        const char* what;
        std::string text;
        mode_t mode;
        uid_t owner; // 0: the runner's own (the tests run as the owner of the files they make)
        const char* reason;
    } cases[] = {
        {"writable by group", key_a().public_key_text() + "\n", 0664, 0, "writable by group or others"},
        {"writable by others", key_a().public_key_text() + "\n", 0646, 0, "writable by group or others"},
        {"owned by another user", key_a().public_key_text() + "\n", 0644, 54321, "owned by another user"},
        {"a line that is no key", "# keys\n" + key_a().public_key_text() + "\nRWQ-not-a-key\n", 0644, 0,
         "line 3 is not a public key"},
        {"a key of another algorithm", "RX" + key_a().public_key_text().substr(2) + "\n", 0644, 0,
         "line 1 is not a public key"},
        {"a key cut short", key_a().public_key_text().substr(0, 55) + "\n", 0644, 0, "line 1 is not a public key"},
        // Not a way to hide the keys behind it.
        {"a NUL byte", "# keys\n" + std::string(1, '\0') + "\n" + key_a().public_key_text() + "\n", 0644, 0,
         "line 2 is not a public key"},
        {"too large", std::string(40000, '#'), 0644, 0, "too large for a file of keys"},
        {"a folder", "", 0755, 0, "not a regular file"},
        {"more keys than the module keeps", [] {
             std::string keys;
             for (int i = 0; i < 65; i++)
                 keys += key_a().public_key_text() + "\n";
             return keys;
         }(), 0644, 0, "more than 64 trusted keys"},
    };
    for (const Case& c : cases) {
        if (c.owner != 0 && geteuid() != 0)
            continue; // only root can give a file away
        Place place(signed_by(key_a()));
        std::string path = place.keys_file();
        if (c.text.empty())
            std::filesystem::create_directory(path);
        else
            place.trust(c.text, c.mode);
        if (c.owner != 0) {
            ASSERT_EQ(chown(path.c_str(), c.owner, 0), 0);
        }
        for (const std::vector<std::string>& arguments : {std::vector<std::string>{"-t"}, std::vector<std::string>{"-l"}}) {
            sfx::RunResult run = place.run(arguments);
            EXPECT_EQ(run.exit_code, 1) << c.what;
            EXPECT_TRUE(run.out.ends_with("\nTrusted keys refused: " + path + ": " + c.reason + "\n"))
                << c.what << "\n" << run.out;
        }
        sfx::RunResult gnu = place.setup_flow({}, true);
        EXPECT_EQ(gnu.exit_code, 1) << c.what;
        EXPECT_EQ(gnu.err, "copy.sfx: Trusted keys refused: " + path + ": " + c.reason + "\n") << c.what;
        EXPECT_TRUE(place.nothing_written()) << c.what;
    }
}

// Where the user's file is looked for: $XDG_CONFIG_HOME when it is an
// absolute path, else $HOME/.config.
TEST(TrustedKeyFiles, TheUsersFileIsFoundAsTheUsersOtherSettingsAre)
{
    struct Case {
        const char* what;
        const char* config; // XDG_CONFIG_HOME below the place, or as given when not absolute
        bool absolute;
        const char* file;   // where the file lies below the place
    } cases[] = {
        {"XDG_CONFIG_HOME", "home/config", true, "home/config/vadido/trusted-keys"},
        {"XDG_CONFIG_HOME empty", "", false, "home/.config/vadido/trusted-keys"},
        {"XDG_CONFIG_HOME relative", "home/config", false, "home/.config/vadido/trusted-keys"},
    };
    for (const Case& c : cases) {
        Place place(installer()); // unsigned: a trusted key found stops its setup flow
        std::filesystem::create_directories(std::filesystem::path(place.folder(c.file)).parent_path());
        sfx::write_file(place.folder(c.file), key_a().public_key_text() + "\n");
        chmod(place.folder(c.file).c_str(), 0600);
        sfx::RunOptions options;
        options.environment = {std::string("XDG_CONFIG_HOME=") + (c.absolute ? place.folder(c.config) : c.config)};
        sfx::RunResult run = place.run({"-y", place.folder("T/")}, options);
        EXPECT_EQ(run.exit_code, 1) << c.what << "\n" << run.out;
        EXPECT_TRUE(run.out.ends_with(std::string("\n") + untrusted_line + "\n")) << c.what << "\n" << run.out;
        EXPECT_TRUE(place.nothing_written()) << c.what;
    }
}

// /etc/vadido/trusted-keys, shown to the run through a mount namespace of
// its own (an overlay on /etc that no other process sees); skipped where
// the test may not make one.
TEST(TrustedKeyFiles, TheSystemsFileIsReadWithTheSameRules)
{
    if (geteuid() != 0 || sfx::run("/usr/bin/unshare", {"-m", "true"}).exit_code != 0)
        GTEST_SKIP() << "no mount namespace for the test";
    struct Case {
        mode_t mode;
        int exit_code;
        std::string ending;
    } cases[] = {
        {0644, 0, ""},
        {0664, 1, "\nTrusted keys refused: /etc/vadido/trusted-keys: writable by group or others\n"},
    };
    for (const Case& c : cases) {
        Place place(signed_by(key_a()));
        std::filesystem::create_directories(place.folder("upper/vadido"));
        std::filesystem::create_directories(place.folder("work"));
        sfx::write_file(place.folder("upper/vadido/trusted-keys"), key_a().public_key_text() + "\n");
        chmod(place.folder("upper/vadido/trusted-keys").c_str(), c.mode);
        std::string command;
        for (const std::string& word : sfx::command_for(place.exe(), {"-t"}, place.folder("")))
            command += " '" + word + "'";
        std::string script = "mount -t overlay overlay -o lowerdir=/etc,upperdir=" + place.folder("upper") +
                             ",workdir=" + place.folder("work") + " /etc && exec" + command;
        sfx::RunOptions options;
        options.cwd = place.folder("");
        options.environment = {"TZ=UTC0", "HOME=" + place.folder("home"), "XDG_CONFIG_HOME="};
        sfx::RunResult run = sfx::run("/usr/bin/unshare", {"-m", "/bin/sh", "-c", script}, options);
        EXPECT_EQ(run.exit_code, c.exit_code) << run.out << run.err;
        if (c.exit_code == 0) {
            EXPECT_NE(run.out.find("\nSigned by key " + key_a().id_text() + ": trusted\n"), std::string::npos)
                << run.out;
        } else {
            EXPECT_TRUE(run.out.ends_with(c.ending)) << run.out;
        }
    }
}

TEST(VerifyKeyOption, AValueThatIsNeitherAKeyNorAFileOfKeysEndsTheRun)
{
    Place place(signed_by(key_a()));
    sfx::write_file(place.folder("empty.pub"), "untrusted comment: nothing here\n");
    sfx::write_file(place.folder("bad.pub"), "untrusted comment: minisign public key\nRWQnot-a-key\n");
    struct Case {
        std::string value;
        std::string reason;
    } cases[] = {
        {key_a().public_key_text().substr(1), "neither a public key nor a file"},
        {place.folder("missing.pub"), "neither a public key nor a file"},
        {place.folder("empty.pub"), "holds no public key"},
        {place.folder("bad.pub"), "line 2 is not a public key"},
        {place.folder("T"), "not a regular file"},
    };
    for (const Case& c : cases) {
        sfx::RunResult run = place.setup_flow({"--verify-key", c.value}, true);
        EXPECT_EQ(run.exit_code, 1) << c.value;
        EXPECT_EQ(run.out, "") << c.value;
        EXPECT_EQ(run.err, "copy.sfx: " + c.value + ": " + c.reason + "\n") << c.value;
        EXPECT_TRUE(place.nothing_written());
    }
    sfx::RunResult missing = place.run({"--test", "--verify-key"});
    EXPECT_EQ(missing.exit_code, 2);
    EXPECT_TRUE(missing.err.starts_with("copy.sfx: a key must follow --verify-key\n")) << missing.err;
}

// ---------------------------------------------------------------------------
// --verify
// ---------------------------------------------------------------------------

TEST(VerifyOption, ChecksTheDigestTheSignatureAndEveryEntryAndWritesNothing)
{
    // An entry damaged before the file was signed: digest and signature good.
    std::string bytes = installer();
    bytes[bytes.rfind("read me\n")] ^= 0x01;
    std::string damaged_entry = sfx::signed_copy(
        sfx::covered_part(bytes) + installer().substr(trailer_start(installer())), key_a());
    struct Case {
        const char* what;
        std::string bytes;
        bool trust_a;
        std::string line;  // the signature line
        int exit_code;
        std::string error; // on standard error
    } cases[] = {
        {"unsigned", installer(), false, "Signature: unsigned\n", 0, ""},
        {"signed, no trusted key", signed_by(key_a()), false,
         "Signed by key " + key_a().id_text() + ": not checked, key not trusted\n", 0, ""},
        {"signed by the trusted key", signed_by(key_a()), true, "Signed by key " + key_a().id_text() + ": trusted\n",
         0, ""},
        {"unsigned, a key trusted", installer(), true, "", 1, std::string("copy.sfx: ") + untrusted_line + "\n"},
        {"signed by another key", signed_by(key_b()), true, "", 1, std::string("copy.sfx: ") + untrusted_line + "\n"},
        {"a damaged entry, signed", damaged_entry, true, "Signed by key " + key_a().id_text() + ": trusted\n", 1,
         "copy.sfx: app/readme.txt: data error\ncopy.sfx: Found     1 error(s)!\n"},
    };
    for (const Case& c : cases) {
        Place place(c.bytes);
        std::vector<std::string> arguments = {"--verify"};
        if (c.trust_a)
            arguments.insert(arguments.end(), {"--verify-key", key_a().public_key_text()});
        sfx::RunResult run = place.run(arguments);
        EXPECT_EQ(run.exit_code, c.exit_code) << c.what << "\n" << run.out << run.err;
        EXPECT_TRUE(run.err.starts_with(c.error)) << c.what << "\n" << run.err;
        if (!c.line.empty()) {
            EXPECT_NE(run.out.find(std::string(comment_text) + "\n" + c.line + "Setup command: "),
                      std::string::npos)
                << c.what << "\n" << run.out;
        }
        if (c.exit_code == 0) {
            EXPECT_NE(run.out.find("Testing "), std::string::npos) << c.what << "\n" << run.out;
            EXPECT_TRUE(run.out.ends_with("     3 file(s)\n")) << c.what << "\n" << run.out;
        }
        EXPECT_TRUE(place.nothing_written()) << c.what;
        EXPECT_EQ(names_in(place.folder("")), (std::vector<std::string>{"T", "copy.sfx", "home", "tmp"})) << c.what;
    }
    // A trusted file's run, byte for byte.
    Place place(signed_by(key_a()));
    sfx::RunResult run = place.run({"--verify", "--verify-key", key_a().public_key_text()});
    EXPECT_EQ(run.out, sfx::banner(place.exe()) + "Archive date      : 2023-11-14 22:13:20\n" + comment_text +
                           "\nSigned by key " + key_a().id_text() +
                           ": trusted\n"
                           "Setup command: app/setup.sh\n"
                           "Testing app\nOK   \n"
                           "Testing app/readme.txt\nOK   \n"
                           "Testing app/setup.sh\nOK   \n"
                           "     3 file(s)\n");
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.exit_code, 0);
}

// ---------------------------------------------------------------------------
// The private copy
// ---------------------------------------------------------------------------

// The names the descriptors of process `pid` lead to.
std::vector<std::string> open_files(int pid)
{
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd")) {
        std::error_code error;
        std::filesystem::path target = std::filesystem::read_symlink(entry.path(), error);
        if (!error)
            names.push_back(target.string());
    }
    return names;
}

bool has_copy_open(const std::vector<std::string>& names, const std::string& folder)
{
    for (const std::string& name : names) {
        if (name.starts_with(folder + "/vadido-copy.") && name.ends_with(" (deleted)"))
            return true;
    }
    return false;
}

// With a key trusted, a file that another user could write is checked and
// read from a private copy: the run has it open (its name already gone)
// while it asks, and what the file holds after the check does not reach
// the files extracted.  Where the system lets the file be written while it
// runs (under the emulator it does; a program the kernel runs itself it
// keeps from writes) the test writes it; either way the extraction is the
// file's as checked.
TEST(PrivateCopy, AFileOthersCanWriteIsCheckedAndReadFromAPrivateCopy)
{
    struct Case {
        const char* what;
        mode_t mode;
        bool trusted;
        bool copied;
    } cases[] = {
        {"writable by others, a key trusted", 0757, true, true},
        {"writable by group, a key trusted", 0775, true, true},
        {"private, a key trusted", 0755, true, false},
        {"writable by others, no key trusted", 0757, false, false},
    };
    std::string good = sfx::signed_copy(large_installer(), key_a());
    // Another payload in the same file: a byte of data.bin changed, far
    // behind what the run has read when it asks.
    std::string changed = good;
    size_t data_at = sfx::read_file(sfx::module_path()).size() + 150000;
    changed[data_at] = static_cast<char>(changed[data_at] ^ 0x01);
    for (const Case& c : cases) {
        Place place(good, c.mode);
        if (c.trusted)
            place.trust(key_a().public_key_text() + "\n");
        bool copy_seen = false, written = false;
        sfx::RunOptions options;
        options.interrupt_after = "Continue extraction? ";
        options.respond = [&](int pid) {
            copy_seen = has_copy_open(open_files(pid), place.folder("tmp"));
            int file = open(place.exe().c_str(), O_WRONLY);
            if (file >= 0) {
                written = pwrite(file, changed.data(), changed.size(), 0) == static_cast<ssize_t>(changed.size());
                close(file);
                std::cout << c.what << ": the file was changed while the run asked\n";
            } else {
                EXPECT_EQ(errno, ETXTBSY);
            }
            return std::string("y\ny\ny\ny\n"); // to go on, and for each folder to make
        };
        sfx::RunResult run = place.run({"-x", "--", place.folder("T/")}, options);
        EXPECT_EQ(copy_seen, c.copied) << c.what;
        EXPECT_TRUE(names_in(place.folder("tmp")).empty()) << c.what;
        if (c.copied) {
            EXPECT_EQ(run.exit_code, 0) << c.what << "\n" << run.out;
            EXPECT_TRUE(sfx::read_file(place.folder("T/app/data.bin")) == random_bytes(200000, 7)) << c.what;
        } else if (written) {
            // Read from the file itself, the change reaches the entry.
            EXPECT_EQ(run.exit_code, 1) << c.what << "\n" << run.out;
            EXPECT_FALSE(sfx::read_file(place.folder("T/app/data.bin")) == random_bytes(200000, 7)) << c.what;
        }
    }
}

// The copy goes to the places temporary mode uses, in its order; its name
// is gone at once, so that nothing is left however the run ends (here: a
// Break at the question, and a run that fails).
TEST(PrivateCopy, TheCopyGoesWhereTemporaryFilesGoAndLeavesNothing)
{
    Place place(signed_by(key_a()), 0757);
    place.trust(key_a().public_key_text() + "\n");
    struct Case {
        const char* what;
        std::vector<std::string> environment;
        std::string copy_place; // "" for none
    } cases[] = {
        {"TMPDIR", {}, place.folder("tmp")},
        {"no TMPDIR folder: XDG_RUNTIME_DIR",
         {"TMPDIR=" + place.folder("missing"), "XDG_RUNTIME_DIR=" + place.folder("tmp")}, place.folder("tmp")},
        {"then HOME/.cache", {"TMPDIR=" + place.folder("missing")}, place.folder("home/.cache")},
        {"no place", {"TMPDIR=" + place.folder("missing"), "HOME=" + place.folder("missing")}, ""},
    };
    for (const Case& c : cases) {
        std::vector<std::string> seen;
        sfx::RunOptions options;
        options.environment = c.environment;
        options.interrupt_after = "Continue extraction? ";
        options.close_input = false;
        options.respond = [&](int pid) {
            seen = open_files(pid);
            kill(pid, SIGINT);
            return std::string();
        };
        sfx::RunResult run = place.run({"-x", "--", place.folder("T/")}, options);
        EXPECT_EQ(run.exit_code, 1) << c.what << "\n" << run.out;
        if (c.copy_place.empty()) {
            EXPECT_TRUE(run.out.ends_with("\nCan't make a private copy of the file: tried " + place.folder("missing") +
                                          " (No such file or directory), " + place.folder("missing") +
                                          "/.cache (No such file or directory)\n"))
                << run.out;
            continue;
        }
        EXPECT_TRUE(has_copy_open(seen, c.copy_place)) << c.what;
        EXPECT_TRUE(run.out.ends_with("Break signaled!\n")) << c.what << "\n" << run.out;
        EXPECT_TRUE(names_in(c.copy_place).empty()) << c.what;
    }
    // A run that fails after the copy: signed by another key.
    Place other(signed_by(key_b()), 0757);
    other.trust(key_a().public_key_text() + "\n");
    sfx::RunResult refused = other.setup_flow();
    EXPECT_EQ(refused.exit_code, 1);
    EXPECT_TRUE(refused.out.ends_with(std::string("\n") + untrusted_line + "\n")) << refused.out;
    EXPECT_TRUE(other.nothing_written());
}

// ---------------------------------------------------------------------------
// Sweeps of a small signed installer, a key trusted
// ---------------------------------------------------------------------------

// The runs of the sweeps: t, which needs no trusted signature, the setup
// flow and --verify, which do.
enum class Runs { test_setup_flow, setup_flow_verify };

// The runs of `bytes` end before anything is written or run, with a line
// that starts with one of `lines` (on standard output, or behind the
// program's name on standard error in the GNU form).
void expect_refused(const std::string& bytes, const std::string& where, const std::vector<std::string>& lines,
                    Runs runs = Runs::test_setup_flow)
{
    Place place(bytes);
    place.trust(key_a().public_key_text() + "\n");
    std::vector<std::string> first = runs == Runs::test_setup_flow ? std::vector<std::string>{"-t"}
                                                                   : std::vector<std::string>{"--verify"};
    for (const std::vector<std::string>& arguments : {first, std::vector<std::string>{"-y", place.folder("T/")}}) {
        sfx::RunResult run = place.run(arguments);
        EXPECT_EQ(run.exit_code, 1) << where << " " << arguments[0] << "\n" << run.out;
        bool told = false;
        for (const std::string& line : lines)
            told = told || run.out.find("\n" + line) != std::string::npos ||
                   run.err.find("copy.sfx: " + line) != std::string::npos;
        EXPECT_TRUE(told) << where << " " << arguments[0] << "\n" << run.out << run.err;
        EXPECT_EQ(run.out.find("Testing"), std::string::npos) << where << "\n" << run.out;
    }
    EXPECT_TRUE(place.nothing_written()) << where;
    EXPECT_FALSE(sfx::exists(place.folder("ran.marker"))) << where;
}

constexpr int shard_count = 4;

class SignedByteSweep : public ::testing::TestWithParam<int> {};

TEST_P(SignedByteSweep, EveryByteFromTheMainHeaderToTheEndFlippedEndsTheRunBeforeAnything)
{
    std::string bytes = signed_by(key_a());
    size_t start = sfx::read_file(sfx::module_path()).size();
    ASSERT_EQ(bytes.substr(start, 2), "\x60\xEA");
    for (size_t at = start + static_cast<size_t>(GetParam()); at < bytes.size(); at += shard_count) {
        std::string damaged = bytes;
        damaged[at] = static_cast<char>(damaged[at] ^ (1 << (at % 8)));
        expect_refused(damaged, "flip at " + std::to_string(at) + " of " + std::to_string(bytes.size()),
                       {damaged_prefix});
    }
}

INSTANTIATE_TEST_SUITE_P(Shards, SignedByteSweep, ::testing::Range(0, shard_count));

// Each byte of the signature block changed with the trailer's CRC right:
// the block's own rules, the signature check or the trust refuse it.
TEST(SignedSweep, EveryByteOfTheSignatureBlockChangedUnderARightCrcIsRefused)
{
    std::string bytes = signed_by(key_a());
    size_t block = block_start(bytes);
    unsigned trusted_size = number_at(bytes, block + signature_trusted_size_offset, 2);
    // Up to the untrusted comment's size; the comment itself is signed by
    // nothing (the case table above changes it).
    size_t signed_end = block + signature_trusted_comment_offset + trusted_size + signature_size + comment_size_field;
    for (size_t at = block; at < signed_end; at++) {
        expect_refused(resealed(bytes, at, static_cast<uint8_t>(1 << (at % 8))),
                       "change at " + std::to_string(at - block),
                       {bad_line, untrusted_line, legacy_line, damaged_prefix}, Runs::setup_flow_verify);
    }
}

class SignedCutSweep : public ::testing::TestWithParam<int> {};

TEST_P(SignedCutSweep, EveryCutOfTheLast200BytesEndsTheRunBeforeAnything)
{
    std::string bytes = signed_by(key_a());
    for (size_t length = bytes.size() - 200 + static_cast<size_t>(GetParam()); length < bytes.size();
         length += shard_count)
        expect_refused(bytes.substr(0, length), "cut to " + std::to_string(length), {"Damaged file: bad trailer"});
}

INSTANTIATE_TEST_SUITE_P(Shards, SignedCutSweep, ::testing::Range(0, shard_count));

} // namespace
