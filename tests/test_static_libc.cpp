// The static module's own parts of its C library, linked into this suite:
// mkdtemp and mkostemp in place of the system's (the names they draw, the
// folder's and the file's modes and flags, the refusals, which leave the
// name as it was), memmove and memcpy and ioctl under names of their own
// (the copies in both directions over every overlap, the terminal's size
// set and read back, the failures' reasons).
#include <gtest/gtest.h>

#include <random>
#include <sys/ioctl.h>
#include <vector>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <set>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

// The suite's own names for them: the system's headers may send a call of
// mkostemp to a function of another name (mkostemp64).
extern "C" char* module_mkdtemp(char* name) __asm__("mkdtemp");
extern "C" int module_mkostemp(char* name, int flags) __asm__("mkostemp");
// Renamed in their build for this suite (tests/CMakeLists.txt).
extern "C" void* module_memmove(void* destination, const void* source, size_t count);
extern "C" void* module_memcpy(void* destination, const void* source, size_t count);
extern "C" int module_ioctl(int descriptor, int request, ...);

namespace {

namespace fs = std::filesystem;

class TemporaryNames : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string pattern = (fs::path(::testing::TempDir()) / "vadido_names_XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr) << strerror(errno);
        folder_ = pattern;
    }
    void TearDown() override { fs::remove_all(folder_); }

    std::string name(const std::string& last) const { return folder_ + "/" + last; }

    std::string folder_;
};

// The drawn part: six of A-Z, a-z, 0-9 in place of the X's.
void expect_drawn(const std::string& made, const std::string& pattern)
{
    ASSERT_EQ(made.size(), pattern.size());
    EXPECT_EQ(made.substr(0, made.size() - 6), pattern.substr(0, pattern.size() - 6));
    for (char c : made.substr(made.size() - 6))
        EXPECT_TRUE(isalnum(static_cast<unsigned char>(c))) << made;
}

TEST_F(TemporaryNames, FoldersArePrivateAndEachHasANewName)
{
    std::set<std::string> names;
    for (int i = 0; i < 200; i++) {
        std::string pattern = name("vadido.XXXXXX");
        std::string buffer = pattern;
        ASSERT_EQ(module_mkdtemp(buffer.data()), buffer.data()) << strerror(errno);
        expect_drawn(buffer, pattern);
        struct stat status;
        ASSERT_EQ(lstat(buffer.c_str(), &status), 0);
        EXPECT_TRUE(S_ISDIR(status.st_mode));
        EXPECT_EQ(status.st_mode & 07777, 0700u);
        names.insert(buffer);
    }
    EXPECT_EQ(names.size(), 200u);
}

TEST_F(TemporaryNames, FilesArePrivateReadWriteAndTakeTheFlagsAsked)
{
    struct Case {
        int flags;
        bool close_on_exec;
        bool append;
    };
    for (Case c : {Case{0, false, false}, Case{O_CLOEXEC, true, false},
                   Case{O_CLOEXEC | O_APPEND, true, true}, Case{O_WRONLY, false, false}}) {
        std::string pattern = name("copy.XXXXXX");
        std::string buffer = pattern;
        int descriptor = module_mkostemp(buffer.data(), c.flags);
        ASSERT_GE(descriptor, 0) << strerror(errno);
        expect_drawn(buffer, pattern);
        struct stat status;
        ASSERT_EQ(fstat(descriptor, &status), 0);
        EXPECT_TRUE(S_ISREG(status.st_mode));
        EXPECT_EQ(status.st_mode & 07777, 0600u);
        EXPECT_EQ(status.st_size, 0);
        EXPECT_EQ((fcntl(descriptor, F_GETFD) & FD_CLOEXEC) != 0, c.close_on_exec);
        int status_flags = fcntl(descriptor, F_GETFL);
        EXPECT_EQ(status_flags & O_ACCMODE, O_RDWR);
        EXPECT_EQ((status_flags & O_APPEND) != 0, c.append);
        ASSERT_EQ(write(descriptor, "abc", 3), 3);
        char back[3];
        EXPECT_EQ(pread(descriptor, back, 3, 0), 3);
        EXPECT_EQ(std::string(back, 3), "abc");
        close(descriptor);
    }
}

