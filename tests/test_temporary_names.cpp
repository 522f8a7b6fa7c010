// The static module's mkdtemp and mkostemp (linked into this suite in
// place of the system's): the names they draw, the folder's and the file's
// modes and flags, and the refusals, which leave the name as it was.
#include <gtest/gtest.h>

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

}  // namespace
