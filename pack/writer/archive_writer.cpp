// The archive writer (see archive_writer.h for the layout it writes).
#include "pack/writer/archive_writer.h"

#include "common/crc32.h"
#include "common/format/archive_format.h"
#include "common/format/garble.h"
#include "common/format/group_block.h"
#include "common/format/dictionary_block.h"
#include "common/format/needs_block.h"
#include "common/format/run_block.h"
#include "common/format/part_block.h"
#include "common/format/unix_block.h"

namespace writer {

namespace {

void put16(std::vector<uint8_t>& out, uint16_t value)
{
    out.push_back(static_cast<uint8_t>(value));
    out.push_back(static_cast<uint8_t>(value >> 8));
}

void put32(std::vector<uint8_t>& out, uint32_t value)
{
    put16(out, static_cast<uint16_t>(value));
    put16(out, static_cast<uint16_t>(value >> 16));
}

uint16_t default_name_position(const std::string& path)
{
    size_t separator = path.find_last_of("\\/");
    return separator == std::string::npos ? 0 : static_cast<uint16_t>(separator + 1);
}

} // namespace

uint32_t crc32(std::span<const uint8_t> data, uint32_t previous)
{
    // The module's tables, built once for every thread of the packer.
    static const bool tables_built = (build_crc_table(), true);
    (void)tables_built;
    return ~crc_update(~previous, data.data(), data.size());
}

void garble(std::span<uint8_t> data, std::string_view password, uint8_t modifier, uint64_t position)
{
    if (password.empty())
        return;
    for (size_t k = 0; k < data.size(); k++)
        data[k] = garble_byte(data[k], modifier,
                              static_cast<uint8_t>(password[(position + k) % password.size()]));
}

std::vector<uint8_t> unix_block(uint8_t kind, uint16_t mode, int64_t seconds, uint32_t nanoseconds)
{
    std::vector<uint8_t> data = {unix_tag_first, unix_tag_second, unix_block_version, kind};
    put16(data, mode);
    put32(data, static_cast<uint32_t>(seconds));
    put32(data, static_cast<uint32_t>(static_cast<uint64_t>(seconds) >> 32));
    put32(data, nanoseconds);
    return data;
}

std::vector<uint8_t> part_block(uint32_t number, uint32_t count, uint64_t offset, uint64_t total_size,
                                uint64_t data_size)
{
    std::vector<uint8_t> data = {part_tag_first, part_tag_second, part_block_version};
    put32(data, number);
    put32(data, count);
    for (uint64_t value : {offset, total_size, data_size}) {
        put32(data, static_cast<uint32_t>(value));
        put32(data, static_cast<uint32_t>(value >> 32));
    }
    return data;
}

std::vector<uint8_t> run_block(uint8_t flags, const std::vector<std::string>& words)
{
    std::vector<uint8_t> data = {run_tag_first, run_tag_second, run_block_version, flags,
                                 static_cast<uint8_t>(words.size())};
    for (const std::string& word : words) {
        data.insert(data.end(), word.begin(), word.end());
        data.push_back(0);
    }
    return data;
}

std::vector<uint8_t> needs_block(const std::vector<std::string>& words)
{
    std::vector<uint8_t> data = {needs_tag_first, needs_tag_second, needs_block_version,
                                 static_cast<uint8_t>(words.size())};
    for (const std::string& word : words) {
        data.insert(data.end(), word.begin(), word.end());
        data.push_back(0);
    }
    return data;
}

std::vector<uint8_t> group_block(uint32_t entry_count, uint8_t flags)
{
    std::vector<uint8_t> data = {group_tag_first, group_tag_second, group_block_version, flags};
    for (unsigned shift = 0; shift < 32; shift += 8)
        data.push_back(static_cast<uint8_t>(entry_count >> shift));
    return data;
}

std::vector<uint8_t> dictionary_block(uint32_t size)
{
    std::vector<uint8_t> data = {dictionary_tag_first, dictionary_tag_second, dictionary_block_version};
    put32(data, size);
    return data;
}

std::span<const uint8_t> as_bytes(std::string_view text)
{
    return {reinterpret_cast<const uint8_t*>(text.data()), text.size()};
}

void ArchiveWriter::frame(const Header& h, uint32_t compressed_size, uint32_t original_size,
                          uint32_t file_crc)
{
    std::vector<uint8_t> basic;
    basic.push_back(h.fixed_size);
    basic.push_back(h.archiver_version);
    basic.push_back(h.minimum_version);
    basic.push_back(h.host_os);
    basic.push_back(h.flags);
    basic.push_back(h.method);
    basic.push_back(h.file_type);
    basic.push_back(h.garble_modifier);
    put32(basic, h.date_time);
    put32(basic, compressed_size);
    put32(basic, original_size);
    put32(basic, file_crc);
    put16(basic, h.name_position.value_or(default_name_position(h.stored_path)));
    put16(basic, h.file_attributes);
    // Bytes from the fixed fields up to fixed_size are written as zeros.
    if (h.fixed_size > basic_fixed_fields)
        basic.resize(h.fixed_size, 0);
    else
        basic.resize(h.fixed_size);
    basic.insert(basic.end(), h.stored_path.begin(), h.stored_path.end());
    if (h.terminate_path)
        basic.push_back(0);
    basic.insert(basic.end(), h.comment.begin(), h.comment.end());
    if (h.terminate_comment)
        basic.push_back(0);

    last_header_offset_ = bytes_.size();
    put16(bytes_, header_signature);
    put16(bytes_, h.basic_header_size.value_or(static_cast<uint16_t>(basic.size())));
    bytes_.insert(bytes_.end(), basic.begin(), basic.end());
    put32(bytes_, h.header_crc.value_or(crc32(basic)));
    for (const auto& extended : h.extended_headers) {
        put16(bytes_, static_cast<uint16_t>(extended.size()));
        bytes_.insert(bytes_.end(), extended.begin(), extended.end());
        put32(bytes_, crc32(extended));
    }
    put16(bytes_, 0);
}

void ArchiveWriter::main_header(Header header)
{
    frame(header, header.compressed_size.value_or(0), header.original_size.value_or(0),
          header.file_crc.value_or(0));
}

void ArchiveWriter::entry(Header header, std::span<const uint8_t> data,
                          std::optional<std::span<const uint8_t>> original)
{
    std::span<const uint8_t> plain = original.value_or(data);
    frame(header, header.compressed_size.value_or(static_cast<uint32_t>(data.size())),
          header.original_size.value_or(static_cast<uint32_t>(plain.size())),
          header.file_crc.value_or(crc32(plain)));
    bytes_.insert(bytes_.end(), data.begin(), data.end());
}

void ArchiveWriter::stored_entry(Header header, std::span<const uint8_t> content,
                                 std::string_view password)
{
    header.method = 0;
    std::vector<uint8_t> data(content.begin(), content.end());
    if (!password.empty()) {
        header.flags |= flag_garbled;
        garble(data, password, header.garble_modifier);
    }
    entry(header, data, content);
}

void ArchiveWriter::end()
{
    last_header_offset_ = bytes_.size();
    put16(bytes_, header_signature);
    put16(bytes_, 0);
}

void ArchiveWriter::raw(std::span<const uint8_t> bytes)
{
    bytes_.insert(bytes_.end(), bytes.begin(), bytes.end());
}

} // namespace writer
