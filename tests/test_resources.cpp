// Resources: entries whose sizes claim gigabytes, comments of the largest
// size and archives of tens of megabytes cost the module no memory beyond
// its fixed buffers.  Every case makes a self-extractor (sfx::make_sfx,
// large entry data appended to it in chunks), runs it and compares the
// module's peak resident memory with that of small archives.
//
// The kernel counts in a child's peak the copy of its parent that it was
// between fork and exec, and this process grows with the archives it
// builds; so the module runs as the child of a fresh start of this program
// (the launcher, which holds little and always the same), which reports
// the peak.  The peaks are upper bounds of the module's own by that small
// share.  Under AddressSanitizer the module's memory is the sanitizer's,
// so the runs are checked but not their memory.
#include "common/format/archive_format.h"
#include "pack/writer/block_writer.h"
#include "tests/support/memory_measured.h"
#include "tests/support/sfx.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sys/personality.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using sfx::memory_measured;

const uint32_t archive_date = pack_date_time(2024, 5, 17, 9, 41, 12);

// Every run stays below the peak of an archive without entries plus this.
constexpr long fixed_bound_kib = 2048;
// Every run stays within this of the peak of a small archive that uses the
// same code (the stored copy and the expansion, with all their buffers).
constexpr long growth_bound_kib = 256;

constexpr uint32_t expanding_size = 0x7FFFFFFF;   // the largest original_size
constexpr uint32_t claimed_stored_size = 0x7FFFFFF0;
constexpr long long write_limit = 4 << 20;        // RLIMIT_FSIZE for x runs
constexpr size_t large_size = 50u << 20;          // the large archives' entry
constexpr size_t chunk_size = 1u << 20;           // appended at a time

// ---------------------------------------------------------------------------
// The launcher
// ---------------------------------------------------------------------------

// Set in the launcher's environment: the file its report goes to.
const char report_variable[] = "VADIDO_PEAK_REPORT";

// This program's arguments, read from /proc (the launcher acts before main).
std::vector<std::string> own_arguments()
{
    std::ifstream in("/proc/self/cmdline", std::ios::binary);
    std::vector<std::string> arguments;
    for (std::string argument; std::getline(in, argument, '\0');)
        arguments.push_back(argument);
    return arguments;
}

// Runs arguments[1] with arguments[1..] as its child, writes the child's
// peak in KiB to `report` and ends as the child ended.  The launcher and its
// child run without address randomization: the same layout, and so the
// same pages, every time.
[[noreturn]] void launch(const char* report)
{
    std::vector<std::string> arguments = own_arguments();
    std::vector<char*> argv;
    for (std::string& argument : arguments)
        argv.push_back(argument.data());
    argv.push_back(nullptr);
    const int current = personality(0xFFFFFFFF);
    if ((current & ADDR_NO_RANDOMIZE) == 0 && personality(current | ADDR_NO_RANDOMIZE) != -1) {
        execv("/proc/self/exe", argv.data()); // once more, laid out the same way
        _exit(127);
    }
    unsetenv(report_variable);
    pid_t child = argv.size() > 2 ? fork() : -1;
    if (child == 0) {
        prctl(PR_SET_PDEATHSIG, SIGKILL); // a launcher killed on timeout takes it along
        execv(argv[1], argv.data() + 1);
        _exit(127);
    }
    int status = 0;
    struct rusage usage = {};
    while (child > 0 && wait4(child, &status, 0, &usage) < 0 && errno == EINTR) {
    }
    FILE* out = fopen(report, "w");
    if (out != nullptr) {
        fprintf(out, "%ld\n", usage.ru_maxrss);
        fclose(out);
    }
    if (child > 0 && WIFSIGNALED(status)) {
        signal(WTERMSIG(status), SIG_DFL);
        raise(WTERMSIG(status));
    }
    _exit(child > 0 && WIFEXITED(status) ? WEXITSTATUS(status) : 127);
}

// Started as the launcher, this program is the launcher only.
const bool launcher_done = [] {
    if (const char* report = getenv(report_variable))
        launch(report);
    return false;
}();

// A run and the module's peak resident memory in it.
struct Measured : sfx::RunResult {
    long peak_kib = 0;
};

// An entry's data, appended to the self-extractor in chunks so that this
// process never holds it whole.
struct Appended {
    std::vector<uint8_t> unit; // repeated `count` times
    size_t count = 0;
    size_t size() const { return unit.size() * count; }
};

