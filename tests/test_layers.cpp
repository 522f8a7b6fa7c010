// The folders of the three programs include each other one way only:
//
//   common/   what they all share (the format's headers, the path pattern
//             matcher, the module marker, the CRC-32); includes nothing of
//             the others
//   src/      the module, in folders of its own; in the order
//
//               control, entries, display, decode, archive, base, platform
//
//             each folder may include those to its right, with two
//             exceptions: display does not reach the decoder, and decode
//             does not include base (the decoder reaches the run only
//             through the hooks its caller passes in).  verify (the hashes
//             and the signature check) stands beside them and uses common/
//             alone; control checks the file's digest with it.  Every one
//             of them, and main.cpp (which includes control), may include
//             common/.  api (the interface of the programs that run the
//             module in their own process) stands above them all, and
//             nothing of the module includes it.
//   pack/     the packer: common/, and the module's LZMA2 decoder in
//             src/decode (which cuts method 14's groups as the module reads
//             them); nothing else of src/
//   unpack/   the inspector: common/, the packer's minisign formats and
//             architecture names, and of the module its interface, api
//             alone, whose header includes nothing of the module
//
// The table below is the rule; a file may include its own folder and the
// folders its folder may use, also through the headers it includes; every
// include names a header that exists.  A module header is named from src/
// ("archive/b.h") or from the top ("src/archive/b.h"), any other from the
// top ("common/b.h").  The check runs on the source tree, and on small
// trees that break the rule, so that a checker which finds nothing cannot
// pass unnoticed.
#include "tests/support/sfx.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// The folders each folder may include besides itself: common/, pack/ and
// unpack/ by those names, the module's folders by theirs ("" is
// src/main.cpp).
const std::map<std::string, std::set<std::string>> allowed_below = {
    {"common", {}},
    {"control", {"entries", "display", "decode", "archive", "base", "verify", "platform", "common"}},
    {"entries", {"display", "decode", "archive", "base", "platform", "common"}},
    {"display", {"archive", "base", "platform", "common"}},
    {"decode", {"archive", "platform", "common"}},
    {"archive", {"base", "platform", "common"}},
    {"base", {"platform", "common"}},
    {"verify", {"common"}},
    {"platform", {"common"}},
    {"api", {"control", "entries", "display", "decode", "archive", "base", "verify", "platform", "common"}},
    {"", {"control", "common"}},
    {"pack", {"decode", "common"}},
    {"unpack", {"api", "common", "pack"}},
};

// The top folders the check walks; each but src/ is one layer.
const char* const top_folders[] = {"common", "src", "pack", "unpack"};

