// The module in front of the archive (see module.h).
#include "pack/packer/module.h"

#include "pack/packer/architecture.h"
#include "pack/packer/error.h"
#include "pack/packer/files.h"
#include "common/module_marker.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>

namespace packer {

namespace {

constexpr std::string_view executable_magic = "\x7f" "ELF";
constexpr std::string_view marker_prefix = module_marker_prefix;
// A version is a short run of these characters ended by a NUL byte.
constexpr std::string_view version_characters = "0123456789.+~-abcdefghijklmnopqrstuvwxyz";
constexpr size_t max_version_size = 32;
constexpr size_t read_chunk = 1 << 16;
constexpr std::string_view knows_prefix = module_knows_prefix;
// More words than a marker lists are not taken as a list.
constexpr size_t max_known_words = 256;

// The version in `rest`, the bytes behind a marker prefix, when they hold one.
std::optional<std::string> version_at(std::span<const uint8_t> rest)
{
    // The count stops at 33 at the latest, one past the limit, which is enough to tell a version
    // that is too long: 32 characters and a NUL pass, 33 do not.
    size_t size = 0;
    while (size < rest.size() && size <= max_version_size && rest[size] != 0 &&
           version_characters.find(static_cast<char>(rest[size])) != std::string_view::npos)
        size++;
    // The size is compared with rest.size() before rest[size] is read, so a version cut off by the
    // end of the bytes gives nothing instead of a read past them.
    if (size == 0 || size > max_version_size || size == rest.size() || rest[size] != 0)
        return std::nullopt;
    return std::string(rest.begin(), rest.begin() + static_cast<long>(size));
}

std::vector<uint8_t> read_whole(const std::string& path)
{
    FileDescriptor file(open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (file.get() < 0)
        throw PackError(path + ": " + system_error_text(errno));
    std::vector<uint8_t> bytes;
    for (;;) {
        size_t filled = bytes.size();
        bytes.resize(filled + read_chunk);
        ssize_t got = read(file.get(), bytes.data() + filled, read_chunk);
        // errno is saved at once, since the resize that trims the unfilled part of the chunk may
        // change it. An interrupted read adds no bytes and the loop tries again.
        int error = errno;
        bytes.resize(filled + (got > 0 ? static_cast<size_t>(got) : 0));
        if (got == 0)
            return bytes;
        if (got < 0 && error != EINTR)
            throw PackError(path + ": " + system_error_text(error));
    }
}

bool starts_as_executable(std::span<const uint8_t> bytes)
{
    // Bytes shorter than the magic are compared at their own length, so they differ from it and
    // nothing behind their end is read.
    size_t size = std::min(bytes.size(), executable_magic.size());
    return std::string_view(reinterpret_cast<const char*>(bytes.data()), size) == executable_magic;
}

// The first marker with a valid version in a module's bytes: its version
// and the bytes behind the version's NUL.
struct MarkerFound {
    std::string version;
    std::span<const uint8_t> rest; // the bytes behind the version's NUL
};

std::optional<MarkerFound> find_marker(std::span<const uint8_t> bytes)
{
    auto at = bytes.begin();
    for (;;) {
        at = std::search(at, bytes.end(), marker_prefix.begin(), marker_prefix.end());
        if (at == bytes.end())
            return std::nullopt;
        at += static_cast<long>(marker_prefix.size());
        if (std::optional<std::string> version = version_at({at, bytes.end()}))
            return MarkerFound{*version, {at + static_cast<long>(version->size()) + 1, bytes.end()}};
    }
}

} // namespace

std::optional<std::string> module_version(std::span<const uint8_t> bytes)
{
    std::optional<MarkerFound> marker = find_marker(bytes);
    return marker ? std::optional<std::string>(marker->version) : std::nullopt;
}

std::vector<std::string> module_known_words(std::span<const uint8_t> bytes)
{
    std::optional<MarkerFound> marker = find_marker(bytes);
    std::vector<std::string> words;
    if (!marker || marker->rest.size() < knows_prefix.size() ||
        !std::equal(knows_prefix.begin(), knows_prefix.end(), marker->rest.begin()))
        return words;
    std::string word;
    for (auto at = marker->rest.begin() + static_cast<long>(knows_prefix.size());
         at != marker->rest.end() && words.size() <= max_known_words; ++at) {
        if (*at == 0 || *at == ' ') {
            if (!word.empty())
                words.push_back(word);
            word.clear();
            if (*at == 0)
                return words;
        } else {
            word += static_cast<char>(*at);
        }
    }
    return {}; // a list without its NUL, or of more words, is no list
}

std::vector<uint8_t> read_module(const std::string& path, const std::optional<std::string>& architecture)
{
    // The kind is checked before the file is opened, so that a FIFO never
    // blocks the packer.
    struct stat status;
    if (stat(path.c_str(), &status) != 0)
        throw PackError(path + ": " + system_error_text(errno));
    if (!S_ISREG(status.st_mode))
        throw PackError(path + ": the module must be a file");
    std::vector<uint8_t> bytes = read_whole(path);
    if (!starts_as_executable(bytes))
        throw PackError(path + ": not an executable file, so it cannot be the module");
    std::string found = elf_architecture(bytes).value_or("unknown");
    if (!module_version(bytes))
        throw PackError(path + ": not a VADIDO module (an executable for " + found +
                        " that carries no module marker)");
    std::string wanted = architecture ? architecture_named(*architecture).value_or(*architecture) : found;
    if (wanted != found)
        throw PackError(path + ": a VADIDO module for " + found + ", not for " + wanted);
    return bytes;
}

} // namespace packer
