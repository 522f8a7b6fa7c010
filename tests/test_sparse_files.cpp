// Sparse files: a file with holes packs at -m 0 and -m 3 to the same
// archive as the same bytes written out in full, and extracts (by the
// module and by vadido-unpack, as a new file and over an existing one) to
// the same bytes again, taking on disk about the room of its data, not of
// its size.  Skipped where the file system does not report holes.
#include "pack/packer/files.h"
#include "tests/support/sparse.h"
#include "tests/test_pack_support.h"

#include <fstream>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace pack_test;

namespace {

const size_t mebibyte = size_t{1} << 20;

// A file of `size` bytes, zeros but for random runs of data.
struct Layout {
    const char* name;
    off_t size;
    std::vector<std::pair<off_t, size_t>> data; // offset and length of each run
};

const Layout layouts[] = {
    // Ends in a hole; one run starts off a 4 KiB boundary, one crosses 32 MiB.
    {"ends-in-hole.img", off_t{64} << 20,
     {{0, mebibyte}, {(off_t{5} << 20) + 1234, mebibyte}, {off_t{20} << 20, mebibyte},
      {(off_t{40} << 20) - (off_t{1} << 19), mebibyte}}},
    // Ends in data, its size no multiple of 4 KiB.
    {"ends-in-data.img", (off_t{8} << 20) + 1000, {{off_t{3} << 20, mebibyte}, {(off_t{8} << 20) - 2000, 3000}}},
};

// Zeros inside a run of data: 10,000 bytes from an odd offset, which cover
// two whole 4 KiB blocks of the file and parts of two more.
const off_t zeros_in_data = (off_t{20} << 20) + 1000;
const size_t zeros_in_data_length = 10000;

size_t data_bytes(const Layout& layout)
{
    size_t total = 0;
    for (const auto& run : layout.data)
        total += run.second;
    return total;
}

// The file's bytes.
std::string content_of(const Layout& layout)
{
    std::string bytes(static_cast<size_t>(layout.size), '\0');
    unsigned seed = 7;
    for (const auto& [offset, length] : layout.data)
        bytes.replace(static_cast<size_t>(offset), length, random_bytes(length, seed++));
    if (layout.size > zeros_in_data)
        bytes.replace(static_cast<size_t>(zeros_in_data), zeros_in_data_length, zeros_in_data_length, '\0');
    return bytes;
}

// Writes the layout at `path`: only its data (the rest left as holes), or
// every byte when `in_full`.
void write_layout(const std::string& path, const Layout& layout, bool in_full)
{
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::string bytes = content_of(layout);
    int file = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(file, 0) << path;
    if (in_full) {
        ASSERT_EQ(pwrite(file, bytes.data(), bytes.size(), 0), static_cast<ssize_t>(bytes.size()));
    } else {
        ASSERT_EQ(ftruncate(file, layout.size), 0);
        for (const auto& [offset, length] : layout.data)
            ASSERT_EQ(pwrite(file, bytes.data() + offset, length, offset), static_cast<ssize_t>(length));
    }
    close(file);
    set_mtime(path, 1700000000);
}

// Writes every layout below `folder`/image, sparse or in full, with the
// folder's time fixed too.
void write_image(const std::string& folder, bool in_full)
{
    for (const Layout& layout : layouts)
        write_layout(folder + "/image/" + layout.name, layout, in_full);
    set_mtime(folder + "/image", 1700000000);
}

// The archive of `folder`/image at `method`, made at a fixed date.
std::string pack(const sfx::TempDir& dir, const std::string& folder, const std::string& method,
                 const std::string& name)
{
    sfx::RunResult packed = run_packer(dir.path(), {"-m", method, "--module", sfx::module_path(), "-C", folder,
                                                    name, "image"},
                                       {"TZ=UTC0", "SOURCE_DATE_EPOCH=1700000000"});
    EXPECT_EQ(packed.exit_code, 0) << packed.err;
    return dir / name;
}

// Each extracted layout has the bytes and takes about the room of its data
// (its runs rounded out to whole blocks, and a little more).
void expect_sparse_copies(const std::string& folder)
{
    for (const Layout& layout : layouts) {
        SCOPED_TRACE(folder + "/" + layout.name);
        std::string path = folder + "/image/" + layout.name;
        EXPECT_TRUE(sfx::read_file(path) == content_of(layout)) << "the bytes differ";
        EXPECT_LE(allocated(path), static_cast<off_t>(data_bytes(layout) + mebibyte / 4));
    }
}

class SparseFiles : public ::testing::Test {
protected:
    void SetUp() override
    {
        write_image(dir / "sparse", false);
        std::string probe = dir / "sparse/image" + "/" + layouts[0].name;
        if (!holes_reported(probe))
            GTEST_SKIP() << "the file system of " << dir.path() << " does not report holes (SEEK_HOLE)";
    }

