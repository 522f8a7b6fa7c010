// Archive assembly (see archive.h).
#include "pack/packer/archive.h"

#include "pack/packer/error.h"
#include "pack/packer/walk.h"

#include <string_view>

namespace packer {

namespace {

constexpr uint8_t file_type_main_header = 2;

void check_comment_text(const std::string& text, const std::optional<std::string>& command_line)
{
    if (text.find('\0') != std::string::npos)
        throw PackError("the comment holds a NUL byte, which would end it there");
    if (!command_line && text.starts_with(builtin_command_marker))
        throw PackError("the comment begins with \"))\", which the self-extractor would take for "
                        "a built-in command line; give that with --command-line");
}

void check_command_line(const std::string& command_line)
{
    if (command_line.find('\n') != std::string::npos)
        throw PackError("the built-in command line must be one line");
    if (command_line.size() > max_builtin_command_length)
        throw PackError("the built-in command line has " + std::to_string(command_line.size()) +
                        " characters; at most " + std::to_string(max_builtin_command_length) + " are read");
}

} // namespace

std::string archive_comment(const std::optional<std::string>& text,
                            const std::optional<std::string>& command_line)
{
    std::string comment;
    if (command_line) {
        check_command_line(*command_line);
        comment = builtin_command_marker + *command_line + "\n";
    }
    if (text) {
        check_comment_text(*text, command_line);
        comment += *text;
        if (!text->empty() && text->back() != '\n')
            comment += '\n';
    }
    if (comment.size() > max_comment_length)
        throw PackError("the comment has " + std::to_string(comment.size()) +
                        " characters (with its last line feed and the built-in command line); "
                        "at most " + std::to_string(max_comment_length) + " are kept");
    return comment;
}

void check_archive_name(const std::string& name)
{
    if (name.size() > max_stored_path_length)
        throw PackError("the archive name has " + std::to_string(name.size()) + " bytes; at most " +
                        std::to_string(max_stored_path_length) + " are kept");
}

void check_header_fits(const writer::Header& header)
{
    size_t size = header.fixed_size + header.stored_path.size() + 1 + header.comment.size() + 1;
    if (size > max_basic_header_size)
        throw PackError(header.stored_path + ": header of " + std::to_string(size) +
                        " bytes; at most " + std::to_string(max_basic_header_size) + " are read");
}

std::vector<uint8_t> main_header_bytes(const ArchiveInfo& info)
{
    writer::Header header;
    header.file_type = file_type_main_header;
    header.stored_path = info.name;
    header.name_position = 0;
    header.comment = info.comment;
    header.date_time = info.date_time;
    // The envelope position (the file CRC field) stays 0: the trailer is
    // found from the end of the file.
    if (info.trailer)
        header.flags |= flag_secured;
    if (!info.needs_block.empty())
        header.extended_headers.push_back(info.needs_block);
    if (!info.run_block.empty())
        header.extended_headers.push_back(info.run_block);
    for (const std::vector<uint8_t>& block : info.license_blocks)
        header.extended_headers.push_back(block);
    if (!info.dictionary_block.empty())
        header.extended_headers.push_back(info.dictionary_block);
    check_header_fits(header);
    writer::ArchiveWriter writer;
    writer.main_header(header);
    return std::move(writer.bytes());
}

std::vector<uint8_t> entry_header_bytes(const PreparedEntry& entry)
{
    check_header_fits(entry.header);
    writer::ArchiveWriter writer;
    // Every size and the CRC are set, so no data is needed for the frame.
    writer.entry(entry.header, {});
    return std::move(writer.bytes());
}

std::vector<uint8_t> end_marker_bytes()
{
    writer::ArchiveWriter writer;
    writer.end();
    return std::move(writer.bytes());
}

} // namespace packer
