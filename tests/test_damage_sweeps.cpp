// Damage sweeps: the sweep archive (test_damage_sweep.h) cut at every byte
// offset, every bit of its headers flipped one at a time (also with the
// header CRC made to match) and a sample of the bits of its entry data
// flipped; and an archive larger than the
// archive stream's buffer cut around the buffer's ends, with every bit of
// the header across the first end flipped.  Every copy becomes a
// self-extractor (sfx::make_sfx) run with t, l and x as a user would.
#include "tests/test_damage_sweep.h"

using namespace damage;

namespace {

const SweepArchive& archive()
{
    static const SweepArchive built = sweep_archive();
    return built;
}

// The header across the first buffer end starts this many bytes before it.
const size_t straddle = 20;

const SweepArchive& large_archive()
{
    static const SweepArchive built = boundary_archive(straddle);
    return built;
}

TEST(DamageSweep, TheIntactArchivesExtractWhole)
{
    for (const SweepArchive* intact : {&archive(), &large_archive()}) {
        sfx::TempDir folder;
        std::string exe = sfx::make_sfx(folder, "setup", intact->bytes);
        std::string work = folder / "work";
        std::filesystem::create_directory(work);
        sfx::write_file(folder / key_file_name, password + "\n");
        for (const Command& command : commands()) {
            sfx::RunOptions options;
            options.cwd = work;
            sfx::RunResult result = run_command(command, exe, options);
            EXPECT_EQ(result.exit_code, 0) << command.name << "\n" << result.out;
            EXPECT_EQ(result.err, "") << command.name;
        }
        for (const auto& [name, content] : intact->files)
            EXPECT_EQ(sfx::read_file(work + "/" + name), content) << name;
        for (const std::string& name : intact->folders)
            EXPECT_TRUE(std::filesystem::is_directory(work + "/" + name)) << name;
    }
}

TEST(DamageSweep, CutAtEveryOffset)
{
    std::vector<Damage> variants;
    for (size_t size = 0; size < archive().bytes.size(); size++)
        variants.push_back({Damage::cut, size});
    sweep(archive(), variants);
}

// One case per header frame (the main header, each file header, the end
// marker), so that the frames' sweeps run side by side.
class DamageSweepHeader : public testing::TestWithParam<size_t> {};

TEST_P(DamageSweepHeader, EveryBitFlipped)
{
    const Span& header = archive().headers.at(GetParam());
    std::vector<Damage> variants;
    for (size_t bit = header.begin * 8; bit < header.end * 8; bit++)
        variants.push_back({Damage::flip, bit});
    sweep(archive(), variants);
}

std::string frame_name(const testing::TestParamInfo<size_t>& info)
{
    if (info.param == 0)
        return "MainHeader";
    if (info.param + 1 == archive().headers.size())
        return "EndMarker";
    return "FileHeader" + std::to_string(info.param);
}

INSTANTIATE_TEST_SUITE_P(Frames, DamageSweepHeader,
                         testing::Range<size_t>(0, archive().headers.size()), frame_name);

// The same flips inside each basic header, with the header's CRC made to
// match: the damaged sizes, flags, types, hosts, paths and texts are taken
// and reach the listing, the decoder and the output rules.
class DamageSweepSealedHeader : public testing::TestWithParam<size_t> {};

// Flips that make original_size a megabyte or more are left to the
// resources suite, which decodes such sizes once, not for every bit.
bool size_past_a_megabyte(size_t basic_header_bit)
{
    const size_t original_size_bit = 16 * 8; // the field's first bit in the basic header
    const size_t megabyte_bit = 20;
    return basic_header_bit >= original_size_bit + megabyte_bit &&
           basic_header_bit < original_size_bit + 32;
}

TEST_P(DamageSweepSealedHeader, EveryBitFlipped)
{
    const Span& header = archive().headers.at(GetParam());
    const size_t frame_head = 4; // signature and basic header size
    const size_t basic = header.begin + frame_head;
    size_t size = archive().bytes[header.begin + 2] | archive().bytes[header.begin + 3] << 8;
    std::vector<Damage> variants;
    for (size_t bit = 0; bit < size * 8; bit++)
        if (!size_past_a_megabyte(bit))
            variants.push_back({Damage::sealed, basic * 8 + bit, header.begin});
    sweep(archive(), variants);
}

// Every frame but the end marker, which has no basic header.
INSTANTIATE_TEST_SUITE_P(Frames, DamageSweepSealedHeader,
                         testing::Range<size_t>(0, archive().headers.size() - 1), frame_name);

TEST(DamageSweep, SampledDataBitsFlipped)
{
    // Every seventh bit: the sample walks through all eight bit positions.
    const size_t stride = 7;
    std::vector<Damage> variants;
    for (const Span& data : archive().data)
        for (size_t bit = data.begin * 8; bit < data.end * 8; bit += stride)
            variants.push_back({Damage::flip, bit});
    sweep(archive(), variants);
}

TEST(DamageSweep, CutsAroundTheStreamBufferEnds)
{
    const size_t reach = 64;
    std::vector<Damage> variants;
    for (size_t end = archive_buffer_size; end < large_archive().bytes.size(); end += archive_buffer_size)
        for (size_t size = end - reach; size < end + reach; size++)
            variants.push_back({Damage::cut, size});
    ASSERT_EQ(variants.size(), 4 * reach);
    sweep(large_archive(), variants);
}

TEST(DamageSweep, EveryBitOfAHeaderAcrossABufferEndFlipped)
{
    const std::vector<Span>& headers = large_archive().headers;
    auto across = std::find_if(headers.begin(), headers.end(),
                               [](const Span& header) { return header.holds(archive_buffer_size); });
    ASSERT_NE(across, headers.end());
    ASSERT_EQ(across->begin, archive_buffer_size - straddle);
    std::vector<Damage> variants;
    for (size_t bit = across->begin * 8; bit < across->end * 8; bit++)
        variants.push_back({Damage::flip, bit});
    sweep(large_archive(), variants);
}

} // namespace
