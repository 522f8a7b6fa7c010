// --info in the self-extractor: what vadido-unpack --info tells, in its
// layout where the fields are the same (the file, where the archive
// starts, the digest with the trailer's BLAKE2b-512, name, date, built-in
// command line, setup command, needs, license, comment and the entries'
// totals), without the SHA-256, the module marker and the architecture that
// only the inspector reads; nothing is written, asked or run.
#include "tests/test_pack_support.h"

#include <filesystem>
#include <sstream>

using namespace pack_test;

namespace {

std::string unpack_path()
{
    return VADIDO_UNPACK_PATH;
}

const char setup_script[] = "#!/bin/sh\ntouch ran.marker\n";

// The report for the installer pack_installer makes; @FILE@, @OFFSET@ and
// @DIGEST@ stand for what depends on the module under test and the folder.
const char golden_info[] =
    "File: @FILE@\n"
    "Archive offset: @OFFSET@\n"
    "Digest: good, BLAKE2b-512 @DIGEST@\n"
    "Signature: unsigned\n"
    "Archive name: out.sfx\n"
    "Archive date: 2023-11-14 22:13:20\n"
    "Built-in command line (not applied): --yes --no-run\n"
    "Setup command (not run): app/setup.sh 'two words' '' (in a temporary folder)\n"
    "Archive needs: digest license\n"
    "License: present, 7 bytes\n"
    "Comment:\n"
    "  First line\n"
    "  Second ? line\n"
    "3 entries, 35 bytes, 35 packed bytes\n";

std::string pack_installer(const sfx::TempDir& dir)
{
    make_file(dir / "app/setup.sh", setup_script, 1700000000, 0755);
    make_file(dir / "app/readme.txt", "read me\n");
    sfx::write_file(dir / "LICENSE", "Terms.\n");
    std::vector<std::string> environment = {"TZ=UTC0", "SOURCE_DATE_EPOCH=1700000000"};
    sfx::RunResult packed =
        run_packer(dir.path(),
                   {"-q", "-m", "0", "--module", sfx::module_path(), "--run", "./app/setup.sh", "--run-arg",
                    "two words", "--run-arg", "", "--temp", "--license", "LICENSE", "--comment",
                    "First line\nSecond \x1b line", "--command-line", "--yes --no-run", "out.sfx", "app"},
                   environment);
    EXPECT_EQ(packed.exit_code, 0) << packed.err;
    return dir / "out.sfx";
}

std::string replaced(std::string text, const std::string& name, const std::string& value)
{
    for (size_t at = text.find(name); at != std::string::npos; at = text.find(name, at + value.size()))
        text.replace(at, name.size(), value);
    return text;
}

// vadido-unpack's report without the lines the module does not tell.
std::string without_inspector_lines(const std::string& report)
{
    std::istringstream lines(report);
    std::string kept, line;
    while (std::getline(lines, line))
        if (line.rfind("SHA-256: ", 0) != 0 && line.rfind("Module marker: ", 0) != 0 &&
            line.rfind("Module architecture: ", 0) != 0)
            kept += line + "\n";
    return kept;
}

// The digest vadido-unpack found in the trailer (checked with libsodium).
std::string trailer_digest(const std::string& report)
{
    const std::string label = "Digest: good, BLAKE2b-512 ";
    size_t at = report.find(label);
    return at == std::string::npos ? "" : report.substr(at + label.size(), 128);
}

std::vector<std::string> names_below(const std::string& folder)
{
    std::vector<std::string> names;
    for (const auto& item : std::filesystem::recursive_directory_iterator(folder))
        names.push_back(item.path().string());
    std::sort(names.begin(), names.end());
    return names;
}

TEST(Info, GoldenReportLikeVadidoUnpacksWritingNothing)
{
    sfx::TempDir dir;
    std::string exe = pack_installer(dir);
    sfx::RunResult inspected = sfx::run(unpack_path(), {"--info", exe});
    ASSERT_EQ(inspected.exit_code, 0) << inspected.err;
    std::string digest = trailer_digest(inspected.out);
    ASSERT_EQ(digest.size(), 128u) << inspected.out;
    std::string golden = replaced(replaced(replaced(golden_info, "@FILE@", exe), "@OFFSET@",
                                           std::to_string(std::filesystem::file_size(sfx::module_path()))),
                                  "@DIGEST@", digest);
    EXPECT_EQ(without_inspector_lines(inspected.out), golden);

    std::vector<std::string> before = names_below(dir.path());
    sfx::RunOptions options = sfx::answering("y\ny\n");
    options.cwd = dir.path();
    options.environment = {"TZ=UTC0"};
    sfx::RunResult shown = sfx::run(exe, {"--info"}, options);
    EXPECT_EQ(shown.exit_code, 0) << shown.err;
    EXPECT_EQ(shown.out, golden);
    EXPECT_EQ(shown.err, "");
    EXPECT_EQ(names_below(dir.path()), before); // no file, no folder, no setup command's marker

    // Patterns select the entries counted, as vadido-unpack's do.
    sfx::RunResult selected = sfx::run(exe, {"--info", "app/readme.txt"}, options);
    EXPECT_EQ(selected.exit_code, 0) << selected.err;
    std::string totals = "1 entry, 8 bytes, 8 packed bytes\n";
    ASSERT_GE(selected.out.size(), totals.size());
    EXPECT_EQ(selected.out.substr(selected.out.size() - totals.size()), totals);
    sfx::RunResult inspected_selected = sfx::run(unpack_path(), {"--info", exe, "app/readme.txt"});
    EXPECT_EQ(without_inspector_lines(inspected_selected.out), selected.out);
}

// A signed file's signature as vadido-unpack tells it: unchecked while no
// key is trusted, trusted with the signing key given to each.
TEST(Info, ASignatureIsToldAsVadidoUnpackTellsIt)
{
    sfx::TempDir dir;
    make_file(dir / "a.txt", "a\n");
    std::vector<std::string> environment = base_environment();
    environment.push_back("XDG_CONFIG_HOME=" + (dir / "config"));
    ASSERT_EQ(run_packer(dir.path(), {"--new-key", "signer", "--no-password"}, environment).exit_code, 0);
    sfx::RunResult packed = run_packer(dir.path(),
                                       {"-q", "--sign", "signer.key", "--trusted-comment", "made for the report",
                                        "--module", sfx::module_path(), "out.sfx", "a.txt"},
                                       environment);
    ASSERT_EQ(packed.exit_code, 0) << packed.err;
    std::string exe = dir / "out.sfx";
    struct Case {
        std::vector<std::string> module_words, inspector_words;
        const char* lines;
    };
    const Case cases[] = {
        {{"--info"}, {"--info", exe}, ": not checked, key not trusted\nTrusted comment (not checked): made for the report\n"},
        {{"--info", "--verify-key", dir / "signer.pub"},
         {"--info", "-P", dir / "signer.pub", exe},
         ": trusted\nTrusted comment: made for the report\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.module_words.size());
        sfx::RunResult shown = run_sfx(exe, dir.path(), c.module_words, environment);
        EXPECT_EQ(shown.exit_code, 0) << shown.err;
        EXPECT_NE(shown.out.find(c.lines), std::string::npos) << shown.out;
        EXPECT_NE(shown.out.find("\nSigned by key "), std::string::npos) << shown.out;
        sfx::RunOptions options;
        options.environment = environment;
        sfx::RunResult inspected = sfx::run(unpack_path(), c.inspector_words, options);
        EXPECT_EQ(shown.out, without_inspector_lines(inspected.out));
    }
}

// A file without a license, setup command or comment: the "none" lines.
TEST(Info, NoneWhereTheArchiveHasNothing)
{
    sfx::TempDir dir;
    make_file(dir / "a.txt", "a\n");
    sfx::RunResult packed = run_packer(dir.path(), {"-q", "--no-digest", "--module", sfx::module_path(), "out.sfx", "a.txt"});
    ASSERT_EQ(packed.exit_code, 0) << packed.err;
    std::string exe = dir / "out.sfx";
    sfx::RunResult shown = run_sfx(exe, dir.path(), {"--info"});
    EXPECT_EQ(shown.exit_code, 0) << shown.err;
    sfx::RunResult inspected = sfx::run(unpack_path(), {"--info", exe});
    EXPECT_EQ(shown.out, without_inspector_lines(inspected.out));
    for (const char* line : {"\nDigest: none\n", "\nBuilt-in command line (not applied): none\n",
                             "\nSetup command (not run): none\n", "\nArchive needs: none\n", "\nLicense: none\n",
                             "\nComment: none\n1 entry, 2 bytes, "})
        EXPECT_NE(shown.out.find(line), std::string::npos) << line << "\n" << shown.out;
}

// A damaged file is told as such, as vadido-unpack tells it, and the
// report ends with the Damaged-file line on standard error, exit code 1.
TEST(Info, DamagedFileToldAndEndedWithTheLine)
{
    sfx::TempDir dir;
    std::string exe = pack_installer(dir);
    std::string bytes = sfx::read_file(exe);
    size_t at = bytes.rfind("read me\n");
    ASSERT_NE(at, std::string::npos);
    bytes[at] = 'R';
    sfx::write_file(exe, bytes);
    sfx::RunResult shown = run_sfx(exe, dir.path(), {"--info"});
    EXPECT_EQ(shown.exit_code, 1);
    EXPECT_EQ(shown.err, "out.sfx: Damaged file: its digest does not match\n");
    EXPECT_NE(shown.out.find("\nDigest: damaged (Damaged file: its digest does not match), BLAKE2b-512 "),
              std::string::npos)
        << shown.out;
    sfx::RunResult inspected = sfx::run(unpack_path(), {"--info", exe});
    EXPECT_EQ(inspected.exit_code, 1);
    EXPECT_EQ(shown.out, without_inspector_lines(inspected.out));
    EXPECT_FALSE(sfx::exists(dir / "ran.marker"));
}

} // namespace