// A self-extractor in a fresh folder, made of a main header, entries (the
// data of each may be appended in chunks) and the end marker.
class SelfExtractor {
public:
    explicit SelfExtractor(const std::string& comment = "")
    {
        archive_.main_header(sfx::main_header(comment, archive_date));
    }

    void stored(const std::string& path, const std::vector<uint8_t>& content)
    {
        archive_.stored_entry(sfx::file_header(path, archive_date), content);
    }

    // An entry whose header is `header` and whose data is `data`, written
    // behind it in chunks; sizes and CRC are taken from the header as given.
    void appended(writer::Header header, Appended data)
    {
        header.compressed_size = header.compressed_size.value_or(static_cast<uint32_t>(data.size()));
        archive_.entry(header, {});
        flush();
        std::ofstream out(exe_, std::ios::binary | std::ios::app);
        std::vector<uint8_t> chunk;
        for (size_t i = 0; i < data.count; i++) {
            chunk.insert(chunk.end(), data.unit.begin(), data.unit.end());
            if (chunk.size() >= chunk_size || i + 1 == data.count) {
                out.write(reinterpret_cast<const char*>(chunk.data()), static_cast<long>(chunk.size()));
                chunk.clear();
            }
        }
    }

    void entry(const writer::Header& header, const std::vector<uint8_t>& data,
               const std::vector<uint8_t>& original)
    {
        archive_.entry(header, data, std::span<const uint8_t>(original));
    }

    // Ends the archive; returns the self-extractor's path.
    const std::string& finish()
    {
        archive_.end();
        flush();
        return exe_;
    }

    // Runs the self-extractor through the launcher.
    Measured run(const std::vector<std::string>& arguments, long long size_limit = -1) const
    {
        static const std::string launcher = std::filesystem::canonical("/proc/self/exe").string();
        std::string report = dir_ / "peak";
        sfx::RunOptions options;
        options.cwd = dir_.path();
        options.file_size_limit = size_limit;
        options.timeout_seconds = 600;
        options.environment = {std::string(report_variable) + "=" + report};
        std::vector<std::string> launched = {exe_};
        launched.insert(launched.end(), arguments.begin(), arguments.end());
        Measured result{sfx::run(launcher, launched, options), 0};
        std::string peak = sfx::read_file(report);
        result.peak_kib = peak.empty() ? 0 : std::stol(peak);
        std::remove(report.c_str());
        return result;
    }

    std::string operator/(const std::string& name) const { return dir_ / name; }

private:
    // Writes what the writer holds (the module first, the first time).
    void flush()
    {
        if (!started_) {
            sfx::make_sfx(dir_, "setup", archive_.bytes());
            started_ = true;
        } else {
            std::ofstream out(exe_, std::ios::binary | std::ios::app);
            out.write(reinterpret_cast<const char*>(archive_.bytes().data()),
                      static_cast<long>(archive_.bytes().size()));
        }
        archive_.bytes().clear();
    }

    sfx::TempDir dir_;
    std::string exe_ = dir_ / "setup";
    writer::ArchiveWriter archive_;
    bool started_ = false;
};

std::vector<uint8_t> noise(size_t size, uint32_t seed)
{
    std::vector<uint8_t> bytes(size);
    for (uint8_t& byte : bytes) {
        seed = seed * 1664525u + 1013904223u;
        byte = static_cast<uint8_t>(seed >> 24);
    }
    return bytes;
}

uint32_t crc_of(const Appended& data)
{
    uint32_t crc = 0;
    for (size_t i = 0; i < data.count; i++)
        crc = writer::crc32(data.unit, crc);
    return crc;
}

// Compressed data whose blocks repeat: eight blocks of the same 65,536
// literals of noise (eight blocks fill whole bytes, so that copies of them
// follow each other without padding).  Returns the data and the original.
std::pair<Appended, Appended> repeated_blocks(size_t original_size)
{
    const size_t block_symbols = 65536;
    std::vector<uint8_t> literals = noise(block_symbols, 7);
    writer::BlockSpec spec;
    for (uint8_t byte : literals)
        spec.symbols.push_back(writer::Symbol::literal(byte));
    std::vector<writer::BlockSpec> eight(8, spec);
    Appended data{writer::write_blocks(eight), 0};
    Appended original{{}, 0};
    for (int i = 0; i < 8; i++)
        original.unit.insert(original.unit.end(), literals.begin(), literals.end());
    data.count = original.count = original_size / original.unit.size();
    return {data, original};
}

