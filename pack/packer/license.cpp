// The license the packer stores (see license.h).
#include "pack/packer/license.h"

#include "pack/packer/error.h"
#include "pack/packer/files.h"
#include "common/format/license_block.h"

#include <algorithm>

namespace packer {

namespace {

// The length of the well-formed UTF-8 sequence at `at`, or 0.
size_t sequence_length(const std::string& text, size_t at)
{
    auto byte = [&](size_t i) { return i < text.size() ? static_cast<uint8_t>(text[i]) : 0; };
    uint8_t lead = byte(at);
    if (lead != 0 && lead < 0x80)
        return 1;
    if (lead < 0xC2 || lead > 0xF4)
        return 0;
    size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2;
    uint8_t low = lead == 0xE0 ? 0xA0 : lead == 0xF0 ? 0x90 : 0x80;
    uint8_t high = lead == 0xED ? 0x9F : lead == 0xF4 ? 0x8F : 0xBF;
    if (byte(at + 1) < low || byte(at + 1) > high)
        return 0;
    for (size_t i = 2; i < length; i++)
        if ((byte(at + i) & 0xC0) != 0x80)
            return 0;
    return length;
}

} // namespace

std::optional<size_t> first_bad_utf8(const std::string& text)
{
    for (size_t at = 0; at < text.size();) {
        size_t length = sequence_length(text, at);
        if (length == 0)
            return at;
        at += length;
    }
    return std::nullopt;
}

std::vector<std::vector<uint8_t>> license_blocks(const std::string& path)
{
    FileStart file = read_file_start(path, license_text_limit);
    if (file.longer)
        throw PackError(path + ": a license holds at most " + std::to_string(license_text_limit) + " bytes");
    if (file.bytes.empty())
        throw PackError(path + ": the license is empty");
    if (std::optional<size_t> bad = first_bad_utf8(file.bytes))
        throw PackError(path + ": the license must be UTF-8 text; byte " + std::to_string(*bad) +
                        (file.bytes[*bad] == '\0' ? " is a NUL" : " is not UTF-8"));
    const std::string& text = file.bytes;
    size_t count = (text.size() + license_part_text_limit - 1) / license_part_text_limit;
    std::vector<std::vector<uint8_t>> blocks;
    for (size_t part = 0; part < count; part++) {
        std::vector<uint8_t> block = {license_tag_first, license_tag_second, license_block_version,
                                      static_cast<uint8_t>(part), static_cast<uint8_t>(count)};
        size_t start = part * license_part_text_limit;
        size_t end = std::min(text.size(), start + license_part_text_limit);
        block.insert(block.end(), text.begin() + static_cast<std::ptrdiff_t>(start),
                     text.begin() + static_cast<std::ptrdiff_t>(end));
        blocks.push_back(std::move(block));
    }
    return blocks;
}

} // namespace packer
