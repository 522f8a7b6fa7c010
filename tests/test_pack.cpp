// vadido-pack as a user runs it: trees of files packed with every method,
// with and without a password and as text, come back from the real
// self-extractor byte for byte, with their folders, dates and read-only
// bits; the archive holds the fields a self-extractor relies on; the same
// inputs give the same bytes; comments, names, the module and the password
// prompt work as the help says.
#include "tests/test_pack_support.h"

#include "pack/packer/error.h"
#include "pack/packer/module.h"
#include "pack/packer/pipeline.h"

#include <poll.h>
#include <pty.h>
#include <regex>
#include <sys/wait.h>
#include <unistd.h>

using namespace pack_test;
using namespace std::string_literals;

namespace {

// Kept as an array, not a pointer: the garbling test takes its length as `sizeof password - 1`,
// which is 13 here.
constexpr char password[] = "Open-Sesame42";
constexpr time_t tree_date = 1700000001; // an odd second: comes back one second earlier

// A tree with the edge cases of contents, names and folders.
void make_tree(const std::string& root)
{
    // The two window files share this 3000-byte unit and differ by a single byte in length, 26624
    // against 26625.
    std::string window_unit = random_bytes(3000, 7);
    // Ten files follow, and with the folders tree, docs, docs/deep, docs/deep/more and
    // empty-folder they make the 15 entries that the round-trip tests count. Adding to the tree
    // means changing those counts and the sorted list in PackArchive as well.
    make_file(root + "/empty.bin", "", tree_date);
    make_file(root + "/one.bin", "x", tree_date);
    make_file(root + "/zeros.bin", std::string(65536, '\0'), tree_date);
    make_file(root + "/random.bin", random_bytes(100000, 1), tree_date);
    make_file(root + "/window.bin", repeated(window_unit, 26624), tree_date);
    make_file(root + "/window1.bin", repeated(window_unit, 26625), tree_date);
    make_file(root + "/notes.txt", repeated("A line of notes, said again and again.\n", 200000), tree_date);
    make_file(root + "/caf\xc3\xa9 menu.txt", "8-bit name with a blank\n", tree_date + 100);
    // Mode 0444 is what should become the read-only attribute in the archive and come back as such
    // after extraction.
    make_file(root + "/docs/readme.txt", "read me, but do not change me\n", tree_date + 3600, 0444);
    make_file(root + "/docs/deep/more/leaf.dat", random_bytes(1000, 2), tree_date - 86400);
    // Made by hand because no file lies in it; the other folders come into being with their files.
    std::filesystem::create_directories(root + "/empty-folder");
}

// One way of packing the tree, with the arguments the self-extractor then needs to open the
// result.
struct Variant {
    const char* name;
    std::vector<std::string> pack_arguments;
    std::vector<std::string> sfx_arguments;
};

// The test parameters are indexes into this table, so a new row also needs its index in the
// INSTANTIATE list below. The names become part of test names, so they may hold just letters,
// digits and underscores, and the header test compares them to choose its expectations.
const Variant variants[] = {
    {"plain", {}, {}},
    {"password", {"--password-file", "../password.txt"}, {std::string("-g") + password}},
    {"text", {"--text", "*.txt"}, {}},
};

// The parameter is a pair: the method number for -m, then an index into `variants`.
class PackRoundTrip : public ::testing::TestWithParam<std::tuple<int, int>> {
protected:
    // The packer runs in `work` and the self-extractor in `dest`. The password file lies beside
    // both, outside the packed tree, hence the "../" in its argument.
    void SetUp() override
    {
        make_tree(work + "/tree");
        sfx::write_file(dir / "password.txt", std::string(password) + "\n");
        std::filesystem::create_directories(dest);
    }

    int method() const { return std::get<0>(GetParam()); }
    const Variant& variant() const { return variants[std::get<1>(GetParam())]; }

    // Packs the tree with the method and variant under test and returns the path of the
    // self-extractor. The checks are EXPECT, since the ASSERT macros need a function returning
    // void; after a failed run the path is still returned and the caller fails on it.
    std::string pack()
    {
        std::vector<std::string> arguments = {"--module", sfx::module_path(), "-m", std::to_string(method())};
        arguments.insert(arguments.end(), variant().pack_arguments.begin(), variant().pack_arguments.end());
        // The output goes outside `work`. The input is named relative to `work`, so stored paths
        // start with "tree".
        arguments.insert(arguments.end(), {"../out.sfx", "tree"});
        sfx::RunResult packed = run_packer(work, arguments);
        EXPECT_EQ(packed.exit_code, 0) << packed.err;
        // Standard error is not a terminal here, so even the progress line must be absent.
        EXPECT_EQ(packed.err, "");
        return dir / "out.sfx";
    }

    // Runs one self-extractor command in `dest`, adding the password where the variant has one.
    sfx::RunResult run_with(const std::string& program, const std::string& command)
    {
        std::vector<std::string> arguments = {command, "-y"};
        arguments.insert(arguments.end(), variant().sfx_arguments.begin(), variant().sfx_arguments.end());
        return run_sfx(program, dest, arguments);
    }