// A tiny stream of 128 blocks, each of 65,536 matches of 256 bytes one byte
// back, sent as single values: no symbol costs a bit, and the blocks give
// 2 GiB, more than the largest original_size.
std::vector<uint8_t> expanding_stream()
{
    const unsigned longest_match_symbol = max_match_length + match_length_offset;
    writer::BlockSpec spec;
    spec.symbols.assign(65536, writer::Symbol::match(max_match_length, 0));
    spec.literal_single_value = longest_match_symbol;
    spec.position_single_value = 0;
    return writer::write_blocks(std::vector<writer::BlockSpec>(128, spec));
}

// The reference archives: one without entries, and a 1 KB one of a stored
// and a compressed entry.
void fill_small(SelfExtractor& setup)
{
    setup.stored("SMALL.BIN", noise(500, 1));
    std::vector<uint8_t> text(400, 'a');
    writer::BlockSpec spec;
    for (uint8_t byte : text)
        spec.symbols.push_back(writer::Symbol::literal(byte));
    writer::Header packed = sfx::file_header("SMALL.TXT", archive_date);
    packed.method = 1;
    setup.entry(packed, writer::write_blocks(std::vector<writer::BlockSpec>{spec}), text);
    setup.finish();
}

struct Reference {
    long empty_kib = 0; // the archive without entries
    long small_kib = 0; // the 1 KB archive
};

// The peaks of a command on the reference archives, the highest of a few
// runs (a page more or less, by where the file's pages lie in the cache),
// measured once per command.
const Reference& reference(const std::vector<std::string>& command)
{
    const int runs = 3;
    static std::map<std::vector<std::string>, Reference> measured;
    auto found = measured.find(command);
    if (found != measured.end())
        return found->second;
    SelfExtractor empty, small;
    empty.finish();
    fill_small(small);
    Reference peaks;
    for (int i = 0; i < runs; i++) {
        Measured none = empty.run(command), few = small.run(command);
        EXPECT_EQ(none.exit_code, 0) << none.out;
        EXPECT_EQ(few.exit_code, 0) << few.out;
        peaks.empty_kib = std::max(peaks.empty_kib, none.peak_kib);
        peaks.small_kib = std::max(peaks.small_kib, few.peak_kib);
    }
    printf("%s: peak %ld KiB for an archive without entries, %ld KiB for a 1 KB archive\n",
           command[0].c_str(), peaks.empty_kib, peaks.small_kib);
    return measured[command] = peaks;
}

// The run's peak stays within both bounds of the same command's reference.
void expect_fixed_memory(const Measured& result, const std::vector<std::string>& command,
                         const std::string& what)
{
    printf("%s: peak %ld KiB\n", what.c_str(), result.peak_kib);
    if (!memory_measured)
        return;
    const Reference& base = reference(command);
    EXPECT_LT(result.peak_kib, base.empty_kib + fixed_bound_kib) << what;
    EXPECT_LT(result.peak_kib, base.small_kib + growth_bound_kib) << what;
}

std::string last_line(const std::string& out)
{
    size_t end = out.size() > 0 && out.back() == '\n' ? out.size() - 1 : out.size();
    size_t start = out.rfind('\n', end == 0 ? 0 : end - 1);
    return out.substr(start == std::string::npos ? 0 : start + 1, end - (start == std::string::npos ? 0 : start + 1));
}

void expect_ending(const sfx::RunResult& result, int exit_code, const std::string& message,
                   const std::string& what)
{
    EXPECT_EQ(result.signal, 0) << what;
    EXPECT_EQ(result.exit_code, exit_code) << what << "\n" << last_line(result.out);
    EXPECT_EQ(result.err, "") << what;
    EXPECT_EQ(last_line(result.out), message) << what;
}

// Under qemu-user the peak measured is the emulator's, which holds the
// module's memory and its own: these tests measure this machine's modules.
const char emulated_reason[] = "the peak memory of a run under qemu-user is the emulator's";

TEST(Resources, PeakMemoryDoesNotGrowWithTheArchive)
{
    if (!sfx::emulator().empty())
        GTEST_SKIP() << emulated_reason;
    Appended stored{noise(chunk_size, 5), large_size / chunk_size};
    SelfExtractor large_stored;
    writer::Header header = sfx::file_header("LARGE.BIN", archive_date);
    header.original_size = static_cast<uint32_t>(stored.size());
    header.file_crc = crc_of(stored);
    large_stored.appended(header, stored);
    large_stored.finish();
    Measured result = large_stored.run({"-t"});
    expect_ending(result, 0, "     1 file(s)", "t of a 50 MB stored entry");
    expect_fixed_memory(result, {"-t"}, "t of a 50 MB stored entry");

    auto [data, original] = repeated_blocks(large_size);
    SelfExtractor large_packed;
    header = sfx::file_header("LARGE.TXT", archive_date);
    header.method = 1;
    header.original_size = static_cast<uint32_t>(original.size());
    header.file_crc = crc_of(original);
    large_packed.appended(header, data);
    large_packed.finish();
    result = large_packed.run({"-t"});
    expect_ending(result, 0, "     1 file(s)", "t of a 50 MB compressed entry");
    expect_fixed_memory(result, {"-t"}, "t of a 50 MB compressed entry");
}

