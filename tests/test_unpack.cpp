// vadido-unpack run as a user would: self-extractors made of the built
// module and an archive, bare archives, an MZ image with an archive behind
// it, damaged and hostile archives.  Standard output, standard error, the
// exit code and the files written are checked.
#include "common/format/packed_date.h"
#include "pack/compressor/compress.h"
#include "tests/support/sfx.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

using sfx::bytes_of;
using sfx::make_sfx;
using sfx::RunResult;
using sfx::TempDir;

namespace {

// The build has to define VADIDO_UNPACK_PATH as a string literal. The tests start that program as
// a child process and call none of its functions directly.
const std::string unpack_program = VADIDO_UNPACK_PATH;
// The --info and --json tests expect this as the text 2024-03-09 14:07:22, so a change here needs
// those expectations changed too.
const uint32_t archive_date = pack_date_time(2024, 3, 9, 14, 7, 22);
// Listings show it as 2023-11-05 08:30, without the seconds; the JSON test expects the full
// 08:30:44.
const uint32_t entry_date = pack_date_time(2023, 11, 5, 8, 30, 44);
const char usage_hint[] = "Try 'vadido-unpack --help' for more information.\n";

RunResult unpack(const std::vector<std::string>& arguments, const sfx::RunOptions& options = {})
{
    return sfx::run(unpack_program, arguments, options);
}

// Relative arguments such as the "out" of -C are taken from cwd. The archive is mostly given by
// the path that make_sfx returned, so that path has to hold in any working folder.
RunResult unpack_in(const std::string& cwd, const std::vector<std::string>& arguments)
{
    sfx::RunOptions options;
    options.cwd = cwd;
    return unpack(arguments, options);
}

// The mask can only be read by setting it, so the process has the mask 0 between the two calls. A
// file created by another thread at that moment would get no mask.
mode_t current_umask()
{
    mode_t mask = umask(0);
    umask(mask);
    return mask;
}

// "rw-r--r--" for the permission bits.
std::string permissions(unsigned mode)
{
    // Bit i, counted from the owner's read bit 0400 down to 1, decides about character i, and i %
    // 3 picks its letter. For 0644 the bits 0, 1, 3 and 6 are set, which gives "rw-r--r--". Bits
    // above 0777 are ignored, so the line for a setuid file has to be written out by hand.
    std::string text = "---------";
    for (int i = 0; i < 9; i++)
        if (mode & (0400u >> i))
            text[i] = "rwx"[i % 3];
    return text;
}

// The expected mode follows the umask of the test process, which the program inherits. With a
// umask of 022, 0666 becomes 0644 and the text is "-rw-r--r--". Tests that change the umask have
// to keep it the same for both sides.
std::string file_mode() { return "-" + permissions(0666 & ~current_umask()); }
// Starts from 0777 where files start from 0666, so a umask of 022 gives "drwxr-xr-x".
std::string folder_mode() { return "d" + permissions(0777 & ~current_umask()); }

// The header gets no Unix block here, so the program has to take the mode from the umask and the
// time from entry_date. Tests that want other values append a block.
writer::Header entry(const std::string& path)
{
    return sfx::file_header(path, entry_date);
}

// Both the type and the attributes are changed from those of a file. A folder has no data, so
// callers pass an empty list with it.
writer::Header folder(const std::string& path)
{
    writer::Header header = entry(path);
    header.file_type = 3;
    header.file_attributes = 0x10;
    return header;
}

// A small archive: a folder, two files in it and one beside it.
writer::ArchiveWriter sample_archive(const std::string& comment = "Sample archive\n")
{
    // The order of the calls is the order of the listing: sample_listing() and the messages
    // expected from -t and -x rely on it. The main header has to come first and end() last.
    writer::ArchiveWriter archive;
    archive.main_header(sfx::main_header(comment, archive_date));
    archive.stored_entry(folder("docs"), {});
    archive.stored_entry(entry("docs\\guide.txt"), bytes_of("read me first\n"));
    // The same 3,000 bytes are built again in packed_size_of_zeros(); change both together or the
    // expected total no longer fits.
    std::vector<uint8_t> big(3000, 'z');
    // The method given to the compressor has to be the one written into the header below, here 1,
    // since the reader picks its decoder by the header.
    std::optional<std::vector<uint8_t>> packed = compressor::compress(big, 1);
    archive.entry([] {
        writer::Header h = entry("docs\\zeros.bin");
        h.method = 1;
        return h;
    }(), *packed, big);
    archive.stored_entry(entry("top.txt"), bytes_of("top\n"));
    archive.end();
    return archive;
}

// Compresses the same data as sample_archive() once more to learn its size. The expected total
// then follows the compressor, and no packed size is written into the tests; this needs a
// compressor that gives the same result on each run.
size_t packed_size_of_zeros()
{
    std::vector<uint8_t> big(3000, 'z');
    return compressor::compress(big, 1)->size();
}

// Builds the text that listing sample_archive() has to print. The size is set to the right in a
// column of 11 characters: ten blanks and "0", or seven blanks and "3000". The folder counts as an
// entry, so there are 4; the bytes are 14 + 3000 + 4 = 3018, and the 18 packed bytes beside the
// compressed entry are the stored 14 + 4.
std::string sample_listing()
{
    std::string date = "2023-11-05 08:30";
    char zeros[128];
    // The line takes 54 characters: 10 of mode, 12 for the size with its blanks, 16 of date and 16
    // for the path with its blank and newline. The 128 bytes leave room for it.
    snprintf(zeros, sizeof zeros, "%s       3000 %s docs/zeros.bin\n", file_mode().c_str(), date.c_str());
    return folder_mode() + "          0 " + date + " docs\n" +
           file_mode() + "         14 " + date + " docs/guide.txt\n" + zeros +
           file_mode() + "          4 " + date + " top.txt\n" +
           "4 entries, 3018 bytes, " + std::to_string(18 + packed_size_of_zeros()) +
           " packed bytes\n";
}

// The string is made from a range and not from a C string, so zero bytes inside the archive are
// kept.
void write_bytes(const std::string& path, const std::vector<uint8_t>& bytes)
{
    sfx::write_file(path, std::string(bytes.begin(), bytes.end()));
}

// An MZ image of `image_size` bytes by its page counts, with a false
// signature inside it, followed by the archive.
std::vector<uint8_t> mz_with_archive(size_t image_size, const std::vector<uint8_t>& archive)
{
    // The image needs at least 264 bytes, because 200 bytes of another archive are copied to
    // offset 64 below.
    std::vector<uint8_t> bytes(image_size, 0x90);
    bytes[0] = 'M';
    bytes[1] = 'Z';
    // The page count is rounded up and counts the last page too. For 1,000 bytes it is 1511 / 512
    // = 2 with 488 bytes in the last page, so a reader gets (2 - 1) * 512 + 488 = 1000 back as the
    // image's end.
    unsigned pages = static_cast<unsigned>((image_size + 511) / 512);
    unsigned last_page = static_cast<unsigned>(image_size % 512);
    // Both counts are stored as 16-bit numbers with the low byte first, the bytes in the last page
    // at offset 2 and the pages at offset 4.
    bytes[2] = static_cast<uint8_t>(last_page);
    bytes[3] = static_cast<uint8_t>(last_page >> 8);
    bytes[4] = static_cast<uint8_t>(pages);
    bytes[5] = static_cast<uint8_t>(pages >> 8);
    // A signature inside the image that would pass the checks: the module
    // scans from the image's end, so it is never looked at.
    writer::ArchiveWriter inner = sample_archive("inner\n");
    // Only the first 200 bytes are copied, enough for a beginning that looks real. The two
    // iterators come from two calls of bytes(), so both calls have to refer to the same vector.
    std::copy(inner.bytes().begin(), inner.bytes().begin() + 200, bytes.begin() + 64);
    bytes.insert(bytes.end(), archive.begin(), archive.end());
    return bytes;
}

// ---------------------------------------------------------------------------
// The command line
// ---------------------------------------------------------------------------

TEST(UnpackOptions, UsageErrorsExitTwoWithAHintToHelp)
{
    // The self-extractor is a good one, so exit code 2 can only come from the arguments. The full
    // text of standard error is compared: one line with the reason and then the hint, nothing
    // else.
    TempDir dir;
    std::string exe = make_sfx(dir, "app.run", sample_archive());
    struct Case {
        std::vector<std::string> arguments;
        std::string reason;
    };
    // "--lis" shows that a shortened long option is refused, where getopt_long would accept it. In
    // {"-x", "-C"} the missing value is reported although FILE is missing too, so the order of
    // these two checks matters.
    const std::vector<Case> cases = {
        {{}, "no FILE given"},
        {{"--lis", exe}, "unknown option '--lis'"},
        {{"-L", exe}, "unknown option '-L'"},
        {{"--list=yes", exe}, "option '--list' takes no value"},
        {{"-x", "-C"}, "option '-C' needs a value"},
        {{"-l", "-t", exe}, "only one of --list, --test, --extract, --info and --license may be given"},
        {{"--json", "-t", exe}, "--json goes with --list or --info"},
        {{"-xq", exe}, "--quiet goes with --yes only"},
        {{"-C", "out", exe}, "--target goes with --extract"},
        {{"--update", "-x", "--freshen", exe}, "--keep-existing, --update and --freshen exclude each other"},
        {{"--password", "--password-file", "p", exe}, "--password and --password-file exclude each other"},
    };
    for (const Case& c : cases) {
        RunResult result = unpack(c.arguments);
        EXPECT_EQ(result.exit_code, 2) << c.reason;
        EXPECT_EQ(result.out, "");
        EXPECT_EQ(result.err, "vadido-unpack: " + c.reason + "\n" + usage_hint);
    }
}

TEST(UnpackOptions, ValuesBundlesAndOptionsBetweenOperands)
{
    TempDir dir;
    std::string exe = make_sfx(dir, "app.run", sample_archive());
    // Four ways to write the same request. In "-xyCa" the letters x and y are options without a
    // value, and what follows C in the same word is its value "a".
    const std::vector<std::vector<std::string>> spellings = {
        {"-xy", "-C", "a"}, {"-xyCa"}, {"-x", "-y", "--target", "a"}, {"--extract", "--yes", "--target=a"},
    };
    for (const auto& spelling : spellings) {
        // Each spelling gets its own folder, otherwise a/top.txt from the run before would satisfy
        // the check.
        TempDir work;
        std::vector<std::string> arguments = spelling;
        // Puts the archive behind the first word, so options follow an operand: "-xy", exe, "-C",
        // "a". A spelling of one word has begin() + 1 equal to end(), and the archive is appended.
        arguments.insert(arguments.begin() + 1 > arguments.end() ? arguments.end() : arguments.begin() + 1, exe);
        RunResult result = unpack_in(work.path(), arguments);
        EXPECT_EQ(result.exit_code, 0) << spelling[0] << result.err;
        EXPECT_EQ(sfx::read_file(work / "a/top.txt"), "top\n") << spelling[0];
    }
    // "--" lets an operand start with '-'.
    sfx::write_file(dir / "-odd", sfx::read_file(exe));
    // The file is named relative to its own folder, since its full path would not start with '-'.
    // The word after it is a pattern, so "--" ends the options but not the operands.
    RunResult odd = unpack_in(dir.path(), {"--", "-odd", "top.txt"});
    EXPECT_EQ(odd.exit_code, 0) << odd.err;
    EXPECT_NE(odd.out.find("top.txt"), std::string::npos);
}

// The help text is the golden cases unpack_help and unpack_help_short.
TEST(UnpackOptions, Version)
{
    RunResult version = unpack({"--version"});
    EXPECT_EQ(version.exit_code, 0);
    // rfind with position 0 can only match at the start, so this asks for the prefix and leaves
    // the version number open.
    EXPECT_EQ(version.out.rfind("vadido-unpack ", 0), 0u);
}

// ---------------------------------------------------------------------------
// Listing, patterns, info
// ---------------------------------------------------------------------------

TEST(UnpackList, SelfExtractorBareArchiveAndMzImageListAlike)
{
    TempDir dir;
    // One archive goes into all three containers, so one expected listing serves them all, and a
    // difference can only come from how the archive's start is found.
    writer::ArchiveWriter archive = sample_archive();
    std::string exe = make_sfx(dir, "app.run", archive);
    write_bytes(dir / "bare.zeb", archive.bytes());
    write_bytes(dir / "dos.exe", mz_with_archive(1000, archive.bytes()));
    // No command at all, -l and --list have to give the same output. The bare archive is read with
    // and without --archive-only.
    const std::vector<std::vector<std::string>> runs = {
        {exe}, {"-l", exe}, {"--list", exe}, {dir / "bare.zeb"}, {"--archive-only", dir / "bare.zeb"},
        {dir / "dos.exe"},
    };
    for (const auto& arguments : runs) {
        RunResult result = unpack(arguments);
        EXPECT_EQ(result.exit_code, 0) << arguments.back() << result.err;
        EXPECT_EQ(result.err, "");
        EXPECT_EQ(result.out, sample_listing()) << arguments.back();
    }
    // A self-extractor is not a bare archive: its header is not at offset 0.
    RunResult wrong = unpack({"--archive-only", exe});
    // With --archive-only the start of the file is taken as the archive's header, and the module's
    // own bytes stand there.
    EXPECT_EQ(wrong.exit_code, 1);
    EXPECT_EQ(wrong.out, "");
    EXPECT_EQ(wrong.err, "vadido-unpack: " + exe + ": Bad archive header\n");
}

// A pattern is compared with the whole path, and '*' also matches across '/'. A pattern that
// matches nothing makes the exit code 1 but does not hold back the entries that the other patterns
// selected.
TEST(UnpackList, PatternsSelectWholePathsAndFoldersAndReportWhatMatchedNothing)
{
    TempDir dir;
    std::string exe = make_sfx(dir, "app.run", sample_archive());
    // A folder's path without any wildcard also selects what lies in the folder.
    RunResult folder = unpack({exe, "docs"});
    EXPECT_EQ(folder.exit_code, 0);
    EXPECT_NE(folder.out.find(" docs/guide.txt\n"), std::string::npos);
    EXPECT_NE(folder.out.find(" docs/zeros.bin\n"), std::string::npos);
    EXPECT_EQ(folder.out.find("top.txt"), std::string::npos);

    // "*.txt" takes docs/guide.txt and top.txt. "guide.txt" matches nothing, because the stored
    // path is docs/guide.txt. The total counts only the selected entries: 14 + 4 = 18.
    RunResult star = unpack({exe, "*.txt", "nothing*", "guide.txt"});
    EXPECT_EQ(star.exit_code, 1);
    EXPECT_EQ(star.out, file_mode() + "         14 2023-11-05 08:30 docs/guide.txt\n" +
                            file_mode() + "          4 2023-11-05 08:30 top.txt\n" +
                            "2 entries, 18 bytes, 18 packed bytes\n");
    EXPECT_EQ(star.err, "vadido-unpack: nothing*: no entry matches\n"
                        "vadido-unpack: guide.txt: no entry matches\n");
}

TEST(UnpackInfo, DigestOffsetMarkerBuiltinCommandLineAndSetupCommand)
{
    TempDir dir;
    // A first line that starts with "))" holds the built-in command line, here "-d -y". The lines
    // after it are the comment proper, which is why only Welcome and the second line are expected
    // under "Comment:".
    writer::ArchiveWriter archive = sample_archive("))-d -y\nWelcome\nsecond line\n");
    std::string exe = make_sfx(dir, "app.run", archive);
    // The digest is compared with that of a separate program. Its output starts with 64
    // hexadecimal digits, followed by the file's name, and the assertion stops the test before a
    // failed run's output is cut up.
    RunResult digest = sfx::run("/usr/bin/sha256sum", {exe});
    ASSERT_EQ(digest.exit_code, 0);
    std::string sha = digest.out.substr(0, 64);
    // make_sfx puts the archive at the end of the file, so the difference of the two sizes is the
    // offset where it starts.
    size_t offset = sfx::read_file(exe).size() - archive.bytes().size();

    RunResult result = unpack({"--info", exe});
    EXPECT_EQ(result.exit_code, 0) << result.err;
    // Whether the module carries the marker depends on how it was built. The test looks for the
    // text in the file itself and then wants --info to agree. When it is there, the expected text
    // stops before the version number.
    std::string marker = sfx::read_file(exe).find("VADIDO module, version ") != std::string::npos
                             ? "Module marker: VADIDO module, version "
                             : "Module marker: none\n";
    // These lines have to open the output, in this order and with nothing before them.
    EXPECT_EQ(result.out.rfind("File: " + exe + "\nSHA-256: " + sha + "\nArchive offset: " +
                                   std::to_string(offset) + "\n" + marker, 0), 0u) << result.out;
    EXPECT_NE(result.out.find("Archive name: TEST.ZEB\n"), std::string::npos) << result.out;
    // The needle spans several lines, so their order is checked too. The comment is shown with two
    // blanks before each line and without the line that holds the command line.
    EXPECT_NE(result.out.find("Archive date: 2024-03-09 14:07:22\n"
                              "Built-in command line (not applied): -d -y\n"
                              "Setup command (not run): none\n"
                              "Archive needs: none\n"
                              "License: none\n"
                              "Comment:\n  Welcome\n  second line\n"),
              std::string::npos) << result.out;
    EXPECT_NE(result.out.find("4 entries, 3018 bytes"), std::string::npos);

    // A file that carries nothing of the module shows no marker.
    write_bytes(dir / "dos.exe", mz_with_archive(1000, archive.bytes()));
    // The offset has to be 1000, the image's end, and not 64, where the false signature stands.
    RunResult dos = unpack({"--info", dir / "dos.exe"});
    EXPECT_EQ(dos.exit_code, 0);
    EXPECT_NE(dos.out.find("Archive offset: 1000\nModule marker: none\n"), std::string::npos) << dos.out;
}

// An ELF image of either class and byte order, whose extent its section
// header table (placed past the first 30,000 bytes, where the archive is
// no longer looked for from the file's start) gives, with the archive
// behind it.
struct ElfImage {
    bool wide;           // ELF class 64
    bool big_endian;     // numbers with their highest byte first
    uint16_t machine;    // e_machine
    std::string shown;   // the architecture --info names
};

// Builds just enough of an ELF file for its end to be worked out: the identification, the header
// fields needed and two section headers. There are no program headers, so the sections alone give
// the extent. The end is returned through image_end because it is the offset that --info has to
// name.
std::vector<uint8_t> elf_with_archive(const ElfImage& image, const std::vector<uint8_t>& archive,
                                      size_t* image_end)
{
    // A section header takes 64 bytes in class 64 and 40 in class 32; the bytes not set below stay
    // 0.
    const size_t table_at = 40000, section_size = image.wide ? 64 : 40;
    std::vector<uint8_t> bytes(table_at + 2 * section_size, 0);
    // Byte i of the value, counted from the lowest, goes to position i, or counted from the other
    // end when the image is big-endian. Writing 22 in 2 bytes at offset 18 gives 22, 0 in one
    // order and 0, 22 in the other.
    auto put = [&](size_t at, uint64_t value, unsigned width) {
        for (unsigned i = 0; i < width; i++)
            bytes[at + (image.big_endian ? width - 1 - i : i)] = static_cast<uint8_t>(value >> (8 * i));
    };
    // The four magic bytes, then the class (2 for 64 bits), the byte order (2 for highest byte
    // first) and the version 1.
    const uint8_t ident[] = {0x7F, 'E', 'L', 'F', uint8_t(image.wide ? 2 : 1), uint8_t(image.big_endian ? 2 : 1), 1};
    std::copy(std::begin(ident), std::end(ident), bytes.begin());
    put(16, 2, 2); // an executable
    put(18, image.machine, 2);
    // File offsets and section sizes take 8 bytes in class 64 and 4 in class 32, so the fields
    // behind them move as well. That is the reason for the pairs of offsets below.
    unsigned word = image.wide ? 8 : 4;
    put(image.wide ? 40 : 32, table_at, word);                 // e_shoff
    put(image.wide ? 52 : 40, image.wide ? 64 : 52, 2);        // e_ehsize
    put(image.wide ? 58 : 46, section_size, 2);                // e_shentsize
    // Two section headers: number 0 stays all zero, as the format wants it, and number 1 carries
    // the extent.
    put(image.wide ? 60 : 48, 2, 2);                           // e_shnum
    // Section 1 holds 150 bytes past the table's end.
    size_t section = table_at + section_size;
    put(section + 4, 1, 4);                                    // sh_type: contents
    // In class 64 the section starts at 40100 and has 2 * 64 + 50 = 178 bytes, so it ends at
    // 40278. That is 150 past the table's end at 40128. A reader that stopped at the table's end
    // would be 150 bytes short.
    put(section + (image.wide ? 24 : 16), table_at + 100, word);
    put(section + (image.wide ? 32 : 20), 2 * section_size + 50, word);
    *image_end = table_at + 2 * section_size + 150;
    // The buffer ended with the table until now. It grows to the section's end, and the archive
    // follows there without a gap.
    bytes.resize(*image_end, 0);
    bytes.insert(bytes.end(), archive.begin(), archive.end());
    return bytes;
}

// The archive behind an ELF image of any class and byte order is found where
// the image ends, and --info names the image's architecture; a machine
// without a name of uname -m is shown by its number.
TEST(UnpackInfo, ArchitectureAndArchiveOfAnElfImageOfEitherByteOrder)
{
    TempDir dir;
    writer::ArchiveWriter archive = sample_archive();
    // The seven images cover both classes in both byte orders. The last one has a machine number
    // that is expected back as a number, together with its class and byte order.
    const ElfImage images[] = {
        {true, false, 62, "x86_64"},   {true, false, 183, "aarch64"}, {false, false, 40, "armv7l"},
        {false, false, 3, "i686"},     {true, false, 21, "ppc64le"},  {true, true, 22, "s390x"},
        {false, true, 8, "ELF machine 8, 32-bit big-endian"},
    };
    for (const ElfImage& image : images) {
        size_t image_end = 0;
        write_bytes(dir / "elf.run", elf_with_archive(image, archive.bytes(), &image_end));
        RunResult listed = unpack({dir / "elf.run"});
        // The plain listing is checked first: it needs the image's end as much as --info does.
        EXPECT_EQ(listed.out, sample_listing()) << image.shown << listed.err;
        RunResult info = unpack({"--info", dir / "elf.run"});
        EXPECT_EQ(info.exit_code, 0) << image.shown << info.err;
        EXPECT_NE(info.out.find("Archive offset: " + std::to_string(image_end) +
                                "\nModule marker: none\nModule architecture: " + image.shown +
                                " (from its ELF header)\n"),
                  std::string::npos)
            << info.out;
    }
    // The module built for the tests can have any architecture, so only the field's presence is
    // checked here.
    RunResult json = unpack({"--info", "--json", make_sfx(dir, "app.run", archive)});
    EXPECT_NE(json.out.find("  \"module_architecture\": \""), std::string::npos) << json.out;
    write_bytes(dir / "dos.exe", mz_with_archive(1000, archive.bytes()));
    // An MZ image has no ELF header to name an architecture, so "none" is expected.
    EXPECT_NE(unpack({"--info", dir / "dos.exe"}).out.find("\nModule architecture: none\n"), std::string::npos);
}

// A setup command stored by the packer is shown, quoted where a word holds a
// blank, and marked as not run; it is never run.
TEST(UnpackInfo, SetupCommandShownAndNeverRun)
{
    TempDir dir;
    ASSERT_EQ(mkdir((dir / "app").c_str(), 0755), 0);
    // The script leaves the file "ran" in whatever folder it is run in, which would give a run
    // away. It is handed to /bin/sh as an argument, so it needs no execute permission of its own.
    sfx::write_file(dir / "app/setup.sh", "#!/bin/sh\ntouch ran\n");
    sfx::RunOptions packing;
    packing.cwd = dir.path();
    // The archive comes from the real packer, so vadido-pack has to be built before this test
    // runs. Its paths are relative to dir, the folder set in packing.cwd.
    RunResult packed = sfx::run(std::string(VADIDO_BINARY_DIR) + "/pack/vadido-pack",
                                {"-q", "--run", "/bin/sh", "--run-arg", "./app/setup.sh", "--run-arg", "two words",
                                 "app.run", "app"},
                                packing);
    ASSERT_EQ(packed.exit_code, 0) << packed.err;
    RunResult info = unpack_in(dir.path(), {"--info", "app.run"});
    EXPECT_EQ(info.exit_code, 0) << info.err;
    EXPECT_NE(info.out.find("Setup command (not run): /bin/sh ./app/setup.sh 'two words'\n"), std::string::npos)
        << info.out;
    RunResult json = unpack_in(dir.path(), {"--info", "--json", "app.run"});
    // JSON gives the words as a list, so the word with a blank stands there without the shell
    // quotes of the text form.
    EXPECT_NE(json.out.find("  \"setup_command\": {\"words\": [\"/bin/sh\", \"./app/setup.sh\", \"two words\"], "
                            "\"temporary\": false, \"run\": false},\n"),
              std::string::npos)
        << json.out;
    RunResult extracted = unpack_in(dir.path(), {"-x", "-y", "-q", "-C", "out", "app.run"});
    EXPECT_EQ(extracted.exit_code, 0) << extracted.err;
    EXPECT_TRUE(sfx::exists(dir / "out/app/setup.sh"));
    // The command could have been run from the working folder or from the target, so both places
    // are looked at.
    EXPECT_FALSE(sfx::exists(dir / "ran"));
    EXPECT_FALSE(sfx::exists(dir / "out/ran"));
}

TEST(UnpackInfo, MzImageByItsPageCountsOnly)
{
    // The image's end comes from 16-bit page arithmetic: an archive that
    // starts inside the image as the counts give it is not shown; a last
    // page count of 0 is taken literally.
    TempDir dir;
    writer::ArchiveWriter archive = sample_archive();
    // 1,024 bytes fill exactly two pages, so the builder too writes 0 as the last page's count
    // (1024 % 512). The image then ends at (2 - 1) * 512 + 0 = 512 by its own counts, while its
    // bytes go on to 1024.
    std::vector<uint8_t> bytes = mz_with_archive(1024, archive.bytes());
    bytes[2] = 0; // 2 pages, 0 bytes in the last: the image ends at 512
    write_bytes(dir / "a.exe", bytes);
    RunResult result = unpack({"--info", dir / "a.exe"});
    EXPECT_EQ(result.exit_code, 0);
    // The false signature at 64 lies before 512; the scan from 512 finds the
    // real archive at 1024.
    EXPECT_NE(result.out.find("Archive offset: 1024\n"), std::string::npos) << result.out;
}

TEST(UnpackList, UnixBlocksGiveModeTimeAndLinkTargets)
{
    // 1975-06-01 12:00:00.123456789 UTC; shown under TZ=UTC.
    const int64_t seventy_five = 170856000;
    // Returns a changed copy of the header. The calls below use kind 1 with a folder, 0 with a
    // file and 2 with a link.
    auto with_block = [](writer::Header header, uint8_t kind, uint16_t mode, int64_t seconds,
                         uint32_t nanoseconds) {
        header.extended_headers.push_back(writer::unix_block(kind, mode, seconds, nanoseconds));
        return header;
    };
    TempDir dir;
    writer::ArchiveWriter archive;
    archive.main_header(sfx::main_header("", archive_date));
    archive.stored_entry(with_block(folder("bin"), 1, 0700, seventy_five, 0), {});
    // The setuid bit shows as 's' in place of the owner's 'x'. The nanoseconds appear only in
    // JSON, as the listing stops at the minutes.
    archive.stored_entry(with_block(entry("bin\\setup"), 0, 04755, seventy_five, 123456789),
                         bytes_of("#!/bin/sh\n"));
    // A link's target is the entry's data, so the listing shows 5 as the size of a link to
    // "setup".
    archive.stored_entry(with_block(entry("bin\\run"), 2, 0777, seventy_five, 0), bytes_of("setup"));
    archive.stored_entry(with_block(entry("passwd"), 2, 0777, seventy_five, 0), bytes_of("/etc/passwd"));
    writer::Header broken = with_block(entry("broken"), 2, 0777, seventy_five, 0);
    // The checksum does not fit the data "target", so the target cannot be relied on. The listing
    // shows '?' for it and still ends with exit code 0.
    broken.file_crc = 7;
    archive.stored_entry(broken, bytes_of("target"));
    // The target is garbled with a password. The first listing is run without one and shows '?';
    // the JSON run further down has the password and shows "secret".
    archive.stored_entry(with_block(entry("locked"), 2, 0777, seventy_five, 0), bytes_of("secret"), "pw");
    archive.end();
    std::string exe = make_sfx(dir, "app.run", archive);
    sfx::RunOptions utc;
    // Unix blocks hold seconds since 1970, which the program shows in local time, so the time zone
    // has to be fixed for the expected text.
    utc.environment = {"TZ=UTC"};
    RunResult result = unpack({exe}, utc);
    EXPECT_EQ(result.exit_code, 0) << result.err;
    // The total is 0 + 10 + 5 + 11 + 6 + 6 = 38. It is the same for the packed bytes, since every
    // entry is stored.
    EXPECT_EQ(result.out, "drwx------          0 1975-06-01 12:00 bin\n"
                          "-rwsr-xr-x         10 1975-06-01 12:00 bin/setup\n"
                          "lrwxrwxrwx          5 1975-06-01 12:00 bin/run -> setup\n"
                          "lrwxrwxrwx         11 1975-06-01 12:00 passwd -> /etc/passwd\n"
                          "lrwxrwxrwx          6 1975-06-01 12:00 broken -> ?\n"
                          "lrwxrwxrwx          6 1975-06-01 12:00 locked -> ?\n"
                          "6 entries, 38 bytes, 38 packed bytes\n");
    // The password is "pw"; the newline that ends the file's line does not belong to it.
    sfx::write_file(dir / "pw", "pw\n");
    RunResult json = unpack({"--json", "--password-file", dir / "pw", exe, "bin/setup", "locked"}, utc);
    EXPECT_EQ(json.exit_code, 0) << json.err;
    EXPECT_NE(json.out.find("\"path\": \"bin/setup\", \"kind\": \"file\", \"size\": 10, "), std::string::npos);
    EXPECT_NE(json.out.find("\"mode\": \"4755\", \"mode_from_unix_block\": true, "
                            "\"time\": \"1975-06-01 12:00:00.123456789\", \"time_from_unix_block\": true, "
                            "\"link_target\": null"), std::string::npos) << json.out;
    EXPECT_NE(json.out.find("\"path\": \"locked\", \"kind\": \"link\""), std::string::npos);
    EXPECT_NE(json.out.find("\"link_target\": \"secret\", \"garbled\": true"), std::string::npos) << json.out;

    // Extraction makes the links the module makes and refuses the others
    // with its messages.
    TempDir work;
    RunResult extracted = unpack_in(work.path(), {"-xy", "-C", "out", exe});
    // Two entries count as errors, passwd for its absolute target and broken for its checksum. The
    // garbled entry without a password is only skipped and is not in the count.
    EXPECT_EQ(extracted.exit_code, 1);
    // A path shorter than 12 characters is filled up with blanks before " to ". bin/setup has 9
    // characters and gets 3 more.
    EXPECT_EQ(extracted.out, "Extracting bin          to out/bin, OK   \n"
                             "Extracting bin/setup    to out/bin/setup, OK   \n"
                             "Extracting bin/run      to out/bin/run, OK   \n"
                             "out/passwd   has an unsafe link, Skipped passwd\n"
                             "Extracting broken       to out/broken, Data error!\n"
                             "File is encrypted, Skipped locked\n");
    EXPECT_EQ(extracted.err, "vadido-unpack: passwd: unsafe link\n"
                             "vadido-unpack: broken: data error, not extracted\n"
                             "vadido-unpack: " + exe + ": 2 error(s) in entries\n");
    char target[64] = {};
    // readlink writes no terminating zero. The array starts out zeroed and its last byte is never
    // offered, so the text can be compared as a C string.
    EXPECT_EQ(readlink((work / "out/bin/run").c_str(), target, sizeof target - 1), 5);
    EXPECT_STREQ(target, "setup");
    struct stat status;
    // lstat looks at the link itself, so a link would be found even if the file it points to did
    // not exist.
    EXPECT_NE(lstat((work / "out/passwd").c_str(), &status), 0);
}

// ---------------------------------------------------------------------------
// JSON
// ---------------------------------------------------------------------------

TEST(UnpackJson, OneDocumentWithEscapedTextsAndEveryEntryField)
{
    TempDir dir;
    writer::ArchiveWriter archive;
    archive.main_header(sfx::main_header("))-x /\nSay \"hi\"\t\\ \x01\n", archive_date));
    archive.stored_entry(entry("caf\xc3\xa9\\bad\xff.txt"), bytes_of("x"));
    archive.stored_entry([] {
        writer::Header h = entry("locked.txt");
        // The attributes include the read-only bit, so the mode is expected from 0444 and not from
        // 0666, with the umask taken off in both cases.
        h.file_attributes = 0x21;
        return h;
    }(), bytes_of("secret"), "pw");
    archive.end();
    std::string exe = make_sfx(dir, "app.run", archive);
    RunResult result = unpack({"--json", exe});
    EXPECT_EQ(result.exit_code, 0) << result.err;
    char crc[16];
    snprintf(crc, sizeof crc, "%08x", writer::crc32(writer::as_bytes("x")));
    char locked_mode[8];
    snprintf(locked_mode, sizeof locked_mode, "%04o", 0444 & ~current_umask());
    char plain_mode[8];
    snprintf(plain_mode, sizeof plain_mode, "%04o", 0666 & ~current_umask());
    char locked_crc[16];
    // The checksum shown for the garbled entry is that of its plain text, so it is worked out from
    // "secret" and not from the stored bytes.
    snprintf(locked_crc, sizeof locked_crc, "%08x", writer::crc32(writer::as_bytes("secret")));
    // The whole document is compared as text, so the order of the fields, the spacing and the
    // places of the commas are fixed here. The totals are 1 + 6 = 7 for both sizes. No password is
    // given, and the entry is only marked as garbled.
    EXPECT_EQ(result.out,
              "{\n"
              "  \"file\": \"" + exe + "\",\n"
              "  \"name\": \"TEST.ZEB\",\n"
              "  \"date\": \"2024-03-09 14:07:22\",\n"
              "  \"comment\": \"Say \\\"hi\\\"\\t\\\\ \\u0001\\n\",\n"
              "  \"builtin_command_line\": \"-x /\",\n"
              "  \"setup_command\": null,\n"
              "  \"needs\": [],\n"
              "  \"license\": null,\n"
              "  \"entries\": [\n"
              "    {\"path\": \"caf\xc3\xa9/bad\\ufffd.txt\", \"kind\": \"file\", \"size\": 1, "
              "\"packed_size\": 1, \"method\": 0, \"crc32\": \"" + crc + "\", \"mode\": \"" +
                  plain_mode + "\", \"mode_from_unix_block\": false, \"time\": \"2023-11-05 08:30:44\", "
              "\"time_from_unix_block\": false, \"link_target\": null, \"garbled\": false},\n"
              "    {\"path\": \"locked.txt\", \"kind\": \"file\", \"size\": 6, \"packed_size\": 6, "
              "\"method\": 0, \"crc32\": \"" + locked_crc + "\", \"mode\": \"" + locked_mode +
                  "\", \"mode_from_unix_block\": false, \"time\": \"2023-11-05 08:30:44\", "
              "\"time_from_unix_block\": false, \"link_target\": null, \"garbled\": true}\n"
              "  ],\n"
              "  \"totals\": {\"entries\": 2, \"bytes\": 7, \"packed_bytes\": 7}\n"
              "}\n");
    // These values depend on the built module, so only the names of the fields are checked.
    RunResult info = unpack({"--info", "--json", exe});
    EXPECT_EQ(info.exit_code, 0);
    EXPECT_NE(info.out.find("  \"sha256\": \""), std::string::npos);
    EXPECT_NE(info.out.find("  \"archive_offset\": "), std::string::npos);
    EXPECT_NE(info.out.find("  \"module_marker\": {\"found\": "), std::string::npos);
}

// ---------------------------------------------------------------------------
// Test and extract
// ---------------------------------------------------------------------------

TEST(UnpackTest, EntriesDecodedAndCheckedWithTheModulesMessages)
{
    TempDir dir;
    std::string exe = make_sfx(dir, "app.run", sample_archive());
    RunResult result = unpack({"-t", exe});
    EXPECT_EQ(result.exit_code, 0) << result.err;
    EXPECT_EQ(result.err, "");
    // With -t the path and its result stand on two lines. Folders are reported like files.
    EXPECT_EQ(result.out, "Testing docs\nOK   \nTesting docs/guide.txt\nOK   \n"
                          "Testing docs/zeros.bin\nOK   \nTesting top.txt\nOK   \n");

    // A wrong CRC is an error in an entry: the run goes on, exit 1.
    writer::ArchiveWriter bad;
    bad.main_header(sfx::main_header("", archive_date));
    writer::Header wrong = entry("wrong.txt");
    // Any number other than the CRC-32 of "data" would do. The entry after it shows that the run
    // goes on.
    wrong.file_crc = 1;
    bad.stored_entry(wrong, bytes_of("data"));
    bad.stored_entry(entry("fine.txt"), bytes_of("fine"));
    bad.end();
    std::string bad_exe = make_sfx(dir, "bad.run", bad);
    RunResult failed = unpack({"--test", bad_exe});
    EXPECT_EQ(failed.exit_code, 1);
    EXPECT_EQ(failed.out, "Testing wrong.txt\nData error!\nTesting fine.txt\nOK   \n");
    // An error in an entry gives one line with its path, and a last line gives the archive and the
    // count.
    EXPECT_EQ(failed.err, "vadido-unpack: wrong.txt: data error\n"
                          "vadido-unpack: " + bad_exe + ": 1 error(s) in entries\n");
}

TEST(UnpackTest, GarbledEntriesWithThePasswordFile)
{
    TempDir dir;
    writer::ArchiveWriter archive;
    archive.main_header(sfx::main_header("", archive_date));
    archive.stored_entry(entry("locked.txt"), bytes_of("secret text"), "sesame");
    archive.end();
    std::string exe = make_sfx(dir, "app.run", archive);
    sfx::write_file(dir / "pw", "sesame\n");
    sfx::write_file(dir / "wrong", "open\n");
    // An entry that cannot be tested for want of a password is skipped and is not an error, so the
    // exit code stays 0.
    RunResult without = unpack({"-t", exe});
    EXPECT_EQ(without.exit_code, 0);
    EXPECT_EQ(without.out, "File is encrypted, Skipped locked.txt\n");
    RunResult with = unpack({"-t", "--password-file", dir / "pw", exe});
    EXPECT_EQ(with.exit_code, 0) << with.err;
    EXPECT_EQ(with.out, "Testing locked.txt\nOK   \n");
    // '/' binds tighter than '+', so dir / "wrong" is made first and then joined to the option. A
    // wrong password has no message of its own: it is reported as a data error with exit code 1.
    RunResult wrong = unpack({"-t", "--password-file=" + dir / "wrong", exe});
    EXPECT_EQ(wrong.exit_code, 1);
    EXPECT_EQ(wrong.out, "Testing locked.txt\nData error!\n");
    RunResult missing = unpack({"-t", "--password-file", dir / "none", exe});
    EXPECT_EQ(missing.exit_code, 1);
    EXPECT_EQ(missing.err, "vadido-unpack: " + dir / "none" + ": No such file or directory\n");
}

TEST(UnpackExtract, IntoANewTargetWithItsParentsAndTheOverwriteRules)
{
    TempDir dir;
    std::string exe = make_sfx(dir, "app.run", sample_archive());
    TempDir work;
    // None of the three folders of the target exists yet. Nothing can be overwritten in the new
    // folder, so the run needs no --yes.
    RunResult result = unpack_in(work.path(), {"-x", "-C", "deep/new/root", exe});
    EXPECT_EQ(result.exit_code, 0) << result.err;
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.out, "Extracting docs         to deep/new/root/docs, OK   \n"
                          "Extracting docs/guide.txt to deep/new/root/docs/guide.txt, OK   \n"
                          "Extracting docs/zeros.bin to deep/new/root/docs/zeros.bin, OK   \n"
                          "Extracting top.txt      to deep/new/root/top.txt, OK   \n");
    EXPECT_EQ(sfx::read_file(work / "deep/new/root/docs/guide.txt"), "read me first\n");
    EXPECT_EQ(sfx::read_file(work / "deep/new/root/docs/zeros.bin"), std::string(3000, 'z'));

