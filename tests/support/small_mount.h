// Test support: a small tmpfs mounted for one test, in a mount namespace of
// the test process's own, for file systems that are full or read-only.
#pragma once

#include <filesystem>
#include <sched.h>
#include <string>
#include <sys/mount.h>

namespace sfx {

// A tmpfs with `options` at `folder` for one test, in a mount namespace that
// only this test process (and the runs it starts) sees; the test skips
// where it may not mount.
class SmallMount {
public:
    SmallMount(const std::string& folder, const std::string& options) : folder_(folder)
    {
        static const bool own_namespace =
            unshare(CLONE_NEWNS) == 0 && mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
        std::filesystem::create_directories(folder);
        mounted_ = own_namespace && mount("tmpfs", folder.c_str(), "tmpfs", 0, options.c_str()) == 0;
    }
    ~SmallMount()
    {
        if (mounted_)
            umount2(folder_.c_str(), MNT_DETACH);
    }
    SmallMount(const SmallMount&) = delete;
    SmallMount& operator=(const SmallMount&) = delete;
    bool mounted() const { return mounted_; }

private:
    std::string folder_;
    bool mounted_ = false;
};

inline constexpr char skip_reason[] = "this test may not mount a tmpfs in a mount namespace of its own";

} // namespace sfx