// Refused: a name that does not end in six X's (EINVAL), and a folder that
// is not there (its reason); the name is left as it was and nothing made.
TEST_F(TemporaryNames, RefusalsLeaveTheNameAsItWas)
{
    struct Case {
        std::string name;
        int error;
    };
    const Case cases[] = {{name("XXXXX"), EINVAL},        {name("nameXXXXXXy"), EINVAL},
                          {name("nameXXXXXx"), EINVAL},   {"", EINVAL},
                          {name("none/a.XXXXXX"), ENOENT}, {"XXXXX", EINVAL}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string buffer = c.name;
        errno = 0;
        EXPECT_EQ(module_mkdtemp(buffer.data()), nullptr);
        EXPECT_EQ(errno, c.error);
        EXPECT_EQ(buffer, c.name);
        errno = 0;
        EXPECT_EQ(module_mkostemp(buffer.data(), O_CLOEXEC), -1);
        EXPECT_EQ(errno, c.error);
        EXPECT_EQ(buffer, c.name);
    }
    EXPECT_TRUE(fs::is_empty(folder_));
}

// Every placement of a copy of up to 40 bytes (and some longer ones) in a
// buffer, overlapping its source or not, against a copy byte by byte
// through a separate buffer; the bytes around it stay.
TEST(StaticLibc, MemmoveAndMemcpyCopyEveryPlacementWhole)
{
    std::mt19937 random(7);
    std::vector<unsigned char> start(9000);
    for (unsigned char& byte : start)
        byte = static_cast<unsigned char>(random());
    std::vector<size_t> counts;
    for (size_t count = 0; count <= 40; count++)
        counts.push_back(count);
    for (size_t count : {63u, 64u, 65u, 1000u, 4099u})
        counts.push_back(count);
    for (bool overlapping_allowed : {true, false})
        for (size_t count : counts)
            for (size_t from = 0; from < 12; from++)
                for (size_t to = 0; to < 12 + (count < 100 ? count : 0); to++) {
                    if (!overlapping_allowed && to < from + count && from < to + count)
                        continue;
                    std::vector<unsigned char> buffer = start, expected = start;
                    std::vector<unsigned char> bytes(start.begin() + from, start.begin() + from + count);
                    std::copy(bytes.begin(), bytes.end(), expected.begin() + to);
                    void* result = overlapping_allowed
                                       ? module_memmove(buffer.data() + to, buffer.data() + from, count)
                                       : module_memcpy(buffer.data() + to, buffer.data() + from, count);
                    EXPECT_EQ(result, buffer.data() + to);
                    ASSERT_TRUE(buffer == expected)
                        << "count " << count << " from " << from << " to " << to;
                }
}

TEST(StaticLibc, IoctlSetsAndReadsATerminalsSizeAndTellsWhyItFailed)
{
    int terminal = posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(terminal, 0) << strerror(errno);
    ASSERT_EQ(grantpt(terminal), 0);
    ASSERT_EQ(unlockpt(terminal), 0);
    struct winsize size = {};
    size.ws_row = 43;
    size.ws_col = 121;
    EXPECT_EQ(module_ioctl(terminal, TIOCSWINSZ, &size), 0) << strerror(errno);
    struct winsize back = {};
    EXPECT_EQ(module_ioctl(terminal, TIOCGWINSZ, &back), 0) << strerror(errno);
    EXPECT_EQ(back.ws_row, 43);
    EXPECT_EQ(back.ws_col, 121);
    close(terminal);

    errno = 0;
    EXPECT_EQ(module_ioctl(-1, TIOCGWINSZ, &back), -1);
    EXPECT_EQ(errno, EBADF);
    std::string file = (fs::path(::testing::TempDir()) / "vadido_not_a_terminal").string();
    int plain = open(file.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    ASSERT_GE(plain, 0);
    errno = 0;
    EXPECT_EQ(module_ioctl(plain, TIOCGWINSZ, &back), -1);
    EXPECT_EQ(errno, ENOTTY);
    close(plain);
    unlink(file.c_str());
}

}  // namespace