    sfx::write_file(work / "deep/new/root/top.txt", "mine\n");
    // A file kept on purpose is reported as skipped, yet the exit code stays 0. The file's own
    // text "mine" shows that it was not written.
    RunResult keep = unpack_in(work.path(), {"-x", "--keep-existing", "-C", "deep/new/root", exe, "top.txt"});
    EXPECT_EQ(keep.exit_code, 0);
    EXPECT_EQ(keep.out, "deep/new/root/top.txt exists, Skipped top.txt\n");
    EXPECT_EQ(sfx::read_file(work / "deep/new/root/top.txt"), "mine\n");
    // --yes replaces the same file that --keep-existing left alone just before, so these two runs
    // have to stay in this order.
    RunResult yes = unpack_in(work.path(), {"-xy", "-C", "deep/new/root", exe, "top.txt"});
    EXPECT_EQ(yes.exit_code, 0);
    EXPECT_EQ(sfx::read_file(work / "deep/new/root/top.txt"), "top\n");
    // Without -C the entry goes to the working folder itself, so the file to look at is work /
    // "top.txt".
    RunResult quiet = unpack_in(work.path(), {"-xyq", exe, "top.txt"});
    EXPECT_EQ(quiet.exit_code, 0);
    EXPECT_EQ(quiet.out, "");
    EXPECT_EQ(sfx::read_file(work / "top.txt"), "top\n");

