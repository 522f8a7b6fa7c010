// Method 14's groups (see lzma2_groups.h).
#include "pack/packer/lzma2_groups.h"

#include "pack/compressor/compress.h"
#include "pack/compressor/lzma2_coder.h"
#include "pack/packer/compression.h"
#include "pack/packer/lzma2_cut.h"
#include "pack/packer/streamed.h"

namespace packer {

namespace {

// A file whose bytes go into its group's stream.
bool stream_member(const Source& source)
{
    return !source.is_directory && !source.is_link && source.size > 0 && source.size <= stream_threshold;
}

// A file streamed alone, which no group may hold.
bool streamed_alone(const Source& source)
{
    return !source.is_directory && !source.is_link && source.size > stream_threshold;
}

Unit single(size_t index, const Source& source, const EntrySettings& settings)
{
    bool coded = settings.method == method_lzma2 && !source.is_directory && source.size > 0;
    return {index, 1, UnitKind::single,
            coded ? compressor::lzma2_dictionary_for(source.size, settings.dictionary_limit) : 0};
}

} // namespace

std::vector<Unit> lzma2_units(const std::vector<Source>& sources, const EntrySettings& settings)
{
    std::vector<Unit> units;
    for (size_t i = 0; i < sources.size();) {
        if (settings.method != method_lzma2 || !stream_member(sources[i])) {
            units.push_back(single(i, sources[i], settings));
            i++;
            continue;
        }
        // The group's files up to the limit; its last file ends it.
        uint64_t bytes = 0;
        size_t last = i;
        for (size_t j = i; j < sources.size() && !streamed_alone(sources[j]); j++) {
            if (!stream_member(sources[j]))
                continue;
            if (j > i && bytes + sources[j].size > settings.dictionary_limit)
                break;
            bytes += sources[j].size;
            last = j;
        }
        if (last == i)
            units.push_back(single(i, sources[i], settings));
        else
            units.push_back({i, last + 1 - i, UnitKind::lzma2_group,
                             compressor::lzma2_dictionary_for(bytes, settings.dictionary_limit)});
        i = last + 1;
    }
    return units;
}

std::vector<PreparedEntry> prepare_lzma2_group(const std::vector<Source>& sources, const Unit& unit,
                                               const EntrySettings& settings)
{
    EntrySettings stored = settings;
    stored.method = method_stored;
    std::vector<PreparedEntry> entries;
    std::vector<uint8_t> content;     // the files' bytes, one behind the other
    std::vector<size_t> members;      // the entries whose bytes they are
    std::vector<size_t> sizes;        // and their sizes
    std::vector<uint32_t> crcs;       // and CRCs
    for (size_t i = unit.first; i < unit.first + unit.count; i++) {
        const Source& source = sources[i];
        if (!stream_member(source)) {
            entries.push_back(prepare_entry(source, stored));
            continue;
        }
        std::vector<uint8_t> bytes = read_whole_file(source.disk_path);
        // Bytes that no coder makes smaller (the probe's verdict) are
        // stored outside the stream, as a file alone would be.
        if (compressor::incompressible(bytes, 0, 1)) {
            entries.push_back(prepare_entry(source, std::move(bytes), stored));
            continue;
        }
        members.push_back(entries.size());
        sizes.push_back(bytes.size());
        crcs.push_back(writer::crc32(bytes));
        content.insert(content.end(), bytes.begin(), bytes.end());
        entries.push_back(file_entry_start(source, settings));
    }
    std::optional<std::vector<uint8_t>> stream = compressor::lzma2_compress(content, unit.dictionary);
    bool coded = stream && compressor::compression_helps(stream->size(), content.size());
    std::vector<size_t> ends = coded ? cut_lzma2_stream(*stream, content, sizes, unit.dictionary)
                                     : std::vector<size_t>();
    size_t at = 0; // where the member's bytes begin, in the stream or in the content
    size_t offset = 0;
    for (size_t m = 0; m < members.size(); m++) {
        PreparedEntry& entry = entries[members[m]];
        const std::vector<uint8_t>& from = coded ? *stream : content;
        size_t end = coded ? ends[m] : offset + sizes[m];
        entry.data.assign(from.begin() + static_cast<long>(at), from.begin() + static_cast<long>(end));
        uint8_t modifier = set_data_fields(entry.header, coded ? method_lzma2 : method_stored,
                                           static_cast<uint32_t>(entry.data.size()), static_cast<uint32_t>(sizes[m]),
                                           crcs[m], settings);
        writer::garble(entry.data, settings.password, modifier);
        at = end;
        offset += sizes[m];
    }
    // The group runs from the first file in the stream to the last: the
    // entries around them depend on none.
    if (coded && members.size() > 1)
        entries[members.front()].header.extended_headers.push_back(
            writer::group_block(static_cast<uint32_t>(members.back() - members.front() + 1)));
    return entries;
}

} // namespace packer
