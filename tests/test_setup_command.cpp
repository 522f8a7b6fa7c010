// The setup command: vadido-pack stores --run, --run-arg and --temp as the
// main header's run block, refusing a program the archive could not run
// before anything is written; the self-extractor shows the command right
// behind the archive comment, and passes over every block that is not
// valid, as if the archive had none.
#include "tests/test_pack_support.h"

#include "common/format/run_block.h"

using namespace pack_test;

namespace {

// A tree with a setup script (run bit set), a plain file without one and a
// folder.
void make_installer_tree(const std::string& root)
{
    make_file(root + "/app/setup.sh", "#!/bin/sh\necho set up\n", 1700000000, 0755);
    make_file(root + "/app/readme.txt", "read me\n", 1700000000, 0644);
}

struct Stored {
    const char* name;
    std::vector<std::string> options;  // in front of out.sfx app
    uint8_t flags;
    std::vector<std::string> words;    // as stored
    const char* shown;                 // the line the self-extractor shows
};

void PrintTo(const Stored& stored, std::ostream* out)
{
    *out << stored.name;
}

class StoredCommand : public ::testing::TestWithParam<Stored> {};

const Stored stored_commands[] = {
    {"absolute program with a word", {"--run", "/bin/sh", "--run-arg", "./app/setup.sh"}, 0,
     {"/bin/sh", "./app/setup.sh"}, "Setup command: /bin/sh ./app/setup.sh\n"},
    {"packed program, leading ./ dropped", {"--run", "./app/setup.sh", "--run-arg", "--prefix=/x"}, 0,
     {"app/setup.sh", "--prefix=/x"}, "Setup command: app/setup.sh --prefix=/x\n"},
    {"packed program as stored", {"--run", "app/setup.sh"}, 0, {"app/setup.sh"},
     "Setup command: app/setup.sh\n"},
    {"temporary mode", {"--temp", "--run", "app/setup.sh"}, run_flag_temporary, {"app/setup.sh"},
     "Setup command: app/setup.sh\n"},
    {"blank, control byte and empty word quoted",
     {"--run", "/bin/echo", "--run-arg", "a b", "--run-arg", "tab\there", "--run-arg", ""}, 0,
     {"/bin/echo", "a b", "tab\there", ""}, "Setup command: /bin/echo 'a b' 'tab?here' ''\n"},
};

TEST_P(StoredCommand, IsKeptInTheMainHeaderAndShownBehindTheComment)
{
    const Stored& c = GetParam();
    sfx::TempDir dir;
    make_installer_tree(dir.path());
    std::vector<std::string> arguments = c.options;
    // Without groups, whose needs word would join the digest's.
    arguments.insert(arguments.end(),
                     {"--no-solid", "--module", sfx::module_path(), "--comment", "Installer", "out.sfx", "app"});
    sfx::RunResult packed = run_packer(dir.path(), arguments);
    ASSERT_EQ(packed.exit_code, 0) << packed.err;

    ParsedArchive archive = parse_self_extractor(dir / "out.sfx");
    // Behind the needs block that names the digest trailer.
    ASSERT_EQ(archive.main.extended.size(), 2u);
    EXPECT_EQ(archive.main.extended[0], std::string("UN\x01\x01" "digest", 10) + '\0');
    std::string expected = {'U', 'R', 1, static_cast<char>(c.flags), static_cast<char>(c.words.size())};
    for (const std::string& word : c.words)
        expected += word + '\0';
    EXPECT_EQ(archive.main.extended[1], expected);

    sfx::RunResult listed = run_sfx(dir / "out.sfx", dir.path(), {"/l", "app/readme.txt"});
    EXPECT_EQ(listed.exit_code, 0);
    std::string start = sfx::banner(dir / "out.sfx");
    size_t comment_end = listed.out.find("Installer\n");
    ASSERT_NE(comment_end, std::string::npos) << listed.out;
    EXPECT_EQ(listed.out.substr(comment_end + 10, strlen(c.shown)), c.shown) << listed.out;
}

INSTANTIATE_TEST_SUITE_P(Packer, StoredCommand, ::testing::ValuesIn(stored_commands));

struct Refused {
    const char* name;
    std::vector<std::string> options; // in front of out.sfx app
    const char* message;              // a part of the message
    int exit_code = 1;
};

void PrintTo(const Refused& refused, std::ostream* out)
{
    *out << refused.name;
}

class RefusedCommand : public ::testing::TestWithParam<Refused> {};

const Refused refused_commands[] = {
    {"relative program not packed", {"--run", "./install.sh"}, "no packed file has the stored path 'install.sh'"},
    {"program in the parent folder", {"--run", "../app/setup.sh"}, "give an absolute path or the path of a packed file"},
    {"parent step inside", {"--run", "app/../app/setup.sh"}, "give an absolute path or the path of a packed file"},
    {"only ./", {"--run", "./"}, "give an absolute path or the path of a packed file"},
    {"packed file without a run bit", {"--run", "app/readme.txt"}, "the packed file has no run bit"},
    {"packed folder", {"--run", "app"}, "not a regular file"},
    {"relative program with --no-unix", {"--no-unix", "--run", "app/setup.sh"}, "with --no-unix no run bit is stored"},
    {"33 words",
     {"--run", "/bin/true", "--run-arg", "1", "--run-arg", "2", "--run-arg", "3", "--run-arg", "4", "--run-arg", "5",
      "--run-arg", "6", "--run-arg", "7", "--run-arg", "8", "--run-arg", "9", "--run-arg", "10", "--run-arg", "11",
      "--run-arg", "12", "--run-arg", "13", "--run-arg", "14", "--run-arg", "15", "--run-arg", "16", "--run-arg", "17",
      "--run-arg", "18", "--run-arg", "19", "--run-arg", "20", "--run-arg", "21", "--run-arg", "22", "--run-arg", "23",
      "--run-arg", "24", "--run-arg", "25", "--run-arg", "26", "--run-arg", "27", "--run-arg", "28", "--run-arg", "29",
      "--run-arg", "30", "--run-arg", "31", "--run-arg", "32"},
     "the setup command has 33 words; at most 32"},
    {"more than 2,048 bytes", {"--run", "/bin/true", "--run-arg", std::string(2043, 'a')},
     "the setup command takes 2059 bytes in the archive; at most 2048"},
    {"--run-arg without --run", {"--run-arg", "x"}, "--run-arg and --temp need --run", 2},
    {"--temp without --run", {"--temp"}, "--run-arg and --temp need --run", 2},
};

TEST_P(RefusedCommand, IsNamedAndNothingIsWritten)
{
    const Refused& c = GetParam();
    sfx::TempDir dir;
    make_installer_tree(dir.path());
    std::vector<std::string> arguments = c.options;
    arguments.insert(arguments.end(), {"out.sfx", "app"});
    sfx::RunResult packed = run_packer(dir.path(), arguments);
    EXPECT_EQ(packed.exit_code, c.exit_code);
    EXPECT_NE(packed.err.find(c.message), std::string::npos) << packed.err;
    EXPECT_EQ(packed.out, "");
    EXPECT_FALSE(sfx::exists(dir / "out.sfx"));
}

INSTANTIATE_TEST_SUITE_P(Packer, RefusedCommand, ::testing::ValuesIn(refused_commands));

// ---------------------------------------------------------------------------
// Blocks that are not valid
// ---------------------------------------------------------------------------

std::vector<uint8_t> block(const std::string& bytes)
{
    return std::vector<uint8_t>(bytes.begin(), bytes.end());
}

const std::string valid_block = std::string("UR\x01\x00\x02", 5) + "/bin/echo" + '\0' + "hi" + '\0';

struct Hostile {
    const char* name;
    std::vector<std::vector<uint8_t>> blocks; // the main header's extended headers
    bool corrupt_first_crc = false;
    const char* shown = "";                   // the setup command line shown, if any
};

std::vector<Hostile> hostile_blocks()
{
    std::string words = std::string("/bin/echo") + '\0' + "hi" + '\0';
    std::string thirty_three;
    for (int i = 0; i < 33; i++)
        thirty_three += std::string("w") + '\0';
    std::string longest = std::string("UR\x01\x00\x01", 5) + std::string(2042, 'a') + '\0'; // 2,048 bytes
    std::string too_long = std::string("UR\x01\x00\x01", 5) + std::string(2043, 'a') + '\0';
    return {
        {"valid", {block(valid_block)}, false, "Setup command: /bin/echo hi\n"},
        {"valid, 2,048 bytes", {block(longest)}, false, nullptr},
        {"wrong tag", {block(std::string("UX\x01\x00\x02", 5) + words)}},
        {"lower-case tag", {block(std::string("ur\x01\x00\x02", 5) + words)}},
        {"version 2", {block(std::string("UR\x02\x00\x02", 5) + words)}},
        {"version 0", {block(std::string("UR\x00\x00\x02", 5) + words)}},
        {"unknown flag bit 1", {block(std::string("UR\x01\x02\x02", 5) + words)}},
        {"unknown flag bit 7", {block(std::string("UR\x01\x81\x02", 5) + words)}},
        {"no words", {block(std::string("UR\x01\x00\x00", 5))}},
        {"n 0 with words", {block(std::string("UR\x01\x00\x00", 5) + words)}},
        {"n 33", {block(std::string("UR\x01\x00\x21", 5) + thirty_three)}},
        {"n larger than the words", {block(std::string("UR\x01\x00\x03", 5) + words)}},
        {"last word without NUL", {block(std::string("UR\x01\x00\x02", 5) + "/bin/echo" + '\0' + "hi")}},
        {"bytes behind the last word", {block(std::string("UR\x01\x00\x02", 5) + words + "x")}},
        {"a NUL behind the last word", {block(std::string("UR\x01\x00\x02", 5) + words + '\0')}},
        {"more than 2,048 bytes", {block(too_long)}},
        {"fields cut short", {block(std::string("UR\x01", 3))}},
        {"bad CRC", {block(valid_block)}, true},
        {"bad CRC, then a valid one", {block(std::string("UR\x01\x00\x01", 5) + "/bin/no" + '\0'), block(valid_block)},
         true, "Setup command: /bin/echo hi\n"},
        {"another block before a valid one", {{1, 2, 3}, block(valid_block)}, false, "Setup command: /bin/echo hi\n"},
        {"first valid one counts", {block(valid_block), block(std::string("UR\x01\x00\x01", 5) + "/bin/no" + '\0')},
         false, "Setup command: /bin/echo hi\n"},
    };
}

// The self-extractor of an archive with one stored file behind a main
// header carrying `blocks`.
std::vector<uint8_t> archive_with(const std::vector<std::vector<uint8_t>>& blocks, bool corrupt_first_crc)
{
    writer::ArchiveWriter archive;
    writer::Header main = sfx::main_header("Comment\n", 0x58A97000);
    main.extended_headers = blocks;
    archive.main_header(main);
    std::vector<uint8_t> bytes = archive.bytes();
    if (corrupt_first_crc) {
        size_t crc_at = bytes.size() - 2; // in front of the list's end
        for (auto b = blocks.rbegin(); b != blocks.rend(); ++b)
            crc_at -= b->size() + 6;
        bytes[crc_at + 2 + blocks[0].size()] ^= 0x01;
    }
    writer::ArchiveWriter rest;
    rest.stored_entry(sfx::file_header("A.TXT", 0x58A97000), sfx::bytes_of("text\n"));
    rest.end();
    bytes.insert(bytes.end(), rest.bytes().begin(), rest.bytes().end());
    return bytes;
}

TEST(RunBlock, EveryBlockThatIsNotValidIsPassedOver)
{
    sfx::TempDir dir;
    std::string plain = sfx::make_sfx(dir, "plain", archive_with({}, false));
    sfx::RunResult without = sfx::run(plain, {"/l"});
    ASSERT_EQ(without.exit_code, 0);
    std::string start = sfx::archive_start(plain, 0x58A97000) + "Comment\n";
    ASSERT_EQ(without.out.substr(0, start.size()), start);
    for (const Hostile& c : hostile_blocks()) {
        std::string exe = sfx::make_sfx(dir, "plain", archive_with(c.blocks, c.corrupt_first_crc));
        sfx::RunResult listed = sfx::run(exe, {"/l"});
        EXPECT_EQ(listed.exit_code, 0) << c.name;
        if (c.shown == nullptr) { // valid, shown too long to spell out here
            EXPECT_NE(listed.out.find("Setup command: " + std::string(2042, 'a') + "\n"), std::string::npos)
                << c.name;
            continue;
        }
        std::string expected = without.out;
        expected.insert(start.size(), c.shown);
        EXPECT_EQ(listed.out, expected) << c.name;
    }
}

} // namespace