    // A target that cannot be made is reported with the system's reason.
    sfx::write_file(work / "plain", "x");
    RunResult blocked = unpack_in(work.path(), {"-x", "-C", "plain/sub", exe});
    EXPECT_EQ(blocked.exit_code, 1);
    EXPECT_EQ(blocked.err, "vadido-unpack: plain: Not a directory\n");
}

TEST(UnpackExtract, HostilePathsAreRefusedAndNothingIsWrittenOutsideTheTarget)
{
    TempDir dir;
    writer::ArchiveWriter archive;
    archive.main_header(sfx::main_header("", archive_date));
    // Four ways out of the target: up at once, down and then up twice, from the root, and with a
    // drive letter. The stored backslashes are read as '/', which is why the messages show
    // "../up.txt".
    for (const char* path : {"..\\up.txt", "sub\\..\\..\\up2.txt", "\\root.txt", "C:x.txt"})
        archive.stored_entry(entry(path), bytes_of("evil"));
    archive.stored_entry(entry("ok.txt"), bytes_of("ok"));
    archive.end();
    std::string exe = make_sfx(dir, "app.run", archive);
    TempDir work;
    RunResult result = unpack_in(work.path(), {"-xy", "-C", "t", exe});
    EXPECT_EQ(result.exit_code, 1);
    EXPECT_EQ(result.out, "../up.txt    has an unsafe path, Skipped ../up.txt\n"
                          "sub/../../up2.txt has an unsafe path, Skipped sub/../../up2.txt\n"
                          "/root.txt    has an unsafe path, Skipped /root.txt\n"
                          "C:x.txt      has an unsafe path, Skipped C:x.txt\n"
                          "Extracting ok.txt       to t/ok.txt, OK   \n");
    // Each refused entry counts as an error, but the run goes on and writes ok.txt.
    EXPECT_EQ(result.err, "vadido-unpack: ../up.txt: unsafe path\n"
                          "vadido-unpack: sub/../../up2.txt: unsafe path\n"
                          "vadido-unpack: /root.txt: unsafe path\n"
                          "vadido-unpack: C:x.txt: unsafe path\n"
                          "vadido-unpack: " + exe + ": 4 error(s) in entries\n");
    // From the target "t" both "../up.txt" and "sub/../../up2.txt" would end up in the working
    // folder, so that is where a leak would show.
    EXPECT_FALSE(sfx::exists(work / "up.txt"));
    EXPECT_FALSE(sfx::exists(work / "up2.txt"));
    // The test needs a machine that has no /root.txt of its own.
    EXPECT_FALSE(sfx::exists("/root.txt"));
    EXPECT_EQ(sfx::read_file(work / "t/ok.txt"), "ok");
}