    sfx::TempDir dir;
};

TEST_F(SparseFiles, ExtractWithTheirHolesByTheModuleAndByVadidoUnpack)
{
    for (const char* method : {"0", "3"}) {
        SCOPED_TRACE(std::string("-m ") + method);
        std::string exe = pack(dir, "sparse", method, std::string("m") + method + ".run");
        sfx::RunResult module = run_sfx(exe, dir.path(), {"--yes", "--target", std::string("module") + method});
        EXPECT_EQ(module.exit_code, 0) << module.out;
        EXPECT_EQ(module.err, "");
        expect_sparse_copies(dir / "module" + method);
        std::filesystem::create_directory(dir / "classic" + method);
        sfx::RunResult classic = run_sfx(exe, dir / "classic" + method, {"-y"});
        EXPECT_EQ(classic.exit_code, 0) << classic.out;
        expect_sparse_copies(dir / "classic" + method);
        sfx::RunResult tested = run_sfx(exe, dir.path(), {"-t"});
        EXPECT_EQ(tested.exit_code, 0) << tested.out;
        sfx::RunOptions options;
        options.cwd = dir.path();
        sfx::RunResult unpack = sfx::run(VADIDO_UNPACK_PATH, {"-x", "-y", "-C", std::string("unpack") + method, exe},
                                         options);
        EXPECT_EQ(unpack.exit_code, 0) << unpack.err;
        expect_sparse_copies(dir / "unpack" + method);
    }
}

// Bytes this process has read with read and pread so far, or -1 where the
// system does not count them.
long long bytes_read_by_process()
{
    std::ifstream io("/proc/self/io");
    std::string name;
    long long value = -1;
    while (io >> name >> value)
        if (name == "rchar:")
            return value;
    return -1;
}

TEST_F(SparseFiles, ThePackerFillsTheHolesWithoutReadingThem)
{
    // Pieces of every kind of size across the runs' edges give the bytes
    // as they are; of the holes nothing is read.
    for (const Layout& layout : layouts) {
        SCOPED_TRACE(layout.name);
        std::string path = dir / "sparse/image" + "/" + layout.name;
        for (size_t piece : {size_t{4095}, size_t{4097}, mebibyte + 3, size_t{64} * mebibyte}) {
            SCOPED_TRACE(piece);
            packer::FileDescriptor file(open(path.c_str(), O_RDONLY));
            ASSERT_GE(file.get(), 0);
            long long before = bytes_read_by_process();
            std::string bytes;
            std::vector<uint8_t> buffer(piece);
            while (size_t got = packer::read_into(file.get(), buffer.data(), buffer.size(), path))
                bytes.append(buffer.begin(), buffer.begin() + static_cast<long>(got));
            long long read = bytes_read_by_process() - before;
            EXPECT_TRUE(bytes == content_of(layout)) << "the bytes differ";
            if (before >= 0) {
                EXPECT_LE(read, static_cast<long long>(data_bytes(layout) + mebibyte / 4));
            }
        }
    }
}

TEST_F(SparseFiles, PackToTheSameArchiveAsTheirZerosWrittenOut)
{
    write_image(dir / "flat", true);
    std::string probe = dir / "flat/image" + "/" + layouts[0].name;
    ASSERT_GE(allocated(probe), layouts[0].size) << "the zeros are written out";
    for (const char* method : {"0", "3"}) {
        SCOPED_TRACE(std::string("-m ") + method);
        std::string sparse = pack(dir, "sparse", method, "sparse/image.run");
        std::string flat = pack(dir, "flat", method, "flat/image.run");
        EXPECT_TRUE(sfx::read_file(sparse) == sfx::read_file(flat)) << "the archives differ";
    }
}

TEST_F(SparseFiles, ExtractOverAnExistingFileWithTheirHoles)
{
    // A file of one name, replaced through a new file; one of two names,
    // emptied and written in place.
    std::string exe = pack(dir, "sparse", "3", "m3.run");
    const Layout& layout = layouts[0];
    for (bool second_name : {false, true}) {
        SCOPED_TRACE(second_name ? "two names" : "one name");
        sfx::TempDir target;
        std::string path = target / "image" + "/" + layout.name;
        make_file(path, std::string(3 * mebibyte, 'x'), 1600000000);
        if (second_name) {
            ASSERT_EQ(link(path.c_str(), (target / "other-name").c_str()), 0);
        }
        sfx::RunResult run = run_sfx(exe, dir.path(), {"--yes", "--target", target.path()});
        EXPECT_EQ(run.exit_code, 0) << run.out;
        EXPECT_TRUE(sfx::read_file(path) == content_of(layout)) << "the bytes differ";
        EXPECT_LE(allocated(path), static_cast<off_t>(data_bytes(layout) + mebibyte / 4));
        if (second_name) {
            EXPECT_TRUE(sfx::read_file(target / "other-name") == content_of(layout)) << "not written in place";
        }
    }
}

} // namespace
