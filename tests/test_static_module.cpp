// The static module's size budget: vadido-static, the module every packed
// self-extractor starts with, stays below VADIDO_STATIC_SIZE_LIMIT bytes
// (set in cmake/flags.cmake), so that growth cannot go unseen.
#include <gtest/gtest.h>

#include <sys/stat.h>

namespace {

TEST(StaticModule, StaysBelowItsSizeBudget)
{
    const char* path = VADIDO_STATIC_MODULE_PATH;
    if (*path == '\0')
        GTEST_SKIP() << "vadido-static is not built in this configuration (it needs g++, musl-dev "
                        "and no sanitizers): its size is not checked";
    struct stat status;
    ASSERT_EQ(stat(path, &status), 0) << path;
    const long long limit = VADIDO_STATIC_SIZE_LIMIT;
    EXPECT_LT(status.st_size, limit) << path << " is " << status.st_size << " bytes: it must stay below "
                                     << limit << " bytes";
    std::printf("vadido-static: %lld bytes, %lld below the budget of %lld\n",
                static_cast<long long>(status.st_size), limit - status.st_size, limit);
}

} // namespace