TEST(UnpackExtract, LinksClimbNoFurtherThanTheRealFoldersAboveThem)
{
    // "." and empty components of a stored path are no folders: a link
    // below them may climb no higher for them.  "a\\b" reads as "a//b".
    auto link = [](const std::string& path) {
        writer::Header header = entry(path);
        header.extended_headers.push_back(writer::unix_block(2, 0777, 1700000000, 0));
        return header;
    };
    // Twenty "." components stand before the link and twenty ".." in its target. A check that
    // counted each component as a folder would let this link climb as far as it asks.
    std::string dots, climbs;
    for (int i = 0; i < 20; i++) {
        dots += ".\\";
        climbs += "../";
    }
    TempDir dir;
    writer::ArchiveWriter archive;
    archive.main_header(sfx::main_header("", archive_date));
    archive.stored_entry(link(dots + "passwd_link"), bytes_of(climbs + "etc/passwd"));
    // The path is a\\b with two backslashes, which has only the folder "a" above the link. The
    // target climbs two levels and would leave "t", so it is refused.
    archive.stored_entry(link("a\\\\b"), bytes_of("../../OUTSIDE"));
    archive.stored_entry(link("a\\.\\c"), bytes_of("../../OUTSIDE"));
    // The counterpart that has to pass: one level up from t/a is "t" itself, so "../x" stays
    // inside the target.
    archive.stored_entry(link("a\\.\\inside"), bytes_of("../x"));
    archive.end();
    std::string exe = make_sfx(dir, "app.run", archive);
    TempDir work;
    RunResult result = unpack_in(work.path(), {"-xy", "-C", "t", exe});
    std::string dotted = "t/";
    for (int i = 0; i < 20; i++)
        dotted += "./";
    // The first name in the message has the target before it and the second has not, so substr(2)
    // takes "t/" off.
    EXPECT_EQ(result.out, dotted + "passwd_link has an unsafe link, Skipped " + dotted.substr(2) + "passwd_link\n"
                          "t/a//b       has an unsafe link, Skipped a//b\n"
                          "t/a/./c      has an unsafe link, Skipped a/./c\n"
                          "Extracting a/./inside   to t/a/./inside, OK   \n");
    EXPECT_EQ(result.exit_code, 1);
    struct stat status;
    // The paths are given in their short form, as "a//b" and "a/./c" lead to the same places.
    for (const char* refused : {"t/passwd_link", "t/a/b", "t/a/c"})
        EXPECT_NE(lstat((work / refused).c_str(), &status), 0) << refused;
    char target[64] = {};
    // 4 is the length of "../x"; the link has to hold the stored target unchanged.
    EXPECT_EQ(readlink((work / "t/a/inside").c_str(), target, sizeof target - 1), 4);
    EXPECT_STREQ(target, "../x");
}