TEST(Resources, SizesThatClaimGigabytesCostNoMemory)
{
    if (!sfx::emulator().empty())
        GTEST_SKIP() << emulated_reason;
    SelfExtractor expanding;
    writer::Header header = sfx::file_header("HUGE.TXT", archive_date);
    header.method = 1;
    header.original_size = expanding_size;
    header.file_crc = 0;
    expanding.entry(header, expanding_stream(), {});
    writer::Header claimed = sfx::file_header("CLAIMED.BIN", archive_date);
    claimed.compressed_size = claimed_stored_size;
    claimed.original_size = claimed_stored_size;
    expanding.entry(claimed, noise(3000, 9), {});
    expanding.finish();

    // t decodes the whole 2 GiB and finds the CRC wrong; the stored entry
    // behind it ends at the end of the file.
    Measured result = expanding.run({"-t"});
    expect_ending(result, 1, "Can't read file!  Damaged file?", "t");
    EXPECT_NE(result.out.find("Testing HUGE.TXT\n"), std::string::npos);
    EXPECT_NE(result.out.find("Data error!\nTesting CLAIMED.BIN\n"), std::string::npos);
    expect_fixed_memory(result, {"-t"}, "t of 2 GiB claimed");

    // l passes over the stored entry's data by its size, past the file's end.
    result = expanding.run({"-l"});
    expect_ending(result, 1, "Can't read file!  Damaged file?", "l");
    EXPECT_NE(result.out.find("CLAIMED.BIN  2147483632 2147483632"), std::string::npos);
    expect_fixed_memory(result, {"-l"}, "l of 2 GiB claimed");

    // x writes until the file-size limit stops it; the partial file goes.
    result = expanding.run({"-x", "-y"}, write_limit);
    expect_ending(result, 1, "Can't write file!  Disk full?", "x");
    EXPECT_FALSE(sfx::exists(expanding / "HUGE.TXT"));
    expect_fixed_memory(result, {"-x", "-y"}, "x of 2 GiB claimed");

    // x of the stored entry alone: the data ends long before its size.
    result = expanding.run({"-x", "-y", "CLAIMED.BIN"}, write_limit);
    expect_ending(result, 1, "Can't read file!  Damaged file?", "x of the stored entry");
    EXPECT_FALSE(sfx::exists(expanding / "CLAIMED.BIN"));
    expect_fixed_memory(result, {"-x", "-y"}, "x of a stored entry claiming 2 GiB");
}

TEST(Resources, CommentsOfTheLargestSizeCostNoMemory)
{
    if (!sfx::emulator().empty())
        GTEST_SKIP() << emulated_reason;
    std::string longest(max_comment_length, 'c');
    std::string overlong = std::string(max_comment_length, 'o') + std::string(400, '#');
    struct Case {
        const char* what;
        std::string comment;
        std::string shown;
    };
    const Case cases[] = {
        {"a comment of 2,047 characters", longest, longest},
        {"a comment of 2,447 characters", overlong, std::string(max_comment_length, 'o')},
    };
    for (const Case& c : cases) {
        SelfExtractor setup(c.comment);
        writer::Header commented = sfx::file_header("DIR", archive_date);
        commented.file_type = file_type_directory;
        commented.comment = c.comment;
        setup.entry(commented, {}, {});
        const std::string& exe = setup.finish();
        Measured result = setup.run({"-v"});
        expect_ending(result, 0, "     1 files          0          0 0.000", c.what);
        // Shown whole as the archive's comment and listed as the entry's,
        // and nothing of what lies past the longest comment.
        std::string start = sfx::archive_start(exe, archive_date);
        EXPECT_EQ(result.out.compare(0, start.size() + c.shown.size(), start + c.shown), 0) << c.what;
        EXPECT_NE(result.out.find("DIR         \n" + c.shown), std::string::npos) << c.what;
        EXPECT_EQ(result.out.find('#'), std::string::npos) << c.what;
        expect_fixed_memory(result, {"-v"}, std::string("v of ") + c.what);
    }
}

} // namespace