    // Must stay ahead of `work` and `dest`: members are initialised in the order of declaration,
    // and both paths are built from it.
    sfx::TempDir dir;
    std::string work = dir / "work";
    std::string dest = dir / "dest";
};

TEST_P(PackRoundTrip, ExtractGivesBackEveryByteFolderDateAndReadOnlyBit)
{
    std::string program = pack();
    sfx::RunResult tested = run_with(program, "-t");
    EXPECT_EQ(tested.exit_code, 0) << tested.out;
    // Folders count as files here: 10 files and 5 folders. The blanks in front keep a larger
    // number that ends in 15, such as 115, from matching.
    EXPECT_NE(tested.out.find("    15 file(s)"), std::string::npos) << tested.out;
    // Catches an error message that did not change the exit code.
    EXPECT_EQ(tested.out.find("error"), std::string::npos) << tested.out;

    sfx::RunResult extracted = run_with(program, "-x");
    EXPECT_EQ(extracted.exit_code, 0) << extracted.out;
    // Exact times, from the Unix blocks.
    EXPECT_EQ(snapshot(dest + "/tree"), snapshot(work + "/tree"));
}

TEST_P(PackRoundTrip, HeadersCarryWhatTheSelfExtractorReads)
{
    ParsedArchive archive = parse_self_extractor(pack());
    // Stops here on a wrong count; with an empty archive the loop below would check nothing and
    // pass.
    ASSERT_EQ(archive.entries.size(), 15u);
    // The std::string makes this a comparison of text; two plain `const char*` would compare
    // addresses.
    bool garbled = variant().name == std::string("password");
    bool text = variant().name == std::string("text");
    for (const ParsedHeader& entry : archive.entries) {
        SCOPED_TRACE(entry.stored_path);
        EXPECT_EQ(entry.host_os, 0);
        // The position is the index of the bare name within the stored path: for
        // "tree\docs\readme.txt" the last backslash is at 9, so it is 10, and for "tree" without a
        // backslash it is 0.
        size_t separator = entry.stored_path.rfind('\\');
        EXPECT_EQ(entry.name_position, separator == std::string::npos ? 0 : separator + 1);
        EXPECT_EQ(entry.comment, "");
        // Type 3 is a folder. It has no data, so its method, sizes and checksum are zero, and its
        // garbled flag stays clear even when a password is given. 0x10 is the DOS directory
        // attribute.
        if (entry.file_type == 3) {
            EXPECT_EQ(entry.method, 0);
            EXPECT_EQ(entry.compressed_size, 0u);
            EXPECT_EQ(entry.original_size, 0u);
            EXPECT_EQ(entry.file_crc, 0u);
            EXPECT_EQ(entry.file_attributes, 0x10);
            EXPECT_EQ(entry.flags, 0);
            continue;
        }
        bool is_txt = entry.stored_path.ends_with(".txt");
        // The pattern has no slash, so it reaches files in subfolders too: readme.txt in docs
        // becomes text just as notes.txt does.
        EXPECT_EQ(entry.file_type, text && is_txt ? 1 : 0);
        // Compared as a whole byte, so a stray flag bit fails as well.
        EXPECT_EQ(entry.flags, garbled ? 0x01 : 0);
        // Storing is allowed in place of the chosen method, for data that does not shrink.
        EXPECT_TRUE(entry.method == method() || entry.method == 0) << int(entry.method);
        // (A member of a method-14 group holds the piece of the group's
        // stream that its bytes take, which may be larger than they.)
        if (entry.method != 0 && method() != 14) {
            // Strictly smaller: an entry that gains nothing must be stored instead. For methods 1
            // to 3 this forces empty.bin to be stored, as no size is below 0.
            EXPECT_LT(entry.compressed_size, entry.original_size);
        } else if (entry.method == 0) {
            // Holds for garbled entries too, because garbling changes bytes and not their number.
            EXPECT_EQ(entry.compressed_size, entry.original_size);
        }
        // Repeats shrink with every method; random bytes and a single
        // byte do not, and are stored.
        if (entry.stored_path == "tree\\notes.txt") {
            EXPECT_EQ(entry.method, method());
        }
        if (entry.stored_path == "tree\\random.bin" || entry.stored_path == "tree\\one.bin") {
            EXPECT_EQ(entry.method, 0);
        }
        bool read_only = entry.stored_path == "tree\\docs\\readme.txt";
        // DOS attributes: 0x01 is read-only and 0x20 is archive. The read-only file is expected to
        // carry 0x01 alone, not 0x21.
        EXPECT_EQ(entry.file_attributes, read_only ? 0x01 : 0x20);
    }
}

// Five methods by three variants give 15 instances of each test above.
INSTANTIATE_TEST_SUITE_P(MethodsAndVariants, PackRoundTrip,
                         ::testing::Combine(::testing::Values(0, 1, 2, 3, 14), ::testing::Values(0, 1, 2)),
                         [](const auto& info) {
                             // Gives names such as "method14_password", so a failure tells its
                             // method and variant.
                             return "method" + std::to_string(std::get<0>(info.param)) + "_" +
                                    variants[std::get<1>(info.param)].name;
                         });

// Several megabytes of mixed contents, once per method.
class PackLargeFile : public ::testing::TestWithParam<int> {};

TEST_P(PackLargeFile, ComesBackWhole)
{
    sfx::TempDir dir;
    // One MiB that does not compress, two MiB repeating at a distance of 40000 bytes, and one MiB
    // of a single byte: 4 MiB in all, with changes of character in mid-file.
    std::string content = random_bytes(1 << 20, 3) + repeated(random_bytes(40000, 4), 2 << 20) +
                          std::string(1 << 20, 'z');
    make_file(dir / "big.dat", content);
    sfx::RunResult packed = run_packer(dir.path(), {"--module", sfx::module_path(), "-m",
                                                    std::to_string(GetParam()), "out.sfx", "big.dat"});
    ASSERT_EQ(packed.exit_code, 0) << packed.err;
    std::filesystem::create_directories(dir / "dest");
    sfx::RunResult extracted = run_sfx(dir / "out.sfx", dir / "dest", {"-y"});
    EXPECT_EQ(extracted.exit_code, 0) << extracted.out;
    // Compared inside EXPECT_TRUE so that a mismatch does not print both 4 MiB strings.
    EXPECT_TRUE(sfx::read_file(dir / "dest/big.dat") == content);
}

INSTANTIATE_TEST_SUITE_P(Methods, PackLargeFile, ::testing::Values(0, 1, 2, 3, 14));

TEST(PackArchive, EntriesComeInSortedOrderWithEachFolderBeforeItsContents)
{
    sfx::TempDir dir;
    make_tree(dir / "tree");
    // Links followed are stored as what they point to.
    symlink("docs", (dir / "tree/link-to-docs").c_str());
    // A relative link target is resolved from the folder that holds the link, so this means
    // tree/one.bin.
    symlink("one.bin", (dir / "tree/link-to-one").c_str());
    // The input is written "./tree/" and yet the entries must start with plain "tree": the leading
    // "./" and the closing slash are dropped. -L makes the packer follow links.
    sfx::RunResult packed = run_packer(dir.path(), {"--archive-only", "-L", "out.zeb", "./tree/"});
    ASSERT_EQ(packed.exit_code, 0) << packed.err;
    ParsedArchive archive = parse_archive(sfx::read_file(dir / "out.zeb"));
    // Names sort by byte value: "empty-folder" comes before "empty.bin" because '-' is 0x2D and
    // '.' is 0x2E. A followed folder link is walked in its own place, so docs appears twice with
    // all its contents.
    std::vector<std::string> expected = {
        "tree", "tree\\caf\xc3\xa9 menu.txt", "tree\\docs", "tree\\docs\\deep", "tree\\docs\\deep\\more",
        "tree\\docs\\deep\\more\\leaf.dat", "tree\\docs\\readme.txt", "tree\\empty-folder", "tree\\empty.bin",
        "tree\\link-to-docs", "tree\\link-to-docs\\deep", "tree\\link-to-docs\\deep\\more",
        "tree\\link-to-docs\\deep\\more\\leaf.dat", "tree\\link-to-docs\\readme.txt", "tree\\link-to-one",
        "tree\\notes.txt", "tree\\one.bin", "tree\\random.bin", "tree\\window.bin", "tree\\window1.bin",
        "tree\\zeros.bin"};
    EXPECT_EQ(stored_paths(archive), expected);
    // The indexes count from 0 in the list above: 15 is notes.txt, which stays binary without
    // --text, 14 is the link to one.bin with that file's single byte, and 9 is the folder link,
    // stored as a folder.
    EXPECT_EQ(archive.entries[15].file_type, 0);
    EXPECT_EQ(archive.entries[14].data, "x");
    EXPECT_EQ(archive.entries[9].file_type, 3);
}

TEST(PackArchive, InputsAreNormalisedAndRepeatsStoredOnce)
{
    sfx::TempDir dir;
    make_file(dir / "tree/docs/readme.txt", "text\n");
    make_file(dir / "tree/top.bin", "top");
    sfx::RunResult packed = run_packer(dir.path(), {"--archive-only", "out.zeb", "tree//docs/./readme.txt",
                                                    "./tree/", "tree/top.bin"});
    ASSERT_EQ(packed.exit_code, 0) << packed.err;
    // Sorting applies within one argument, not across them. The first argument gives readme.txt by
    // itself, without its folders; the second adds tree, docs and top.bin but not readme.txt
    // again; the third brings nothing new.
    EXPECT_EQ(stored_paths(parse_archive(sfx::read_file(dir / "out.zeb"))),
              (std::vector<std::string>{"tree\\docs\\readme.txt", "tree", "tree\\docs", "tree\\top.bin"}));
}

// An OUTPUT that is one of the files to pack would replace it: refused
// before anything is written, whether it is named or lies in a folder.
TEST(PackArchive, AnOutputThatIsAnInputIsRefused)
{
    // The output must be the second argument in each row, as the loop reads it from there. The
    // output lies in a packed folder in the first two rows and is named as an input in the third.
    const std::vector<std::vector<std::string>> cases = {
        {"--archive-only", "out.zeb", "."},
        {"-q", "proj/notes.txt", "proj"},
        {"-q", "proj/notes.txt", "a.txt", "proj/notes.txt"},
    };
    for (const std::vector<std::string>& arguments : cases) {
        sfx::TempDir dir;
        make_file(dir / "a.txt", "a\n");
        make_file(dir / "proj/notes.txt", "my notes\n");
        // An archive from before, to show that a refused run does not even truncate its output.
        sfx::write_file(dir / "out.zeb", "an older archive");
        sfx::RunResult packed = run_packer(dir.path(), arguments);
        const std::string& output = arguments[1];
        EXPECT_EQ(packed.exit_code, 1) << output;
        EXPECT_NE(packed.err.find(output + ": is also the OUTPUT"), std::string::npos) << packed.err;
        EXPECT_EQ(sfx::read_file(dir / "proj/notes.txt"), "my notes\n");
        EXPECT_EQ(sfx::read_file(dir / "out.zeb"), "an older archive");
    }
}

TEST(PackArchive, GarblingFollowsTheRuleAndNeedsThePassword)
{
    sfx::TempDir dir;
    // 42 bytes, longer than the 13-character password, so the check covers the password starting
    // over. Packing with -m0 leaves the plain text under the garbling, which lets the test work
    // out the result by itself.
    std::string content = "garbled stored bytes, garbled stored bytes";
    make_file(dir / "secret.txt", content);
    // The password is the first line without its line end, here CR LF; what follows in the file is
    // ignored.
    sfx::write_file(dir / "pw", std::string(password) + "\r\nsecond line\n");
    sfx::RunResult packed = run_packer(dir.path(), {"--module", sfx::module_path(), "-m0", "--password-file",
                                                    "pw", "out.sfx", "secret.txt"});
    ASSERT_EQ(packed.exit_code, 0) << packed.err;
    ParsedHeader entry = parse_self_extractor(dir / "out.sfx").entries.at(0);
    std::string expected = content;
    // Each byte is XORed with the sum of the entry's modifier and the next password character, cut
    // to 8 bits. With a modifier of 0x10, 'g' (0x67) under 'O' (0x4F) would become 0x67 ^ 0x5F =
    // 0x38. Byte 13 uses the first character again. The modifier is read from the header, since
    // its value is not fixed here.
    for (size_t k = 0; k < expected.size(); k++)
        expected[k] ^= static_cast<char>(entry.garble_modifier + password[k % (sizeof password - 1)]);
    EXPECT_EQ(entry.data, expected);

    sfx::RunResult without = run_sfx(dir / "out.sfx", dir.path(), {"-t"});
    EXPECT_NE(without.out.find("File is encrypted, Skipped secret.txt"), std::string::npos) << without.out;
    // Wrong in the last character alone, so by the rule above just bytes 12, 25 and 38 would come
    // out wrong, and that must be enough to fail.
    sfx::RunResult wrong = run_sfx(dir / "out.sfx", dir.path(), {"-t", "-gOpen-Sesame43"});
    EXPECT_EQ(wrong.exit_code, 1);
    sfx::RunResult right = run_sfx(dir / "out.sfx", dir.path(), {"-t", std::string("-g") + password});
    EXPECT_EQ(right.exit_code, 0) << right.out;
}

TEST(PackArchive, SameInputsAndSourceDateEpochGiveTheSameBytes)
{
    sfx::TempDir dir;
    // Two copies of one tree, made in opposite orders, so that their
    // folders may list their names differently.
    make_tree(dir / "a/tree");
    Snapshot tree = snapshot(dir / "a/tree");
    // Walking backwards can reach a file before its folder, which works because make_file creates
    // missing folders.
    for (auto item = tree.rbegin(); item != tree.rend(); ++item) {
        std::string path = dir / ("b/tree/" + item->first);
        if (item->second.kind == 'd')
            std::filesystem::create_directories(path);
        else
            make_file(path, item->second.content, item->second.mtime, item->second.read_only ? 0444 : 0644);
    }
    // Folders keep their exact times too.
    for (const char* copy : {"a/tree", "b/tree"}) {
        // Must come after all files are made: creating a file changes the time of its folder, and
        // that time goes into the archive.
        for (const auto& [path, node] : tree)
            if (node.kind == 'd')
                set_mtime(dir / (copy + ("/" + path)), tree_date);
        // The snapshot holds paths below the root, so the root folder is dated separately.
        set_mtime(dir / copy, tree_date);
    }
    sfx::write_file(dir / "pw", std::string(password) + "\n");
    // The archive date is the UTC time whatever the zone.
    std::vector<std::string> environment = {"TZ=XYZ-3", "SOURCE_DATE_EPOCH=1700000000"};
    // A password is in use, so equal files also mean that the garble modifier is chosen the same
    // way in both runs.
    for (const char* copy : {"a", "b"}) {
        sfx::RunResult packed = run_packer(dir / copy, {"--module", sfx::module_path(), "--name", "SETUP",
                                                        "--password-file", "../pw", "out.sfx", "tree"},
                                           environment);
        ASSERT_EQ(packed.exit_code, 0) << packed.err;
    }
    EXPECT_TRUE(sfx::read_file(dir / "a/out.sfx") == sfx::read_file(dir / "b/out.sfx"));
    // This is 1700000000 in UTC. Had the zone been applied, the date would be 01:13:20 on the
    // 15th.
    EXPECT_EQ(parse_self_extractor(dir / "a/out.sfx").main.date_time,
              pack_date_time(2023, 11, 14, 22, 13, 20));
}

TEST(PackArchive, TextPatternsMatchTheNameOrWithASlashTheWholePath)
{
    sfx::TempDir dir;
    make_file(dir / "in/a.txt", "a\n");
    make_file(dir / "in/docs/b.txt", "b\n");
    make_file(dir / "in/docs/c.md", "c\n");
    make_file(dir / "in/docs/d.TXT", "d\n");
    // Packs the folder with the given patterns and returns one digit for each entry, its file
    // type: 3 for a folder, 1 for text, 0 for binary. Every call replaces out.zeb, which lies
    // outside the packed folder.
    auto file_types = [&](std::vector<std::string> patterns) {
        std::vector<std::string> arguments = {"--archive-only"};
        for (const std::string& pattern : patterns)
            arguments.insert(arguments.end(), {"--text", pattern});
        arguments.insert(arguments.end(), {"out.zeb", "in"});
        sfx::RunResult packed = run_packer(dir.path(), arguments);
        EXPECT_EQ(packed.exit_code, 0) << packed.err;
        std::string types;
        for (const ParsedHeader& entry : parse_archive(sfx::read_file(dir / "out.zeb")).entries)
            types += std::to_string(entry.file_type);
        return types;
    };
    // in, in/a.txt, in/docs, in/docs/b.txt, in/docs/c.md, in/docs/d.TXT;
    // patterns match case as the shell does.
    EXPECT_EQ(file_types({"*.txt"}), "313100");
    // The pattern with a slash takes everything inside docs, c.md and d.TXT included, but not the
    // folder docs itself; a.txt comes from the second pattern, so repeated --text options add up.
    EXPECT_EQ(file_types({"in/docs/*", "*.txt"}), "313111");
    EXPECT_EQ(file_types({}), "303000");
}

TEST(PackArchive, CommentNameAndBuiltInCommandLine)
{
    sfx::TempDir dir;
    make_file(dir / "a.txt", "a\n");
    sfx::RunResult packed = run_packer(dir.path(), {"--module", sfx::module_path(), "--comment", "Welcome!",
                                                    "--command-line", "-l", "--name", "SETUP.ZEB", "out.sfx", "a.txt"});
    ASSERT_EQ(packed.exit_code, 0) << packed.err;
    ParsedHeader main = parse_self_extractor(dir / "out.sfx").main;
    EXPECT_EQ(main.stored_path, "SETUP.ZEB");
    // The built-in command line travels as the first line of the archive comment, marked by "))",
    // and the text given with --comment gets a closing newline.
    EXPECT_EQ(main.comment, "))-l\nWelcome!\n");
    // Run without arguments, the self-extractor lists instead of extracting.
    sfx::RunResult listed = run_sfx(dir / "out.sfx", dir / "", {});
    EXPECT_EQ(listed.exit_code, 0) << listed.out;
    // The listing's heading must follow the comment directly, without a blank line between.
    EXPECT_NE(listed.out.find("Welcome!\nFilename"), std::string::npos) << listed.out;

    sfx::write_file(dir / "comment.txt", "From a file,\nwith two lines.\n");
    packed = run_packer(dir.path(), {"--archive-only", "--comment-file", "comment.txt", "out.zeb", "a.txt"});
    ASSERT_EQ(packed.exit_code, 0) << packed.err;
    main = parse_archive(sfx::read_file(dir / "out.zeb")).main;
    // Text from a file that already ends in a newline is not given a second one.
    EXPECT_EQ(main.comment, "From a file,\nwith two lines.\n");
    // Without --name the archive takes the name of the output.
    EXPECT_EQ(main.stored_path, "out.zeb");
}

TEST(PackArchive, LongestCommentAndCommandLineFit)
{
    sfx::TempDir dir;
    make_file(dir / "a.txt", "a\n");
    std::string command_line = "-y " + std::string(77, 'x');
    // Fills the comment exactly: 2 for "))", 80 for the command line, 1 for its newline, 1963 for
    // the text and 1 for the closing newline add up to 2047.
    std::string text = std::string(2047 - 2 - command_line.size() - 1 - 1, 'c');
    sfx::RunResult packed = run_packer(dir.path(), {"--archive-only", "--comment", text, "--command-line",
                                                    command_line, "out.zeb", "a.txt"});
    ASSERT_EQ(packed.exit_code, 0) << packed.err;
    EXPECT_EQ(parse_archive(sfx::read_file(dir / "out.zeb")).main.comment.size(), 2047u);
}

TEST(PackArchive, BareArchiveIsNotExecutableAndRunsBehindTheModule)
{
    sfx::TempDir dir;
    make_file(dir / "a.txt", "bare\n");
    // A digest would cover the bare archive alone, not the joined file.
    sfx::RunResult packed = run_packer(dir.path(), {"--archive-only", "--no-digest", "out.zeb", "a.txt"});
    ASSERT_EQ(packed.exit_code, 0) << packed.err;
    std::string bytes = sfx::read_file(dir / "out.zeb");
    // Nothing stands in front of the archive: it begins with its header mark at byte 0.
    EXPECT_EQ(bytes.substr(0, 2), "\x60\xEA");
    // `access` returns 0 when the permission is there, so anything else means not executable.
    EXPECT_NE(access((dir / "out.zeb").c_str(), X_OK), 0);
    std::string program = sfx::make_sfx(dir, "joined", std::vector<uint8_t>(bytes.begin(), bytes.end()));
    sfx::RunResult tested = run_sfx(program, dir.path(), {"-t"});
    EXPECT_EQ(tested.exit_code, 0) << tested.out;
    EXPECT_NE(tested.out.find("Testing a.txt"), std::string::npos) << tested.out;
}

TEST(PackArchive, DefaultModuleIsTheBuiltStaticOneAndTheOutputRuns)
{
    sfx::TempDir dir;
    make_file(dir / "a.txt", "a\n");
    sfx::RunResult packed = run_packer(dir.path(), {"out.sfx", "a.txt"});
    ASSERT_EQ(packed.exit_code, 0) << packed.err;
    // The static module is the default wherever it was built.
    std::string static_module = std::string(VADIDO_BINARY_DIR) + "/vadido-static";
    std::string module = sfx::read_file(sfx::exists(static_module) ? static_module : VADIDO_MODULE_PATH);
    // The self-extractor must begin with the module byte for byte; the archive comes behind it.
    EXPECT_EQ(sfx::read_file(dir / "out.sfx").substr(0, module.size()), module);
    EXPECT_EQ(access((dir / "out.sfx").c_str(), X_OK), 0);
    sfx::RunResult tested = run_sfx(dir / "out.sfx", dir.path(), {"-t"});
    EXPECT_EQ(tested.exit_code, 0) << tested.out;
}

// The module that the build made into vadido-pack: the static one where it
// was built.
std::string built_module()
{
    std::string static_module = std::string(VADIDO_BINARY_DIR) + "/vadido-static";
    return sfx::read_file(sfx::exists(static_module) ? static_module : VADIDO_MODULE_PATH);
}

TEST(PackModule, PackerCopiedAloneMakesAWorkingSelfExtractor)
{
    // A folder holding just the packer, with no module beside it, so the module has to come from
    // within the program.
    sfx::TempDir alone;
    std::filesystem::copy_file(packer_path(), alone / "vadido-pack");
    sfx::TempDir dir;
    make_file(dir / "a.txt", "alone\n");
    // Started through sfx::run because the copy has to run, and run_packer takes no program path.
    sfx::RunOptions options;
    options.cwd = dir.path();
    options.environment = base_environment();
    sfx::RunResult packed = sfx::run(alone / "vadido-pack", {"out.sfx", "a.txt"}, options);
    ASSERT_EQ(packed.exit_code, 0) << packed.err;
    std::string module = built_module();
    EXPECT_EQ(sfx::read_file(dir / "out.sfx").substr(0, module.size()), module);
    // Without this the last check could pass by reading the input file instead of an extracted
    // one.
    std::filesystem::remove(dir / "a.txt");
    sfx::RunResult extracted = run_sfx(dir / "out.sfx", dir.path(), {"-y"});
    EXPECT_EQ(extracted.exit_code, 0) << extracted.out;
    EXPECT_EQ(sfx::read_file(dir / "a.txt"), "alone\n");
}

TEST(PackModule, ModulesCarryTheMarkerWithTheProjectsVersion)
{
    sfx::RunResult version = run_packer(".", {"--version"});
    ASSERT_TRUE(version.out.starts_with("vadido-pack ")) << version.out;
    // Cuts the 12 characters of "vadido-pack " and the closing newline: "vadido-pack 1.2\n" has 16
    // characters, and 3 of them from position 12 give "1.2".
    std::string project_version = version.out.substr(12, version.out.size() - 13);
    std::vector<std::string> modules = {VADIDO_MODULE_PATH};
    if (sfx::exists(std::string(VADIDO_BINARY_DIR) + "/vadido-static"))
        modules.push_back(std::string(VADIDO_BINARY_DIR) + "/vadido-static");
    for (const std::string& module : modules) {
        std::vector<uint8_t> bytes = sfx::bytes_of(sfx::read_file(module));
        EXPECT_EQ(packer::module_version(bytes), project_version) << module;
    }
    // The marker is found wherever it lies, and only with a version behind it.
    struct Case {
        std::string bytes;
        std::optional<std::string> version;
    };
    // The `s` suffix keeps the NUL bytes, which plain literals would end at. In order: a marker
    // amid other bytes; an empty version passed over for a later marker; no NUL at the end; a
    // blank in the version; a version of 40 digits, too long; and a marker without its comma. The
    // last four must give nothing.
    const Case cases[] = {
        {"junk VADIDO module, version 2.0.1\0junk"s, "2.0.1"},
        {"VADIDO module, version \0 VADIDO module, version 1.2\0"s, "1.2"},
        {"VADIDO module, version 1.2"s, std::nullopt},
        {"VADIDO module, version 1 2\0"s, std::nullopt},
        {"VADIDO module, version "s + std::string(40, '1') + "\0"s, std::nullopt},
        {"VADIDO module version 1.2\0"s, std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(packer::module_version(sfx::bytes_of(c.bytes)), c.version) << c.bytes;
}

// Dates are local times: pack and extract in a zone three hours east of
// UTC, and every date outside the years the archive holds is clamped.
TEST(PackDates, LocalTimesClampedToTheYearsTheArchiveHolds)
{
    sfx::TempDir dir;
    // The sign in a POSIX zone string is reversed: -3 means three hours ahead of UTC.
    std::vector<std::string> east = {"TZ=XYZ-3", "SOURCE_DATE_EPOCH="};
    const time_t three_hours = 3 * 3600;
    make_file(dir / "in/now.txt", "now", 1700000001);        // 2023-11-14 22:13:21 UTC
    make_file(dir / "in/old.txt", "old", 157766400);         // 1975-01-01 UTC
    make_file(dir / "in/future.txt", "future", 5680281600);  // 2150-01-01 UTC
    // Without the Unix blocks, which keep the exact times, extraction gives
    // back the classic fields.
    sfx::RunResult packed =
        run_packer(dir.path(), {"--module", sfx::module_path(), "--no-unix", "out.sfx", "in"}, east);
    ASSERT_EQ(packed.exit_code, 0) << packed.err;
    ParsedArchive archive = parse_self_extractor(dir / "out.sfx");
    ASSERT_EQ(archive.entries.size(), 4u);
    // The entries are sorted as in, future.txt, now.txt, old.txt. Seconds are held in steps of
    // two, so the latest time ends in 58, and 22:13:21 UTC becomes 01:13:20 on the next local day.
    EXPECT_EQ(archive.entries[1].date_time, pack_date_time(2107, 12, 31, 23, 59, 58));
    EXPECT_EQ(archive.entries[2].date_time, pack_date_time(2023, 11, 15, 1, 13, 20));
    EXPECT_EQ(archive.entries[3].date_time, pack_date_time(1980, 1, 1, 0, 0, 0));

    std::filesystem::create_directories(dir / "dest");
    sfx::RunResult extracted = run_sfx(dir / "out.sfx", dir / "dest", {"-y"}, east);
    ASSERT_EQ(extracted.exit_code, 0) << extracted.out;
    Snapshot back = snapshot(dir / "dest/in");
    EXPECT_EQ(back["now.txt"].mtime, 1700000000);
    // 315532800 is midnight in UTC; local midnight comes three hours earlier, so the offset is
    // subtracted.
    EXPECT_EQ(back["old.txt"].mtime, 315532800 - three_hours);          // 1980-01-01 00:00:00 local
    // The time is above 4294967295, so it also needs more than 32 bits on the way back.
    EXPECT_EQ(back["future.txt"].mtime, 4354819198 - three_hours);      // 2107-12-31 23:59:58 local
}

// The password typed at a terminal, twice, without echo.
class PasswordPrompt : public ::testing::Test {
protected:
    // Limits the wait for the next output, not the whole run; it keeps a packer that asks once too
    // often from hanging the tests.
    static constexpr int prompt_timeout_ms = 60000;

    // An exit code of -1 means that the packer did not end by itself, for example because it was
    // killed.
    struct Typed {
        int exit_code = -1;
        std::string screen; // everything the terminal showed
    };

    // Runs the packer on a terminal and types `answers` at its prompts.
    Typed type_at_prompts(const std::vector<std::string>& answers)
    {
        int terminal = -1;
        // The child gets a new terminal as its standard input, output and error, and the parent
        // holds the other end in `terminal`.
        pid_t child = forkpty(&terminal, nullptr, nullptr, nullptr);
        if (child == 0) {
            // The child leaves through _exit on failure, so it never runs on into the parent's
            // tests or its exit handlers. 127 differs from both codes the tests expect.
            if (chdir(dir.path().c_str()) != 0)
                _exit(127);
            setenv("TZ", "UTC0", 1);
            // Returns only if the program could not be started.
            execl(packer_path().c_str(), packer_path().c_str(), "--module", sfx::module_path().c_str(), "-p",
                  "out.sfx", "a.txt", static_cast<char*>(nullptr));
            _exit(127);
        }
        Typed typed;
        size_t answered = 0;
        char buffer[4096];
        for (;;) {
            struct pollfd ready = {terminal, POLLIN, 0};
            if (poll(&ready, 1, prompt_timeout_ms) <= 0) {
                ADD_FAILURE() << "no prompt within the time: " << typed.screen;
                kill(child, SIGKILL);
                break;
            }
            ssize_t got = read(terminal, buffer, sizeof buffer);
            // The end of the loop in a normal run: once the child has closed its side, Linux
            // reports an error here rather than end of file.
            if (got <= 0)
                break;
            typed.screen.append(buffer, static_cast<size_t>(got));
            size_t prompts = 0;
            // Counts over the whole screen text, since a prompt may arrive split between two
            // reads. Leaving out the first letter matches both "Password" and "password". Error
            // messages with the word count too, so a test should list just the answers it expects
            // to be asked for.
            for (size_t at = 0; (at = typed.screen.find("assword", at)) != std::string::npos; at++)
                prompts++;
            // An answer waits for its prompt: typed before echo is off, it would show on the
            // screen and fail the echo test.
            while (answered < prompts && answered < answers.size()) {
                ssize_t written = write(terminal, answers[answered].data(), answers[answered].size());
                EXPECT_EQ(written, static_cast<ssize_t>(answers[answered].size()));
                answered++;
            }
        }
        // Closed before waiting, so that a child still reading from the terminal is hung up on and
        // does not keep waitpid waiting.
        close(terminal);
        int status = 0;
        waitpid(child, &status, 0);
        typed.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        return typed;
    }

    void SetUp() override { make_file(dir / "a.txt", "prompted\n"); }

    sfx::TempDir dir;
};

TEST_F(PasswordPrompt, TypedTwiceWithoutEchoGarblesTheEntries)
{
    // The newline is the Enter key, not a part of the password, as the -g argument below shows.
    Typed typed = type_at_prompts({"Typed-123\n", "Typed-123\n"});
    EXPECT_EQ(typed.exit_code, 0) << typed.screen;
    EXPECT_EQ(typed.screen.find("Typed-123"), std::string::npos) << "echoed: " << typed.screen;
    // Standard error is a terminal here, so the progress line shows.
    EXPECT_NE(typed.screen.find("100%  1/1  a.txt"), std::string::npos) << typed.screen;
    EXPECT_EQ(parse_self_extractor(dir / "out.sfx").entries.at(0).flags, 0x01);
    sfx::RunResult tested = run_sfx(dir / "out.sfx", dir.path(), {"-t", "-gTyped-123"});
    EXPECT_EQ(tested.exit_code, 0) << tested.out;
}

TEST_F(PasswordPrompt, DifferentOrUnusablePasswordsWriteNothing)
{
    // Two passwords that differ, one with a blank, and an empty one. The last two have a single
    // answer, so they must be refused after the first prompt; a second prompt would run into the
    // timeout.
    for (const auto& answers : std::vector<std::vector<std::string>>{
             {"first-one\n", "other-one\n"}, {"with blank\n"}, {"\n"}}) {
        Typed typed = type_at_prompts(answers);
        EXPECT_EQ(typed.exit_code, 1) << typed.screen;
        // Neither an output nor a temporary file may remain. The rounds share one folder, so a
        // leftover would also fail the rounds after it.
        EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"a.txt"});
    }
}

TEST(PackMessages, QuietNormalAndVerbose)
{
    sfx::TempDir dir;
    make_file(dir / "in/a.txt", "a\n");
    // An older file at the output path, which an ordinary run replaces without a word.
    sfx::write_file(dir / "out.zeb", "old");
    // Without a terminal a normal run says only the summary.
    sfx::RunResult normal = run_packer(dir / "in", {"--archive-only", "../out.zeb", "."});
    EXPECT_EQ(normal.exit_code, 0);
    // Taken from the disk, so the size in the summary is checked against the real file.
    std::string size = std::to_string(std::filesystem::file_size(dir / "out.zeb"));
    // Leaves just the percentage and the seconds open. regex_match needs the whole output to fit,
    // so an extra line fails.
    std::string summary = "\\.\\./out\\.zeb: 1 entry, 2 bytes in, archive " + size + " bytes \\([0-9.]+%\\), [0-9.]+ s\n";
    EXPECT_TRUE(std::regex_match(normal.out, std::regex(summary))) << normal.out;
    EXPECT_EQ(normal.err, "");
    sfx::RunResult verbose = run_packer(dir / "in", {"-v", "-m0", "--archive-only", "../out.zeb", "."});
    // Uses the first run's summary again, so the archive must have the same size with -m0.
    EXPECT_TRUE(std::regex_match(verbose.out, std::regex("adding: a\\.txt \\(stored\\)\n" + summary))) << verbose.out;
    // -q silences everything but errors.
    sfx::RunResult quiet = run_packer(dir.path(), {"-q", "--archive-only", "out.zeb", "in"});
    EXPECT_EQ(quiet.exit_code, 0);
    EXPECT_EQ(quiet.out + quiet.err, "");
}

// The help text is the golden cases pack_help and pack_help_short.
TEST(PackMessages, Version)
{
    sfx::TempDir dir;
    sfx::RunResult version = run_packer(dir.path(), {"-V"});
    EXPECT_EQ(version.exit_code, 0);
    EXPECT_TRUE(version.out.starts_with("vadido-pack ")) << version.out;
}

// The pipeline in-process: entries come out in order and the same whatever
// the threads and the memory limit; a failure is passed on.
TEST(PackPipeline, OrderAndContentsDoNotDependOnThreadsOrMemoryLimit)
{
    sfx::TempDir dir;
    std::vector<packer::Source> sources;
    // Every third file is random and the others are repeats, with random sizes from 5000 to 43883
    // bytes. The work per entry differs, so several threads may well finish out of order.
    for (int i = 0; i < 40; i++) {
        std::string path = dir / ("f" + std::to_string(i));
        std::string content = i % 3 == 0 ? random_bytes(5000 + i * 997, i)
                                         : repeated("entry " + std::to_string(i), 20000);
        make_file(path, content);
        packer::Source source;
        source.disk_path = path;
        source.stored_path = "f" + std::to_string(i);
        source.size = content.size();
        sources.push_back(source);
    }
    packer::EntrySettings settings;
    settings.method = 3;
    // Runs the pipeline with a thread count and a memory limit and returns one string per entry.
    // It joins the source's name, the header's name and the data, so an entry handed over with the
    // wrong source shows up as a difference.
    auto run = [&](unsigned threads, uint64_t bytes) {
        std::vector<std::string> out;
        packer::prepare_in_order(sources, settings, {threads, bytes},
                                 [&](const packer::Source& source, packer::PreparedEntry&& entry) {
                                     // Appends without a lock, so the pipeline must make these
                                     // calls one at a time.
                                     out.push_back(source.stored_path + ":" + entry.header.stored_path + ":" +
                                                   std::string(entry.data.begin(), entry.data.end()));
                                 });
        return out;
    };
    // A limit of 1 byte is below the size of any entry, so the pipeline must let an entry through
    // even when it exceeds the limit. This run is the reference for the others.
    std::vector<std::string> alone = run(1, 1);
    // Has to stop the test on failure, as front() on an empty vector is undefined.
    ASSERT_EQ(alone.size(), sources.size());
    EXPECT_TRUE(alone.front().starts_with("f0:f0:"));
    // Eight threads under a limit that no entry fits must neither lock up nor change the order.
    EXPECT_TRUE(run(8, 1) == alone);
    EXPECT_TRUE(run(8, 1 << 30) == alone);

    // `run` holds `sources` by reference, so it sees this change. The entry lies in the middle,
    // with others before and behind it in the works.
    sources[17].disk_path = dir / "vanished";
    // The error has to reach the calling thread: an exception that leaves a thread's own function
    // would end the whole program.
    EXPECT_THROW(run(8, 1 << 30), packer::PackError);
}

} // namespace