// vadido-unpack gives the folders it made their mode and time at the end,
// as the module does (never the bit that lets everybody write), also when
// the archive ends inside an entry.
TEST(UnpackExtract, FoldersItMadeGetTheirModeAndTimeAtTheEnd)
{
    auto with_block = [](writer::Header header, uint16_t mode, int64_t seconds) {
        header.extended_headers.push_back(writer::unix_block(1, mode, seconds, 0));
        return header;
    };
    for (bool cut : {false, true}) {
        // With a umask of 0 the missing write bit in the expected 0775 has to come from the
        // program and cannot come from the environment.
        mode_t saved = umask(0);
        TempDir dir;
        writer::ArchiveWriter archive;
        archive.main_header(sfx::main_header("", archive_date));
        archive.stored_entry(with_block(folder("shared"), 0777, 1500000000), {});
        // Mode 0555 does not let an ordinary user create the file inside, and a new file changes
        // its folder's time. Both have to be set after the file is written, or this entry fails.
        archive.stored_entry(with_block(folder("d555"), 0555, 1577880000), {});
        std::vector<uint8_t> data(5000, 'x');
        archive.stored_entry(entry("d555\\file.txt"), data);
        archive.end();
        std::vector<uint8_t> bytes = archive.bytes();
        // The last 2,000 bytes are the archive's end and part of the 5,000 bytes of file.txt, so
        // the cut falls inside that entry's data.
        if (cut)
            bytes.resize(bytes.size() - 2000);
        std::string exe = make_sfx(dir, "app.run", bytes);
        TempDir work;
        RunResult result = unpack_in(work.path(), {"-xy", "-C", "t", exe});
        // The umask is put back before the first assertion, because a failed ASSERT leaves the
        // test at once and later tests would run with a umask of 0.
        umask(saved);
        EXPECT_EQ(result.exit_code, cut ? 1 : 0) << result.err;
        EXPECT_EQ(sfx::exists(work / "t/d555/file.txt"), !cut);
        struct stat status;
        ASSERT_EQ(stat((work / "t/shared").c_str(), &status), 0);
        // The stored 0777 loses the write bit for others and nothing else. The cut archive has to
        // give the same modes and times as the whole one.
        EXPECT_EQ(status.st_mode & 07777, 0775u) << cut;
        EXPECT_EQ(status.st_mtime, 1500000000) << cut;
        ASSERT_EQ(stat((work / "t/d555").c_str(), &status), 0);
        EXPECT_EQ(status.st_mode & 07777, 0555u) << cut;
        EXPECT_EQ(status.st_mtime, 1577880000) << cut;
        // The owner gets the write permission back so that the temporary folder can be removed
        // with the file in it.
        chmod((work / "t/d555").c_str(), 0755);
    }
}

