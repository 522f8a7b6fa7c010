// The static modules' size budgets: vadido-static, the module every packed
// self-extractor for this machine starts with, stays below
// VADIDO_STATIC_SIZE_LIMIT bytes (set in cmake/flags.cmake), and the module
// of each other architecture below its own figure (set in
// cmake/architectures.cmake, at most 1.3 times the x86-64 one; the
// figures are there), so that growth cannot go unseen.  The
// test also prints what each object puts into this machine's module, from
// the linker's map, so that a decision about the budget can be made from
// figures.  The digest check took about 3,330 bytes of this machine's
// module (BLAKE2b-512 1,645, the trailer's reader 1,004, the check itself
// 298, the rest in the driver and the archive stream); the signature
// check 9,120 (Ed25519 and SHA-512 5,018, the trusted keys about 2,500,
// the private copy about 720).
#include "other_modules.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <map>
#include <ostream>
#include <string>
#include <sys/stat.h>
#include <utility>
#include <vector>

// A module shown by its architecture in test names and messages.
inline void PrintTo(const OtherModule& module, std::ostream* out)
{
    *out << module.architecture;
}

namespace {

const char* const static_module_path = VADIDO_STATIC_MODULE_PATH;
const char* const static_map_path = VADIDO_STATIC_MAP_PATH;

// Whether a section of the map takes room in the file: zero-filled and
// debugging sections do not (the module is stripped).
bool takes_room(const std::string& section)
{
    for (const char* none : {".bss", ".tbss", ".debug", ".comment", ".note.GNU-stack"})
        if (section.compare(0, std::string(none).size(), none) == 0)
            return false;
    return true;
}

// The short name of an input object: "x.cpp.o" for a member of the
// module's library, "libc.a(x.lo)" for one of the C library's.
std::string object_name(std::string object)
{
    size_t slash = object.rfind('/');
    if (slash != std::string::npos)
        object = object.substr(slash + 1);
    const std::string module_library = "libvadido_module_static.a(";
    if (object.compare(0, module_library.size(), module_library) == 0 && object.back() == ')')
        return object.substr(module_library.size(), object.size() - module_library.size() - 1);
    return object;
}

// Bytes of each object's sections that go into the file, from the map's
// memory map part.  An input section stands as " .name ADDRESS SIZE OBJECT",
// its name alone on the line before when it is long.
std::map<std::string, unsigned long> object_sizes(std::ifstream& map)
{
    std::map<std::string, unsigned long> sizes;
    std::string line, pending;
    bool in_memory_map = false;
    while (std::getline(map, line)) {
        if (line.rfind("Linker script and memory map", 0) == 0)
            in_memory_map = true;
        if (!in_memory_map || line.size() < 2 || line[0] != ' ')
            continue;
        char name[512] = "", object[1024] = "";
        unsigned long address = 0, size = 0;
        if (line[1] == '.' && sscanf(line.c_str(), " %511s 0x%lx 0x%lx %1023[^\n]", name, &address, &size, object) == 4) {
            pending.clear();
        } else if (line[1] == '.' && sscanf(line.c_str(), " %511s %1023s", name, object) == 1) {
            pending = name; // the address, size and object follow on the next line
            continue;
        } else if (!pending.empty() && sscanf(line.c_str(), " 0x%lx 0x%lx %1023[^\n]", &address, &size, object) == 3) {
            snprintf(name, sizeof name, "%s", pending.c_str());
            pending.clear();
        } else {
            pending.clear();
            continue;
        }
        if (takes_room(name) && size > 0)
            sizes[object_name(object)] += size;
    }
    return sizes;
}

TEST(StaticModule, StaysBelowItsSizeBudget)
{
    if (*static_module_path == '\0')
        GTEST_SKIP() << "vadido-static is not built in this configuration (it needs g++, musl-dev "
                        "and no sanitizers): its size is not checked";
    struct stat status;
    ASSERT_EQ(stat(static_module_path, &status), 0) << static_module_path;
    const long long limit = VADIDO_STATIC_SIZE_LIMIT;
    EXPECT_LT(status.st_size, limit) << static_module_path << " is " << status.st_size
                                     << " bytes: it must stay below " << limit << " bytes";
    std::printf("vadido-static: %lld bytes, %lld below the budget of %lld\n",
                static_cast<long long>(status.st_size), limit - status.st_size, limit);
}

TEST(StaticModule, ShowsEachObjectsPartFromTheLinkerMap)
{
    if (*static_module_path == '\0')
        GTEST_SKIP() << "vadido-static is not built in this configuration: no map to show";
    std::ifstream map(static_map_path);
    ASSERT_TRUE(map) << static_map_path;
    std::map<std::string, unsigned long> sizes = object_sizes(map);
    std::vector<std::pair<unsigned long, std::string>> parts;
    unsigned long total = 0, module_total = 0;
    for (const auto& [object, size] : sizes) {
        parts.push_back({size, object});
        total += size;
        if (object.find(".cpp.o") != std::string::npos)
            module_total += size;
    }
    std::sort(parts.rbegin(), parts.rend());
    std::printf("bytes of code and data each object puts into vadido-static:\n");
    for (const auto& [size, object] : parts)
        std::printf("%8lu  %s\n", size, object.c_str());
    std::printf("%8lu  in all (%lu of the module's own objects, %lu of the C and compiler "
                "libraries); the rest of the file is headers and alignment\n",
                total, module_total, total - module_total);
    // The map is read right: the module's own code is most of it, and the
    // objects that every run needs are there.
    EXPECT_GT(module_total, total / 2);
    EXPECT_GT(sizes["header_reader.cpp.o"], 0u);
    EXPECT_GT(sizes["expand.cpp.o"], 0u);
    struct stat status;
    ASSERT_EQ(stat(static_module_path, &status), 0);
    EXPECT_LT(total, static_cast<unsigned long>(status.st_size));
}

std::vector<OtherModule> built_other_modules()
{
    std::vector<OtherModule> modules;
    for (const OtherModule& module : other_modules)
        if (module.architecture != nullptr)
            modules.push_back(module);
    return modules;
}

class OtherArchitectureModule : public testing::TestWithParam<OtherModule> {};

TEST_P(OtherArchitectureModule, StaysBelowItsSizeBudget)
{
    const OtherModule& module = GetParam();
    struct stat status;
    ASSERT_EQ(stat(module.path, &status), 0) << module.path;
    EXPECT_LT(status.st_size, module.size_limit) << module.path << " is " << status.st_size
                                                 << " bytes: it must stay below " << module.size_limit << " bytes";
    std::printf("vadido-static for %s: %lld bytes, %lld below the budget of %lld\n", module.architecture,
                static_cast<long long>(status.st_size), module.size_limit - status.st_size, module.size_limit);
}

INSTANTIATE_TEST_SUITE_P(Architectures, OtherArchitectureModule, testing::ValuesIn(built_other_modules()),
                         [](const testing::TestParamInfo<OtherModule>& info) {
                             return std::string(info.param.architecture);
                         });
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(OtherArchitectureModule);

} // namespace
