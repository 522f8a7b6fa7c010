// Solid packing (see solid.h).
#include "pack/packer/solid.h"

#include "pack/packer/compression.h"
#include "pack/packer/lzma2_groups.h"
#include "pack/packer/streamed.h"
#include "common/format/block_format.h"

#include <algorithm>

namespace packer {

namespace {

// Whether `source` may be a member of a group: a folder (it has no data
// and leaves the work buffer as it is) or a regular file read whole.
bool may_join(const Source& source)
{
    return source.is_directory || (!source.is_link && source.size <= stream_threshold);
}

// Puts `content` through the work buffer as the decoder does: byte i at
// index i modulo its size, the last one written at an index staying.
void pass_through(std::vector<uint8_t>& buffer, size_t& known, std::span<const uint8_t> content)
{
    const size_t size = buffer.size();
    const size_t start = content.size() > size ? content.size() - size : 0;
    for (size_t i = start; i < content.size(); i++)
        buffer[i % size] = content[i];
    known = std::max(known, std::min(content.size(), size));
}

// The solid groups of `sources` for methods 1 to 3 (with `solid`) and
// their single entries.
std::vector<Unit> solid_units(const std::vector<Source>& sources, bool solid, uint64_t solid_size)
{
    std::vector<Unit> units;
    bool open = false;  // the last unit is a group that may take more
    uint64_t bytes = 0; // its file bytes
    for (size_t i = 0; i < sources.size(); i++) {
        const Source& source = sources[i];
        const uint64_t size = source.is_directory ? 0 : source.size;
        if (solid && open && may_join(source) && bytes + size <= solid_size) {
            units.back().count++;
            bytes += size;
            continue;
        }
        units.push_back({i, 1});
        open = solid && may_join(source);
        bytes = size;
    }
    for (Unit& unit : units)
        if (unit.count > 1)
            unit.kind = UnitKind::solid_group;
    return units;
}

} // namespace

std::vector<Unit> units_of(const std::vector<Source>& sources, const EntrySettings& settings,
                           uint64_t solid_size)
{
    if (settings.method == method_lzma2)
        return lzma2_units(sources, settings);
    const bool classic = settings.method >= method_best && settings.method <= method_fastest;
    return solid_units(sources, classic && solid_size != 0, solid_size);
}

bool has_group(const std::vector<Unit>& units)
{
    return std::any_of(units.begin(), units.end(), [](const Unit& unit) { return unit.kind != UnitKind::single; });
}

std::optional<uint32_t> largest_dictionary(const std::vector<Unit>& units)
{
    std::optional<uint32_t> largest;
    for (const Unit& unit : units)
        if (unit.dictionary != 0)
            largest = std::max(largest.value_or(0), unit.dictionary);
    return largest;
}

std::vector<PreparedEntry> prepare_solid_group(std::span<const Source> members, const EntrySettings& settings)
{
    std::vector<uint8_t> buffer(window_size, 0);
    size_t known = 0; // bytes of the buffer the group's entries wrote: [0, known)
    std::vector<PreparedEntry> entries;
    entries.reserve(members.size());
    for (const Source& source : members) {
        if (source.is_directory) {
            entries.push_back(prepare_entry(source, settings));
            continue;
        }
        std::vector<uint8_t> content = source_content(source);
        std::vector<uint8_t> bytes = content; // the content goes on into the entry
        const History history = {buffer, known};
        entries.push_back(prepare_entry(source, std::move(content), settings, &history));
        pass_through(buffer, known, bytes);
    }
    if (members.size() > 1)
        entries.front().header.extended_headers.push_back(writer::group_block(static_cast<uint32_t>(members.size())));
    return entries;
}

} // namespace packer
