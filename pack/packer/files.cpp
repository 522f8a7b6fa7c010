// Reads that fill a buffer, and small files read whole (see files.h).
#include "pack/packer/files.h"

#include "pack/packer/error.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace packer {

FileDescriptor::~FileDescriptor()
{
    if (descriptor_ >= 0)
        close(descriptor_);
}

FileStart read_file_start(const std::string& path, size_t limit)
{
    FileDescriptor file(open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (file.get() < 0)
        throw PackError(path + ": " + system_error_text(errno));
    FileStart start;
    std::string buffer(limit + 1, '\0');
    size_t filled = 0;
    int error = 0;
    while (filled < buffer.size()) {
        ssize_t got = read(file.get(), buffer.data() + filled, buffer.size() - filled);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            error = errno;
        if (got <= 0)
            break;
        filled += static_cast<size_t>(got);
    }
    if (error != 0)
        throw PackError(path + ": " + system_error_text(error));
    start.longer = filled > limit;
    buffer.resize(filled > limit ? limit : filled);
    start.bytes = std::move(buffer);
    return start;
}

size_t read_into(int descriptor, uint8_t* buffer, size_t size, const std::string& path)
{
    size_t filled = 0;
    while (filled < size) {
        ssize_t got = read(descriptor, buffer + filled, size - filled);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            throw PackError(path + ": " + system_error_text(errno));
        if (got == 0)
            break;
        filled += static_cast<size_t>(got);
    }
    return filled;
}

} // namespace packer