TEST(UnpackExtract, BuiltinCommandLineAndDisplayProgramAreNeverUsed)
{
    // The built-in command line would run the display program and extract
    // into the root; the display program would leave a mark when run.
    TempDir dir;
    TempDir work;
    // The script names this file by its full path, so it would be found whatever folder the script
    // ran in.
    std::string mark = work / "display-ran";
    writer::ArchiveWriter archive;
    archive.main_header(sfx::main_header("))-dy /\nHostile\n", archive_date));
    writer::Header display = entry("ZEB$DISP.EXE");
    // The stored mode 0755 asks for an executable file; the check at the end of the test expects
    // every execute bit to be gone.
    display.extended_headers.push_back(writer::unix_block(0, 0755, 1700000000, 0));
    archive.stored_entry(display, bytes_of("#!/bin/sh\ntouch " + mark + "\n"));
    archive.stored_entry(entry("payload.txt"), bytes_of("payload"));
    archive.end();
    std::string exe = make_sfx(dir, "app.run", archive);

    RunResult info = unpack_in(work.path(), {"--info", exe});
    EXPECT_NE(info.out.find("Built-in command line (not applied): -dy /\n"), std::string::npos);
    EXPECT_EQ(unpack_in(work.path(), {"-t", exe}).exit_code, 0);
    RunResult result = unpack_in(work.path(), {"-x", exe});
    EXPECT_EQ(result.exit_code, 0) << result.err;
    // Without -C the line has no padding and no " to ...", only the path and the result. The
    // display program is extracted like any other entry.
    EXPECT_EQ(result.out, "Extracting ZEB$DISP.EXE, OK   \nExtracting payload.txt, OK   \n");
    EXPECT_EQ(sfx::read_file(work / "payload.txt"), "payload");
    EXPECT_FALSE(sfx::exists("/payload.txt"));
    EXPECT_FALSE(sfx::exists(mark));
    RunResult into_target = unpack_in(work.path(), {"-x", "-C", "t", exe});
    EXPECT_EQ(into_target.exit_code, 0) << into_target.err;
    EXPECT_FALSE(sfx::exists(mark));
    // Both extractions are checked, the one into the working folder and the one into the target
    // "t".
    for (const std::string& written : {work / "ZEB$DISP.EXE", work / "t/ZEB$DISP.EXE"}) {
        struct stat status;
        ASSERT_EQ(stat(written.c_str(), &status), 0);
        EXPECT_EQ(status.st_mode & 0111, 0u) << written;
    }
}

// ---------------------------------------------------------------------------
// Damaged archives
// ---------------------------------------------------------------------------

TEST(UnpackDamage, FailuresGoToStandardErrorAndLeaveNoPartialFile)
{
    TempDir dir;
    writer::ArchiveWriter archive = sample_archive();
    std::vector<uint8_t> bytes = archive.bytes();
    struct Case {
        std::string name;
        std::vector<uint8_t> file;
        std::string message;
    };
    // Cutting 200 bytes takes the archive's end away. The reader has to notice this also when it
    // only lists, so all three commands are expected to fail.
    std::vector<uint8_t> truncated(bytes.begin(), bytes.end() - 200);
    std::vector<uint8_t> header_damaged = bytes;
    // Counted from the file's end, this skips 4 bytes of the archive's end and the 4 bytes of
    // "top\n", then goes 10 back into the header. One changed bit is enough for the header's check
    // to fail.
    header_damaged[archive.bytes().size() - 4 - 4 - 10] ^= 0x01; // inside top.txt's header
    const std::vector<Case> cases = {
        {"truncated", truncated, "Can't read file!  Damaged file?"},
        {"header", header_damaged, "Header data error"},
        {"empty", {}, "Can't read file!  Damaged file?"},
        {"text", bytes_of("no archive here"), "Can't read file!  Damaged file?"},
    };
    for (const Case& c : cases) {
        write_bytes(dir / c.name, c.file);
        for (const char* command : {"-l", "-t", "-x"}) {
            TempDir work;
            // Only --extract takes a target, so for -l and -t this result is thrown away and the
            // command is run again without the options.
            RunResult result = unpack_in(work.path(), {command, "-y", "-C", "out", dir / c.name});
            if (std::string(command) != "-x")
                result = unpack_in(work.path(), {command, dir / c.name});
            EXPECT_EQ(result.exit_code, 1) << c.name << command;
            EXPECT_EQ(result.err, "vadido-unpack: " + dir / c.name + ": " + c.message + "\n")
                << c.name << command;
        }
    }
    // An archive cut inside an entry's data: the entries before it stay,
    // nothing of the cut one does.
    writer::ArchiveWriter cut;
    cut.main_header(sfx::main_header("", archive_date));
    cut.stored_entry(entry("first.txt"), bytes_of("first\n"));
    // The entry has 20,000 bytes of data and end() is not called, so taking off 5,000 leaves its
    // header whole and 15,000 bytes of its data.
    cut.stored_entry(entry("big.bin"), std::vector<uint8_t>(20000, 'b'));
    std::vector<uint8_t> cut_bytes(cut.bytes().begin(), cut.bytes().end() - 5000);
    write_bytes(dir / "cut", cut_bytes);
    TempDir work;
    RunResult result = unpack_in(work.path(), {"-xy", dir / "cut"});
    EXPECT_EQ(result.exit_code, 1);
    // The line for big.bin breaks off after the comma: the run ends there and the failure goes to
    // standard error.
    EXPECT_EQ(result.out, "Extracting first.txt, OK   \nExtracting big.bin, ");
    EXPECT_EQ(result.err, "vadido-unpack: " + dir / "cut" + ": Can't read file!  Damaged file?\n");
    EXPECT_EQ(sfx::read_file(work / "first.txt"), "first\n");
    EXPECT_FALSE(sfx::exists(work / "big.bin"));
    // The listing shows what was read, without a total line; --json and
    // --info show no document for an archive not read whole.
    RunResult listed = unpack({dir / "cut"});
    EXPECT_EQ(listed.exit_code, 1);
    // big.bin is listed with its full 20,000 bytes because the size comes from its header, which
    // is still whole. Only the attempt to go past its data fails.
    EXPECT_EQ(listed.out, file_mode() + "          6 2023-11-05 08:30 first.txt\n" + file_mode() +
                              "      20000 2023-11-05 08:30 big.bin\n");
    for (const char* command : {"--json", "--info"}) {
        RunResult shown = unpack({command, dir / "cut"});
        EXPECT_EQ(shown.exit_code, 1);
        EXPECT_EQ(shown.out, "") << command;
    }
}

