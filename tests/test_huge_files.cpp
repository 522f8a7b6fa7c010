// Files past 4 GiB, as a user packs them: a sparse disk image of 5 GiB
// (zeros with blocks of random data, one across each boundary of its 1 GiB
// parts and one past 4 GiB) at -m 3, and one of 2.2 GiB at -m 0, whose
// archive holds every byte.  Each packs, lists (each part in the classic
// listing, the file once in the GNU-style one and in vadido-unpack's),
// tests and extracts under an address-space limit of 512 MiB to the same
// bytes, taking about the disk space of its data.  Run against this
// machine's module only, never under the sanitizers (whose shadow memory
// passes the limit); skipped where the file system reports no holes or
// lacks the room.
#include "tests/support/sparse.h"
#include "tests/test_pack_support.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#if defined(__SANITIZE_ADDRESS__)
#define VADIDO_UNDER_SANITIZERS 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VADIDO_UNDER_SANITIZERS 1
#endif
#endif

using namespace pack_test;

namespace {

const uint64_t mebibyte = uint64_t{1} << 20;
const uint64_t gibibyte = uint64_t{1} << 30;
const long long address_space_limit = 512 * 1024 * 1024;

struct Image {
    const char* name;
    uint64_t size;
    const char* method;
    uint64_t parts;
    std::vector<uint64_t> blocks; // offsets of the 1 MiB blocks of random data
    uint64_t room;                // disk space the test needs, with its archive
};

const Image images[] = {
    {"disk.img", 5 * gibibyte, "3", 5,
     {0, gibibyte - mebibyte / 2, 2 * gibibyte - mebibyte / 2, 3 * gibibyte - mebibyte / 2,
      4 * gibibyte - mebibyte / 2, 4 * gibibyte + 12345 * 4096 + 77, 5 * gibibyte - mebibyte},
     gibibyte},
    {"stored.img", 2 * gibibyte + gibibyte / 5, "0", 3,
     {gibibyte - 1000, 2 * gibibyte - mebibyte / 3, 2 * gibibyte + gibibyte / 5 - mebibyte},
     3 * gibibyte},
};

// Writes the image sparse: only its blocks of data.
void write_image(const std::string& path, const Image& image)
{
    int file = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(file, 0) << path;
    ASSERT_EQ(ftruncate(file, static_cast<off_t>(image.size)), 0);
    unsigned seed = 11;
    for (uint64_t offset : image.blocks) {
        std::string bytes = random_bytes(mebibyte, seed++);
        ASSERT_EQ(pwrite(file, bytes.data(), bytes.size(), static_cast<off_t>(offset)),
                  static_cast<ssize_t>(bytes.size()));
    }
    close(file);
    set_mtime(path, 1700000000);
}

uint64_t free_bytes(const std::string& folder)
{
    struct statvfs space;
    return statvfs(folder.c_str(), &space) == 0 ? uint64_t{space.f_bavail} * space.f_frsize : 0;
}

size_t count_of(const std::string& text, const std::string& piece)
{
    size_t count = 0;
    for (size_t at = 0; (at = text.find(piece, at)) != std::string::npos; at += piece.size())
        count++;
    return count;
}

sfx::RunOptions long_run(const std::string& cwd)
{
    sfx::RunOptions options;
    options.cwd = cwd;
    options.timeout_seconds = 900;
    options.environment = base_environment();
    return options;
}

class HugeFiles : public ::testing::TestWithParam<Image> {};

TEST_P(HugeFiles, PackListTestAndExtractPastFourGigabytes)
{
#ifdef VADIDO_UNDER_SANITIZERS
    GTEST_SKIP() << "not under the sanitizers: their shadow memory passes the address-space limit";
#endif
    if (!sfx::emulator().empty())
        GTEST_SKIP() << "only against this machine's module";
    const Image& image = GetParam();
    sfx::TempDir dir;
    if (free_bytes(dir.path()) < image.room + gibibyte / 2)
        GTEST_SKIP() << dir.path() << " has not the room for the test (" << image.room / mebibyte << " MiB)";
    std::filesystem::create_directories(dir / "in");
    write_image(dir / "in" + "/" + image.name, image);
    if (!holes_reported(dir / "in" + "/" + image.name))
        GTEST_SKIP() << "the file system of " << dir.path() << " does not report holes (SEEK_HOLE)";

    sfx::RunResult packed = sfx::run(packer_path(), {"-q", "-m", image.method, "--module", sfx::module_path(),
                                                     "-C", dir / "in", "big.run", image.name},
                                     long_run(dir.path()));
    ASSERT_EQ(packed.exit_code, 0) << packed.err;
    std::string exe = dir / "big.run";

    sfx::RunResult brief = sfx::run(exe, {"-l"}, long_run(dir.path()));
    EXPECT_EQ(brief.exit_code, 0) << brief.out;
    EXPECT_EQ(count_of(brief.out, std::string("\n") + image.name + " "), image.parts) << brief.out;
    std::string name_column = image.name + std::string(12 - strlen(image.name), ' ');
    EXPECT_EQ(count_of(brief.out, "\n" + name_column + " 1073741824 "), image.size / gibibyte) << brief.out;
    std::string size = std::to_string(image.size);
    std::string parts = " " + std::string(image.name) + " (" + std::to_string(image.parts) + " parts)\n";
    for (const std::vector<std::string>& list : {std::vector<std::string>{exe, "--list"},
                                                 std::vector<std::string>{VADIDO_UNPACK_PATH, "--list", exe}}) {
        sfx::RunResult listed = sfx::run(list[0], {list.begin() + 1, list.end()}, long_run(dir.path()));
        EXPECT_EQ(listed.exit_code, 0) << listed.err;
        EXPECT_NE(listed.out.find(" " + size + " "), std::string::npos) << listed.out;
        EXPECT_EQ(count_of(listed.out, parts), 1u) << listed.out;
        EXPECT_NE(listed.out.find("1 entry, " + size + " bytes, "), std::string::npos) << listed.out;
    }

    sfx::RunOptions limited = long_run(dir.path());
    limited.address_space_limit = address_space_limit;
    sfx::RunResult tested = sfx::run(exe, {"-t"}, limited);
    EXPECT_EQ(tested.exit_code, 0) << tested.out;
    EXPECT_EQ(count_of(tested.out, "OK   \n"), image.parts);

    std::filesystem::create_directories(dir / "out");
    sfx::RunResult extracted = sfx::run(exe, {"-y", "--", dir / "out/"}, limited);
    EXPECT_EQ(extracted.exit_code, 0) << extracted.out;
    std::string copy = dir / "out" + "/" + image.name;
    sfx::RunResult compared = sfx::run("/usr/bin/cmp", {dir / "in" + "/" + image.name, copy}, long_run(dir.path()));
    EXPECT_EQ(compared.exit_code, 0) << compared.out << compared.err;
    EXPECT_LE(allocated(copy), static_cast<off_t>(image.blocks.size() * (mebibyte + 8192) + mebibyte));
}

INSTANTIATE_TEST_SUITE_P(Images, HugeFiles, ::testing::ValuesIn(images),
                         [](const testing::TestParamInfo<Image>& info) {
                             return std::string(info.param.method) == "0" ? "Stored" : "Compressed";
                         });

} // namespace
