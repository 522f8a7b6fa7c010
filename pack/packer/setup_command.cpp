// The setup command's run block (see setup_command.h).
#include "pack/packer/setup_command.h"

#include "pack/packer/error.h"
#include "pack/writer/archive_writer.h"
#include "common/format/run_block.h"

#include <string>

namespace packer {

namespace {

// A relative program as it is stored: without its leading "./".
std::string stored_program(const std::string& program)
{
    std::string kept = program;
    while (kept.starts_with("./"))
        kept.erase(0, 2);
    return kept;
}

bool has_parent_step(const std::string& path)
{
    size_t start = 0;
    while (start <= path.size()) {
        size_t end = path.find('/', start);
        if (end == std::string::npos)
            end = path.size();
        if (path.compare(start, end - start, "..") == 0 && end - start == 2)
            return true;
        start = end + 1;
    }
    return false;
}

// A relative program must be a packed regular file with a run bit.
void check_packed_program(const std::string& given, const std::string& program, const Options& options,
                          const std::vector<Source>& sources)
{
    std::string quoted = "--run '" + given + "'";
    if (program.empty() || has_parent_step(program))
        throw PackError(quoted + ": give an absolute path or the path of a packed file");
    if (!options.unix_blocks)
        throw PackError(quoted + ": with --no-unix no run bit is stored, so a packed program "
                        "could not be run; give an absolute path");
    for (const Source& source : sources) {
        if (source.path != program)
            continue;
        if (source.is_directory || source.is_link)
            throw PackError(quoted + ": not a regular file");
        if ((source.mode & 0111) == 0)
            throw PackError(quoted + ": the packed file has no run bit");
        return;
    }
    throw PackError(quoted + ": no packed file has the stored path '" + program + "'");
}

} // namespace

std::vector<uint8_t> setup_command_block(const Options& options, const std::vector<Source>& sources)
{
    if (!options.run_program)
        return {};
    const std::string& given = *options.run_program;
    std::string program = given.starts_with("/") ? given : stored_program(given);
    if (!given.starts_with("/"))
        check_packed_program(given, program, options, sources);
    std::vector<std::string> words = {program};
    words.insert(words.end(), options.run_arguments.begin(), options.run_arguments.end());
    if (words.size() > run_word_limit)
        throw PackError("the setup command has " + std::to_string(words.size()) + " words; at most " +
                        std::to_string(run_word_limit));
    for (const std::string& word : words)
        if (word.find('\0') != std::string::npos)
            throw PackError("a word of the setup command holds a NUL byte");
    std::vector<uint8_t> block =
        writer::run_block(options.temporary ? run_flag_temporary : 0, words);
    if (block.size() > run_block_data_limit)
        throw PackError("the setup command takes " + std::to_string(block.size()) +
                        " bytes in the archive; at most " + std::to_string(run_block_data_limit));
    return block;
}

} // namespace packer