// ---------------------------------------------------------------------------
// Damaged data and failures to write
// ---------------------------------------------------------------------------

// "Extracting PATH to TARGET, " as the module pads it.
std::string extracting(const std::string& path, const std::string& target)
{
    // The path is filled up to 12 characters and never shortened: "docs" gets 8 blanks. snprintf
    // would cut a line longer than 255 characters, which the short paths of these tests do not
    // reach.
    char line[256];
    snprintf(line, sizeof line, "Extracting %-12s to %s, ", path.c_str(), target.c_str());
    return line;
}

// What stands at a path: its content, mode, exact time, inode and links.
struct FileState {
    std::string content;
    mode_t mode = 0;
    timespec time = {};
    ino_t inode = 0;
    nlink_t links = 0;
};

// Meant for paths that exist. EXPECT is used because an ASSERT cannot leave a function that
// returns a value, so after a failed lstat the remaining fields mean nothing.
FileState state_of(const std::string& path)
{
    FileState state;
    struct stat status;
    EXPECT_EQ(lstat(path.c_str(), &status), 0) << path;
    state.content = sfx::read_file(path);
    state.mode = status.st_mode;
    state.time = status.st_mtim;
    state.inode = status.st_ino;
    state.links = status.st_nlink;
    return state;
}

// Each field has its own check, so a failure tells which one changed. The time is compared to the
// nanosecond.
void expect_same(const FileState& now, const FileState& before, const std::string& what)
{
    EXPECT_EQ(now.content, before.content) << what;
    EXPECT_EQ(now.mode, before.mode) << what;
    EXPECT_EQ(now.time.tv_sec, before.time.tv_sec) << what;
    EXPECT_EQ(now.time.tv_nsec, before.time.tv_nsec) << what;
    EXPECT_EQ(now.inode, before.inode) << what;
    EXPECT_EQ(now.links, before.links) << what;
}

// Names in a folder that the module's new files beside old ones would have.
std::vector<std::string> temporary_names_in(const std::string& folder)
{
    // Looks in the one folder only, not in those below it. An empty result after a run means that
    // no unfinished file was left behind.
    std::vector<std::string> found;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        if (entry.path().filename().string().starts_with(".vadido-"))
            found.push_back(entry.path().string());
    return found;
}

// An existing file of the user's, with its own mode and exact time.
void write_users_file(const std::string& path, const std::string& content)
{
    // The order matters: writing the content changes the time, so the time is set last. The part
    // below a second is not zero, so a time put back in whole seconds would be noticed.
    sfx::write_file(path, content);
    chmod(path.c_str(), 0640);
    timespec times[2] = {{1600000000, 123456789}, {1600000000, 123456789}};
    utimensat(AT_FDCWD, path.c_str(), times, 0);
}

// Two self-extractors of the same entries: a compressed one, a stored one,
// a garbled one and a small one; in the damaged copy the compressed entry's
// CRC-32 is wrong and a byte of the stored entry's data is flipped.
struct DamagedPair {
    std::string intact, damaged;
    std::string packed_data, stored_data;
};

// Both archives are built by the same steps, so they differ only in the two damaged entries. The
// password file "pw" is also left in dir, where the tests look for it.
DamagedPair make_damaged_pair(const TempDir& dir)
{
    DamagedPair pair;
    // The numbers jump about, 0, 7919, 5831 and so on, and repeat only after 10,007 lines, so the
    // data is not a plain run of one byte. The largest product, 19999 * 7919, still fits an int.
    for (int i = 0; i < 20000; i++)
        pair.packed_data += "line " + std::to_string(i * 7919 % 10007) + "\n";
    pair.stored_data = "STORED<" + std::string(5000, 's') + ">END\n";
    std::vector<uint8_t> packed_bytes = bytes_of(pair.packed_data);
    std::vector<uint8_t> packed = *compressor::compress(packed_bytes, 2);
    for (bool damaged : {false, true}) {
        writer::ArchiveWriter archive;
        archive.main_header(sfx::main_header("", archive_date));
        writer::Header compressed = entry("packed.bin");
        compressed.method = 2;
        if (damaged)
            compressed.file_crc = writer::crc32(packed_bytes) ^ 1;
        archive.entry(compressed, packed, packed_bytes);
        archive.stored_entry(entry("stored.bin"), bytes_of(pair.stored_data));
        archive.stored_entry(entry("locked.txt"), bytes_of("locked text\n"), "sesame");
        archive.stored_entry(entry("fine.txt"), bytes_of("fine\n"));
        archive.end();
        std::vector<uint8_t> bytes = archive.bytes();
        if (damaged) {
            // The stored entry is not compressed, so its text can be found in the archive's bytes
            // by its opening mark.
            std::string text(bytes.begin(), bytes.end());
            size_t at = text.find("STORED<");
            EXPECT_NE(at, std::string::npos);
            // Position 100 lies in the run of 's', 7 bytes after the mark's start, and the flip
            // turns one into 'S'. The length stays the same and only the checksum tells the
            // difference.
            bytes[at + 100] ^= 0x20;
        }
        (damaged ? pair.damaged : pair.intact) = make_sfx(dir, damaged ? "damaged.run" : "intact.run", bytes);
    }
    sfx::write_file(dir / "pw", "sesame\n");
    return pair;
}

TEST(UnpackDamage, DamagedDataIsNotLeftInPlaceUnlessKept)
{
    TempDir dir;
    DamagedPair pair = make_damaged_pair(dir);
    enum class Existing { none, file, linked };
    struct Case {
        const char* name;
        Existing existing; // what stands at the damaged entries' paths
        bool keep;         // --keep-damaged
    };
    const Case cases[] = {
        {"new files", Existing::none, false},
        {"over files", Existing::file, false},
        {"over files with a second name", Existing::linked, false},
        {"new files, kept", Existing::none, true},
        {"over files, kept", Existing::file, true},
    };
    // The order has to be that of the archive: the states in `before` and the expected sizes below
    // are picked by the same index.
    const std::vector<std::string> damaged_paths = {"packed.bin", "stored.bin"};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir work;
        std::string out = work / "out";
        std::filesystem::create_directory(out);
        std::vector<FileState> before;
        for (const std::string& path : damaged_paths) {
            if (c.existing == Existing::none)
                continue;
            write_users_file(out + "/" + path, "the user's " + path + "\n");
            if (c.existing == Existing::linked) {
                // The second name is a hard link outside the target. It has to lie in the same
                // temporary folder, since a hard link cannot cross file systems.
                EXPECT_EQ(link((out + "/" + path).c_str(), (work / path).c_str()), 0);
            }
            // Taken after the second name is made, so the link count of 2 belongs to the state
            // that has to survive.
            before.push_back(state_of(out + "/" + path));
        }
        // The two good entries, one of them garbled, come after the damaged ones and have to be
        // written in every case.
        std::vector<std::string> arguments = {"-xy", "-C", "out", "--password-file", dir / "pw", pair.damaged};
        if (c.keep)
            arguments.push_back("--keep-damaged");
        RunResult result = unpack_in(work.path(), arguments);
        EXPECT_EQ(result.exit_code, 1);
        // Standard output is the same whether the damaged files are kept or not; only the text on
        // standard error differs.
        EXPECT_EQ(result.out, extracting("packed.bin", "out/packed.bin") + "Data error!\n" +
                                  extracting("stored.bin", "out/stored.bin") + "Data error!\n" +
                                  extracting("locked.txt", "out/locked.txt") + "OK   \n" +
                                  extracting("fine.txt", "out/fine.txt") + "OK   \n");
        std::string reason = c.keep ? "data error" : "data error, not extracted";
        EXPECT_EQ(result.err, "vadido-unpack: packed.bin: " + reason + "\n" +
                                  "vadido-unpack: stored.bin: " + reason + "\n" +
                                  "vadido-unpack: " + pair.damaged + ": 2 error(s) in entries\n");
        for (size_t i = 0; i < damaged_paths.size(); i++) {
            std::string path = out + "/" + damaged_paths[i];
            // The kept files have their full length, but the flipped byte makes the stored one
            // differ from its source, so only the sizes are compared.
            if (c.keep) {
                size_t size = i == 0 ? pair.packed_data.size() : pair.stored_data.size();
                EXPECT_EQ(sfx::read_file(path).size(), size) << path;
            } else if (c.existing == Existing::none) {
                EXPECT_FALSE(sfx::exists(path)) << path;
            } else {
                // `before` is filled for both paths unless nothing stood there, and that case is
                // handled above, so index i is valid here.
                expect_same(state_of(path), before[i], path);
            }
        }
        EXPECT_EQ(sfx::read_file(out + "/locked.txt"), "locked text\n");
        EXPECT_EQ(sfx::read_file(out + "/fine.txt"), "fine\n");
        EXPECT_EQ(temporary_names_in(out), std::vector<std::string>{});

        // The intact copy over the same files (tested first where a file
        // stands, then written): every entry whole.
        RunResult intact = unpack_in(work.path(), {"-xy", "-C", "out", "--password-file", dir / "pw", pair.intact});
        EXPECT_EQ(intact.exit_code, 0) << intact.err;
        EXPECT_EQ(intact.err, "");
        EXPECT_EQ(sfx::read_file(out + "/packed.bin"), pair.packed_data);
        EXPECT_EQ(sfx::read_file(out + "/stored.bin"), pair.stored_data);
        EXPECT_EQ(sfx::read_file(out + "/locked.txt"), "locked text\n");
        if (c.existing == Existing::linked) { // written in place: the second name shows it too
            EXPECT_EQ(sfx::read_file(work / "stored.bin"), pair.stored_data);
        }
    }
    // Testing names the entries and removes nothing.
    RunResult tested = unpack({"-t", pair.damaged});
    // No password is given, so locked.txt is skipped and the count stays at the two damaged
    // entries.
    EXPECT_EQ(tested.exit_code, 1);
    EXPECT_EQ(tested.err, "vadido-unpack: packed.bin: data error\n"
                          "vadido-unpack: stored.bin: data error\n"
                          "vadido-unpack: " + pair.damaged + ": 2 error(s) in entries\n");
    RunResult refused = unpack({"-t", "--keep-damaged", pair.damaged});
    EXPECT_EQ(refused.exit_code, 2);
    // A literal and a char array cannot be added, so the hint is made a std::string first.
    EXPECT_EQ(refused.err, "vadido-unpack: --keep-damaged goes with --extract\n" + std::string(usage_hint));
}

