// Large round trips: random and real data of more than a megabyte, stored
// and compressed with every effort, plain and garbled with one- and
// three-character passwords, each extracted byte for byte and tested.
// Every test makes a self-extractor (sfx::make_sfx, through Sfx) and runs it.
#include "tests/test_extract_support.h"

#include "pack/compressor/compress.h"

#include <algorithm>
#include <filesystem>

using namespace extract_test;
using sfx::read_file;

namespace {

// Real data: the module's executable and this test's, then the project's
// sources; at most a few megabytes.
std::vector<uint8_t> real_data()
{
    const size_t most = 3u << 20;
    std::string text = read_file(sfx::module_path()) + read_file("/proc/self/exe");
    std::vector<std::string> sources;
    for (const char* folder : {"src", "pack", "tests"})
        for (const auto& item :
             std::filesystem::recursive_directory_iterator(std::string(VADIDO_SOURCE_DIR) + "/" + folder))
            if (item.is_regular_file())
                sources.push_back(item.path().string());
    std::sort(sources.begin(), sources.end());
    for (const std::string& path : sources)
        text += read_file(path);
    text.resize(std::min(text.size(), most));
    return std::vector<uint8_t>(text.begin(), text.end());
}

struct Content {
    const char* name;
    std::vector<uint8_t> bytes;
};

struct Packing {
    const char* suffix;
    int method; // 0: stored
};

const Packing packings[] = {
    {".STO", 0},
    {".BST", compressor::best_method},
    {".NRM", compressor::normal_method},
    {".FST", compressor::fastest_method},
};

// One entry of the archives: a content packed one way, compressed once and
// garbled anew for each password.
struct Packed {
    std::string name;
    const Content* content;
    int method;                // 0: stored
    std::vector<uint8_t> data; // the entry data before garbling
};

TEST(ExtractRoundTrip, LargeDataComesBackWhole)
{
    const std::vector<Content> contents = {
        {"RANDOM", random_bytes(1536 * 1024 + 77, 3)},
        {"REAL", real_data()},
    };
    std::vector<Packed> entries;
    for (const Content& content : contents) {
        ASSERT_GT(content.bytes.size(), 1u << 20) << content.name;
        for (const Packing& packing : packings) {
            Packed packed{content.name + std::string(packing.suffix), &content, packing.method,
                          content.bytes};
            if (packing.method != 0)
                packed.data = compressor::compress(content.bytes, packing.method).value();
            entries.push_back(std::move(packed));
        }
    }

    for (std::string password : {"", "k", "xyz"}) {
        SCOPED_TRACE("password '" + password + "'");
        writer::ArchiveWriter archive = new_archive();
        for (const Packed& packed : entries) {
            writer::Header header = entry(packed.name);
            header.method = static_cast<uint8_t>(packed.method);
            header.garble_modifier = static_cast<uint8_t>(packed.name.size() * 37);
            std::vector<uint8_t> data = packed.data;
            if (!password.empty()) {
                writer::garble(data, password, header.garble_modifier);
                header.flags |= flag_garbled;
            }
            archive.entry(header, data, std::span<const uint8_t>(packed.content->bytes));
        }
        archive.end();
        std::string switches = password.empty() ? "" : "g" + password;

        Sfx setup(archive);
        sfx::RunResult result = setup.run({"-xwi" + switches});
        std::string expected = setup.start();
        for (const Packed& packed : entries)
            expected += "Extracting " + packed.name + ", OK   \n";
        EXPECT_EQ(result.out, expected + files_line(static_cast<int>(entries.size())));
        EXPECT_EQ(result.exit_code, 0);
        for (const Packed& packed : entries) {
            const std::vector<uint8_t>& bytes = packed.content->bytes;
            EXPECT_TRUE(read_file(setup / packed.name) == std::string(bytes.begin(), bytes.end()))
                << packed.name;
        }

        result = setup.run({"-ti" + switches});
        expected = setup.start();
        for (const Packed& packed : entries)
            expected += "Testing " + packed.name + "\nOK   \n";
        EXPECT_EQ(result.out, expected + files_line(static_cast<int>(entries.size())));
        EXPECT_EQ(result.exit_code, 0);
    }
}

} // namespace
