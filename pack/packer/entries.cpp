// Entry building (see entries.h).
#include "pack/packer/entries.h"

#include "pack/packer/compression.h"
#include "pack/packer/dates.h"
#include "pack/packer/error.h"
#include "pack/packer/files.h"
#include "common/format/unix_block.h"

#include <cerrno>
#include <fcntl.h>
#include <fnmatch.h>
#include <sys/stat.h>
#include <unistd.h>

namespace packer {

namespace {

constexpr size_t growth_probe = 1 << 16; // bytes read at a time past the size seen

} // namespace

std::vector<uint8_t> read_whole_file(const std::string& path)
{
    FileDescriptor file(open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    struct stat status;
    if (file.get() < 0 || fstat(file.get(), &status) != 0)
        throw PackError(path + ": " + system_error_text(errno));
    if (!S_ISREG(status.st_mode))
        throw PackError(path + ": is no longer a regular file");
    if (static_cast<uint64_t>(status.st_size) > max_entry_size)
        throw PackError(path + ": grew to 2 GiB or more while it was being packed");
    std::vector<uint8_t> content(static_cast<size_t>(status.st_size));
    content.resize(read_into(file.get(), content.data(), content.size(), path));
    if (content.size() < static_cast<size_t>(status.st_size))
        return content;
    uint8_t probe[growth_probe];
    while (size_t got = read_into(file.get(), probe, sizeof probe, path)) {
        content.insert(content.end(), probe, probe + got);
        if (content.size() > max_entry_size)
            throw PackError(path + ": grew to 2 GiB or more while it was being packed");
    }
    return content;
}

namespace {

uint16_t name_position_of(const std::string& stored_path)
{
    size_t separator = stored_path.rfind('\\');
    return separator == std::string::npos ? 0 : static_cast<uint16_t>(separator + 1);
}

writer::Header header_of(const Source& source)
{
    writer::Header header;
    header.stored_path = source.stored_path;
    header.name_position = name_position_of(source.stored_path);
    header.date_time = packed_local_time(source.modified);
    return header;
}

PreparedEntry directory_entry(const Source& source)
{
    PreparedEntry entry;
    entry.header = header_of(source);
    entry.header.file_type = file_type_directory;
    entry.header.method = method_stored;
    entry.header.compressed_size = 0;
    entry.header.original_size = 0;
    entry.header.file_crc = 0;
    entry.header.file_attributes = attribute_directory;
    return entry;
}

uint8_t unix_kind_of(const Source& source)
{
    if (source.is_directory)
        return unix_kind_directory;
    return source.is_link ? unix_kind_link : unix_kind_file;
}

// Puts the entry's Unix block behind its header, when blocks are written.
PreparedEntry with_unix_block(PreparedEntry entry, const Source& source, const EntrySettings& settings)
{
    if (settings.unix_blocks)
        entry.header.extended_headers.push_back(
            writer::unix_block(unix_kind_of(source), source.mode, source.modified,
                            static_cast<uint32_t>(source.modified_nanoseconds)));
    return entry;
}

// The garble modifier is taken from the data rather than from chance, so
// that the same inputs always give the same archive.
uint8_t garble_modifier_for(uint32_t file_crc)
{
    return static_cast<uint8_t>(file_crc);
}

} // namespace

bool is_text_file(const Source& source, const std::vector<std::string>& text_patterns)
{
    std::string name = source.path.substr(source.path.rfind('/') + 1);
    for (const std::string& pattern : text_patterns) {
        bool whole_path = pattern.find('/') != std::string::npos;
        const std::string& subject = whole_path ? source.path : name;
        if (fnmatch(pattern.c_str(), subject.c_str(), whole_path ? FNM_PATHNAME : 0) == 0)
            return true;
    }
    return false;
}

PreparedEntry file_entry_start(const Source& source, const EntrySettings& settings)
{
    PreparedEntry entry;
    entry.header = header_of(source);
    bool text = !source.is_link && is_text_file(source, settings.text_patterns);
    entry.header.file_type = text ? file_type_text : file_type_binary;
    entry.header.file_attributes = source.read_only ? attribute_read_only : attribute_archive;
    entry.header.method = method_stored;
    entry.header.compressed_size = 0;
    entry.header.original_size = 0;
    entry.header.file_crc = 0;
    return with_unix_block(std::move(entry), source, settings);
}

uint8_t set_data_fields(writer::Header& header, uint8_t method, uint32_t compressed_size, uint32_t original_size,
                        uint32_t file_crc, const EntrySettings& settings)
{
    header.method = method;
    header.compressed_size = compressed_size;
    header.original_size = original_size;
    header.file_crc = file_crc;
    if (!settings.password.empty()) {
        header.flags |= flag_garbled;
        header.garble_modifier = garble_modifier_for(file_crc);
    }
    return header.garble_modifier;
}

PreparedEntry prepare_entry(const Source& source, std::vector<uint8_t> content,
                            const EntrySettings& settings, const History* history)
{
    if (source.is_directory)
        return with_unix_block(directory_entry(source), source, settings);
    PreparedEntry entry = file_entry_start(source, settings);
    const uint32_t crc = writer::crc32(content);
    CompressedData compressed = history != nullptr
        ? compress_entry_data_after(history->buffer, history->known, content, settings.method)
        : compress_entry_data(content, settings.method, settings.dictionary_limit);
    const uint32_t original_size = static_cast<uint32_t>(content.size());
    entry.data = compressed.method == method_stored ? std::move(content) : std::move(compressed.bytes);
    uint8_t modifier = set_data_fields(entry.header, compressed.method, static_cast<uint32_t>(entry.data.size()),
                                       original_size, crc, settings);
    writer::garble(entry.data, settings.password, modifier);
    return entry;
}

std::vector<uint8_t> source_content(const Source& source)
{
    if (source.is_link)
        return std::vector<uint8_t>(source.link_target.begin(), source.link_target.end());
    return read_whole_file(source.disk_path);
}

PreparedEntry prepare_entry(const Source& source, const EntrySettings& settings)
{
    if (source.is_directory)
        return with_unix_block(directory_entry(source), source, settings);
    return prepare_entry(source, source_content(source), settings);
}

} // namespace packer