// Runs vadido-unpack as another user than root where the tests run as
// root, since root writes into any folder whatever its permission bits;
// false (with the reason in `why`) when that cannot be done here.
bool run_unprivileged(const std::string& cwd, const std::vector<std::string>& arguments, RunResult* result,
                      std::string* why)
{
    sfx::RunOptions options;
    options.cwd = cwd;
    // Any user other than root is already bound by the permission bits, so the program is run
    // directly.
    if (geteuid() != 0) {
        *result = unpack(arguments, options);
        return true;
    }
    const std::string setpriv = "/usr/bin/setpriv";
    if (access(setpriv.c_str(), X_OK) != 0) {
        *why = "the tests run as root, and without " + setpriv + " no other user can run the tool";
        return false;
    }
    // Both ids are changed and the extra groups dropped, so no right of root's groups remains. The
    // "--" ends setpriv's own options; without it the words for vadido-unpack could be read as its
    // options.
    std::vector<std::string> command = {"--reuid=65534", "--regid=65534", "--clear-groups", "--", unpack_program};
    command.insert(command.end(), arguments.begin(), arguments.end());
    *result = sfx::run(setpriv, command, options);
    return true;
}

TEST(UnpackExtract, AFailureToWriteIsNamedWithTheSystemsReason)
{
    TempDir dir;
    std::string exe = make_sfx(dir, "app.run", sample_archive());
    TempDir work;
    // The other user has to be able to go into both temporary folders, to read the archive in the
    // one and to reach the target in the other.
    chmod(dir.path().c_str(), 0755);
    chmod(work.path().c_str(), 0755);
    std::string locked = work / "locked";
    std::filesystem::create_directory(locked);
    // 0555 lets a user enter and read the folder but create nothing in it, which is the failure
    // wanted here.
    chmod(locked.c_str(), 0555);
    RunResult result;
    std::string why;
    if (!run_unprivileged(work.path(), {"-x", "-C", "locked", exe}, &result, &why))
        GTEST_SKIP() << why;
    EXPECT_EQ(result.exit_code, 1);
    // Each file in docs tries to make its folder again, so that message comes three times. The
    // folder's own line still ends with "OK", and the failure is told on standard error, where the
    // folder is one of the 4 errors.
    EXPECT_EQ(result.out, "Can't make directory locked/docs\n" + extracting("docs", "locked/docs") + "OK   \n" +
                              "Can't make directory locked/docs\n"
                              "Can't open locked/docs/guide.txt\nSkipped docs/guide.txt\n"
                              "Can't make directory locked/docs\n"
                              "Can't open locked/docs/zeros.bin\nSkipped docs/zeros.bin\n"
                              "Can't open locked/top.txt\nSkipped top.txt\n");
    EXPECT_EQ(result.err, "vadido-unpack: docs: folder not made: Permission denied\n"
                          "vadido-unpack: docs/guide.txt: cannot be written: Permission denied\n"
                          "vadido-unpack: docs/zeros.bin: cannot be written: Permission denied\n"
                          "vadido-unpack: top.txt: cannot be written: Permission denied\n"
                          "vadido-unpack: " + exe + ": 4 error(s) in entries\n");
    EXPECT_EQ(std::filesystem::is_empty(locked), true);
}

TEST(UnpackExtract, AWriteThatFailsHalfWayNamesTheEntryAndLeavesNothing)
{
    TempDir dir;
    std::string exe = make_sfx(dir, "app.run", sample_archive());
    TempDir work;
    sfx::RunOptions options;
    options.cwd = work.path();
    // The limit lies between the sizes of the entries: guide.txt with 14 bytes can be written
    // whole, while zeros.bin stops in the middle.
    options.file_size_limit = 1000; // docs/zeros.bin has 3,000 bytes
    RunResult result = unpack({"-x", exe}, options);
    EXPECT_EQ(result.exit_code, 1);
    // The first line names the entry with the system's reason and the second ends the run. There
    // is no count of errors, unlike after a damaged entry.
    EXPECT_EQ(result.err, "vadido-unpack: docs/zeros.bin: cannot be written: File too large\n"
                          "vadido-unpack: " + exe + ": Can't write file!  Disk full?\n");
    EXPECT_EQ(sfx::read_file(work / "docs/guide.txt"), "read me first\n");
    // The part that was already written has to be removed, under the entry's name and under any
    // temporary name.
    EXPECT_FALSE(sfx::exists(work / "docs/zeros.bin"));
    EXPECT_EQ(temporary_names_in(work / "docs"), std::vector<std::string>{});
}

// A '-' right before a digit and not behind a letter or digit (as in a
// date or "CRC-32").
bool has_negative_number(const std::string& text)
{
    // i + 1 < size() also holds for an empty text, where size() - 1 would wrap around. In
    // "2023-11-05" each '-' follows a digit and does not count; " -2147483648" does, and so does a
    // '-' at the very start. The '-' of "-rw-r--r--" is followed by a letter.
    for (size_t i = 0; i + 1 < text.size(); i++)
        if (text[i] == '-' && isdigit(static_cast<unsigned char>(text[i + 1])) &&
            (i == 0 || !isalnum(static_cast<unsigned char>(text[i - 1]))))
            return true;
    return false;
}

// A file header whose original or compressed size is 2^31 or more (its
// CRC right) ends every command as a bad header: the entries before it are
// shown, tested or extracted, the size never shown, no document printed.
TEST(UnpackDamage, SizesOfTwoGigabytesOrMoreAreABadHeader)
{
    // The two values are the ends of the range that turns negative in a signed 32-bit number:
    // 0x80000000 would be read as -2147483648 and 0xFFFFFFFF as -1.
    struct Size {
        bool original;
        uint32_t value;
    } sizes[] = {{true, 0x80000000u}, {true, 0xFFFFFFFFu}, {false, 0x80000000u}, {false, 0xFFFFFFFFu}};
    struct Command {
        std::vector<std::string> arguments;
        std::string out;
    } commands[] = {
        {{}, file_mode() + "          6 2023-11-05 08:30 first.txt\n"},
        {{"--json"}, ""},
        {{"--info"}, ""},
        {{"--info", "--json"}, ""},
        {{"-t"}, "Testing first.txt\nOK   \n"},
        {{"-x", "-y", "-C", "out"}, "Extracting first.txt    to out/first.txt, OK   \n"},
    };
    for (const Size& size : sizes) {
        TempDir dir;
        writer::ArchiveWriter archive;
        archive.main_header(sfx::main_header("", archive_date));
        archive.stored_entry(entry("first.txt"), bytes_of("first\n"));
        writer::Header big = entry("big.bin");
        // Only one of the two sizes is set per archive, so each has to be refused by itself. The
        // data behind the header is just 4 bytes.
        if (size.original)
            big.original_size = size.value;
        else
            big.compressed_size = size.value;
        archive.entry(big, bytes_of("big\n"));
        // A good entry after the bad one: the run has to end at the bad header, so this one must
        // not turn up in the output or on the disk.
        archive.stored_entry(entry("last.txt"), bytes_of("last\n"));
        archive.end();
        std::string exe = make_sfx(dir, "big.run", archive);
        for (const Command& command : commands) {
            SCOPED_TRACE(std::to_string(size.value) + (size.original ? " original, " : " compressed, ") +
                         (command.arguments.empty() ? "list" : command.arguments[0]));
            std::vector<std::string> arguments = command.arguments;
            arguments.push_back(exe);
            // The working folder is dir, so the "out" of the extract command lies beside the
            // archive, where the checks after the loop look for it.
            RunResult result = unpack_in(dir.path(), arguments);
            EXPECT_EQ(result.exit_code, 1);
            EXPECT_EQ(result.out, command.out);
            EXPECT_EQ(result.err, "vadido-unpack: " + exe + ": Bad archive header\n");
            // The size must not appear as the unsigned number, and the next check covers the
            // negative form of the same bits.
            EXPECT_EQ(result.out.find(std::to_string(size.value)), std::string::npos);
            EXPECT_FALSE(has_negative_number(result.out));
        }
        // These files come from the extract command in the list above; without it this check would
        // fail.
        EXPECT_EQ(sfx::read_file(dir / "out/first.txt"), "first\n");
        EXPECT_FALSE(sfx::exists(dir / "out/big.bin"));
        EXPECT_FALSE(sfx::exists(dir / "out/last.txt"));
    }
}

} // namespace