// The module headers a source file includes ("folder/name.h").
std::vector<std::string> module_includes(const fs::path& file)
{
    static const std::regex include_line(R"re(^\s*#\s*include\s*"([^"]+)")re");
    std::vector<std::string> found;
    std::ifstream in(file);
    for (std::string line; std::getline(in, line);) {
        std::smatch match;
        if (std::regex_search(line, match, include_line))
            found.push_back(match[1]);
    }
    return found;
}

std::string folder_of(const std::string& relative)
{
    size_t slash = relative.find('/');
    return slash == std::string::npos ? "" : relative.substr(0, slash);
}

bool is_top_folder(const std::string& folder)
{
    return std::find(std::begin(top_folders), std::end(top_folders), folder) != std::end(top_folders);
}

// The layer of a file named from the top: a module folder for src/, else
// its top folder.
std::string layer_of(const std::string& path)
{
    std::string top = folder_of(path);
    return top == "src" ? folder_of(path.substr(4)) : top;
}

// The path from the top of the header an include names.
std::string path_of(const std::string& header)
{
    return is_top_folder(folder_of(header)) ? header : "src/" + header;
}

// Every include that goes against the arrows, as "file: header (through
// header)"; an unknown folder or a missing header counts too.
std::vector<std::string> violations(const fs::path& root)
{
    std::vector<std::string> found;
    for (const char* top : top_folders) {
        if (!fs::is_directory(root / top))
            continue;
        for (const auto& item : fs::recursive_directory_iterator(root / top)) {
            std::string extension = item.path().extension();
            if (!item.is_regular_file() || (extension != ".cpp" && extension != ".h"))
                continue;
            std::string relative = fs::relative(item.path(), root).generic_string();
            std::string folder = layer_of(relative);
            auto rule = allowed_below.find(folder);
            if (rule == allowed_below.end()) {
                found.push_back(relative + ": in a folder without a rule");
                continue;
            }
            // Walk the headers reachable from this file.
            std::set<std::string> seen;
            std::vector<std::pair<std::string, std::string>> pending; // header, reached through
            for (const std::string& header : module_includes(item.path()))
                pending.push_back({header, ""});
            while (!pending.empty()) {
                auto [header, through] = pending.back();
                pending.pop_back();
                if (!seen.insert(path_of(header)).second)
                    continue;
                std::string target = layer_of(path_of(header));
                std::string where = relative + ": " + header + (through.empty() ? "" : " (through " + through + ")");
                if (target != folder && rule->second.count(target) == 0) {
                    found.push_back(where);
                    continue;
                }
                if (!fs::exists(root / path_of(header))) {
                    found.push_back(where + " does not exist");
                    continue;
                }
                for (const std::string& next : module_includes(root / path_of(header)))
                    pending.push_back({next, through.empty() ? header : through});
            }
        }
    }
    return found;
}

TEST(Layers, ModuleIncludesRunOneWay)
{
    std::vector<std::string> found = violations(fs::path(VADIDO_SOURCE_DIR));
    std::string listed;
    for (const std::string& v : found)
        listed += v + "\n";
    EXPECT_TRUE(found.empty()) << listed;
}

TEST(Layers, IncludesAgainstTheArrowsAreFound)
{
    struct Case {
        const char* what;
        std::map<std::string, std::string> files; // path from the top -> text
        std::vector<std::string> expected;
    };
    const Case cases[] = {
        {"one way is fine",
         {{"src/entries/a.cpp", "#include \"decode/b.h\"\n"}, {"src/decode/b.h", "#include \"platform/c.h\"\n"},
          {"src/platform/c.h", ""}},
         {}},
        {"the decoder reaching the run",
         {{"src/decode/a.cpp", "#include \"base/b.h\"\n"}, {"src/base/b.h", ""}},
         {"src/decode/a.cpp: base/b.h"}},
        {"two folders that include each other",
         {{"src/display/a.cpp", "#include \"entries/b.h\"\n"}, {"src/entries/b.h", "#include \"display/c.h\"\n"},
          {"src/display/c.h", ""}},
         {"src/display/a.cpp: entries/b.h"}},
        {"upwards through a header",
         {{"src/decode/a.cpp", "#include \"archive/b.h\"\n"}, {"src/archive/b.h", "  #  include \"base/c.h\"\n"},
          {"src/base/c.h", ""}},
         {"src/decode/a.cpp: base/c.h (through archive/b.h)"}},
        {"a missing header and a folder without a rule",
         {{"src/base/a.cpp", "#include \"base/gone.h\"\n"}, {"src/extra/b.cpp", ""}},
         {"src/base/a.cpp: base/gone.h does not exist", "src/extra/b.cpp: in a folder without a rule"}},
        {"every program on the shared core, the inspector on the module and the packer",
         {{"common/a.cpp", "#include \"common/format/b.h\"\n"}, {"common/format/b.h", ""},
          {"src/archive/c.cpp", "#include \"common/format/b.h\"\n"},
          {"pack/writer/d.cpp", "#include \"common/a.h\"\n#include \"src/decode/e.h\"\n"}, {"common/a.h", ""},
          {"src/decode/e.h", "#include \"common/format/b.h\"\n"},
          {"unpack/f.cpp", "#include \"api/g.h\"\n#include \"src/api/h.h\"\n#include \"pack/writer/d.h\"\n"},
          {"src/api/g.h", "#include \"common/format/b.h\"\n"}, {"src/api/h.h", ""}, {"pack/writer/d.h", ""}},
         {}},
        {"the inspector reaching past the module's interface, also through it, and the module reaching it",
         {{"unpack/a.cpp", "#include \"archive/b.h\"\n#include \"src/base/c.h\"\n"},
          {"src/archive/b.h", ""}, {"src/base/c.h", ""},
          {"unpack/f.cpp", "#include \"api/g.h\"\n"}, {"src/api/g.h", "#include \"archive/b.h\"\n"},
          {"src/control/d.cpp", "#include \"api/e.h\"\n"}, {"src/api/e.h", ""}},
         {"src/control/d.cpp: api/e.h", "unpack/a.cpp: archive/b.h", "unpack/a.cpp: src/base/c.h",
          "unpack/f.cpp: archive/b.h (through api/g.h)"}},
        {"the shared core reaching a program, also through a header of its own",
         {{"common/a.cpp", "#include \"archive/b.h\"\n"}, {"src/archive/b.h", ""},
          {"common/c.h", "#include \"common/d.h\"\n"}, {"common/d.h", "#include \"pack/e.h\"\n"}, {"pack/e.h", ""}},
         {"common/a.cpp: archive/b.h", "common/c.h: pack/e.h (through common/d.h)", "common/d.h: pack/e.h"}},
        {"the module reaching a tool",
         {{"src/archive/a.cpp", "#include \"pack/writer/b.h\"\n"}, {"pack/writer/b.h", ""},
          {"src/main.cpp", "#include \"unpack/c.h\"\n"}, {"unpack/c.h", ""}},
         {"src/archive/a.cpp: pack/writer/b.h", "src/main.cpp: unpack/c.h"}},
        {"the packer reaching the module beyond its decoder, or the inspector",
         {{"pack/packer/a.cpp", "#include \"src/base/b.h\"\n#include \"archive/c.h\"\n"},
          {"src/base/b.h", ""}, {"src/archive/c.h", ""},
          {"pack/packer/d.cpp", "#include \"src/decode/e.h\"\n"}, {"src/decode/e.h", "#include \"archive/c.h\"\n"},
          {"pack/writer/f.cpp", "#include \"unpack/g.h\"\n"}, {"unpack/g.h", ""}},
         {"pack/packer/a.cpp: archive/c.h", "pack/packer/a.cpp: src/base/b.h",
          "pack/packer/d.cpp: archive/c.h (through src/decode/e.h)", "pack/writer/f.cpp: unpack/g.h"}},
    };
    for (const Case& c : cases) {
        sfx::TempDir dir;
        for (const auto& [path, text] : c.files) {
            fs::create_directories((fs::path(dir.path()) / path).parent_path());
            std::ofstream(fs::path(dir.path()) / path) << text;
        }
        std::vector<std::string> found = violations(dir.path());
        std::sort(found.begin(), found.end());
        EXPECT_EQ(found, c.expected) << c.what;
    }
}

// Every include of src/ by a file of tests/fuzz/ (below `root`) other
// than the module's interface, as "file: header": the fuzz targets drive
// the module as vadido-unpack does.  A header of src/ is named from src/
// ("archive/b.h") or from the top ("src/archive/b.h").
std::vector<std::string> fuzz_target_violations(const fs::path& root)
{
    std::vector<std::string> found;
    for (const auto& item : fs::recursive_directory_iterator(root / "tests/fuzz")) {
        std::string extension = item.path().extension();
        if (!item.is_regular_file() || (extension != ".cpp" && extension != ".h"))
            continue;
        std::string relative = fs::relative(item.path(), root).generic_string();
        for (const std::string& header : module_includes(item.path())) {
            std::string path = path_of(header);
            if (folder_of(path) == "src" && path != "src/api/module_api.h" &&
                fs::is_directory(root / "src" / layer_of(path)))
                found.push_back(relative + ": " + header);
        }
    }
    std::sort(found.begin(), found.end());
    return found;
}

TEST(Layers, FuzzTargetsReachOnlyTheModulesInterface)
{
    std::vector<std::string> found = fuzz_target_violations(VADIDO_SOURCE_DIR);
    std::string listed;
    for (const std::string& v : found)
        listed += v + "\n";
    EXPECT_TRUE(found.empty()) << listed;
}

TEST(Layers, FuzzTargetsReachingInsideTheModuleAreFound)
{
    sfx::TempDir dir;
    fs::path root = dir.path();
    for (const char* folder : {"src/api", "src/archive", "src/control", "common/format", "tests/fuzz"})
        fs::create_directories(root / folder);
    std::ofstream(root / "tests/fuzz/a.cpp") << "#include \"api/module_api.h\"\n#include \"common/format/b.h\"\n"
                                             << "#include \"unpack/reader.h\"\n#include \"tests/c.h\"\n"
                                             << "#include \"pack/writer/d.h\"\n#include <vector>\n"
                                             << "#include \"src/control/e.h\"\n";
    std::ofstream(root / "tests/fuzz/f.h") << "  #  include \"archive/g.h\"\n#include \"src/api/module_api.h\"\n";
    EXPECT_EQ(fuzz_target_violations(root),
              (std::vector<std::string>{"tests/fuzz/a.cpp: src/control/e.h", "tests/fuzz/f.h: archive/g.h"}));
}

} // namespace
