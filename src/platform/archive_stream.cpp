// The archive stream over a file descriptor, read in blocks of 8,192 bytes.
#include "platform/archive_stream.h"

#include "common/per_run.h"


#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

PER_RUN ArchiveStream archive_stream;

bool stream_open(const char* path)
{
    stream_close();
    int descriptor = open(path, O_RDONLY | O_CLOEXEC);
    if (descriptor < 0)
        return false;
    archive_stream.open = true;
    archive_stream.descriptor = descriptor;
    archive_stream.buffer_offset = 0;
    archive_stream.position = 0;
    archive_stream.length = 0;
    archive_stream.failed = false;
    return true;
}

void stream_close()
{
    if (archive_stream.open)
        close(archive_stream.descriptor);
    archive_stream.open = false;
    archive_stream.descriptor = -1;
    archive_stream.buffer_offset = 0;
    archive_stream.position = 0;
    archive_stream.length = 0;
    archive_stream.failed = false;
}

// Reads at `offset` into `destination`, retrying interrupted and short reads
// until `count` bytes or the end of the file; a failure counts as the end.
static size_t read_at(int64_t offset, uint8_t* destination, size_t count)
{
    size_t done = 0;
    while (done < count) {
        ssize_t got = pread(archive_stream.descriptor, destination + done,
                            count - done, static_cast<off_t>(offset + done));
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            archive_stream.failed = true;
        if (got <= 0)
            break;
        done += static_cast<size_t>(got);
    }
    return done;
}

bool stream_read_at(uint64_t offset, uint8_t* destination, size_t count)
{
    // Offsets from the file's own size stay far below 2^63.
    return archive_stream.open && read_at(static_cast<int64_t>(offset), destination, count) == count;
}

uint64_t stream_file_size()
{
    struct stat status;
    if (!archive_stream.open || fstat(archive_stream.descriptor, &status) != 0 || status.st_size < 0)
        return 0;
    return static_cast<uint64_t>(status.st_size);
}

size_t stream_refill()
{
    if (!archive_stream.open || archive_stream.failed)
        return 0;
    archive_stream.buffer_offset += archive_stream.position;
    archive_stream.position = 0;
    archive_stream.length = static_cast<uint32_t>(
        read_at(archive_stream.buffer_offset, archive_stream.buffer, archive_buffer_size));
    return archive_stream.length;
}

size_t stream_read_block(uint8_t* destination, size_t count)
{
    size_t done = 0;
    while (done < count) {
        size_t available = archive_stream.length - archive_stream.position;
        if (available == 0) {
            // Large reads bypass the buffer; small ones refill it.
            if (count - done >= archive_buffer_size) {
                int64_t offset = stream_tell();
                size_t got = read_at(offset, destination + done, count - done);
                archive_stream.buffer_offset = offset + static_cast<int64_t>(got);
                archive_stream.position = 0;
                archive_stream.length = 0;
                return done + got;
            }
            if (stream_refill() == 0)
                break;
            continue;
        }
        size_t take = available < count - done ? available : count - done;
        memcpy(destination + done, archive_stream.buffer + archive_stream.position, take);
        archive_stream.position += static_cast<uint32_t>(take);
        done += take;
    }
    return done;
}

void stream_seek(int64_t offset)
{
    if (offset < 0)
        offset = 0;
    int64_t start = archive_stream.buffer_offset;
    if (offset >= start && offset <= start + archive_stream.length) {
        archive_stream.position = static_cast<uint32_t>(offset - start);
        return;
    }
    archive_stream.buffer_offset = offset;
    archive_stream.position = 0;
    archive_stream.length = 0;
}

void stream_skip(uint64_t count)
{
    // Offsets stay far below 2^62; a larger skip lands past any file's end.
    const uint64_t far_offset = uint64_t(1) << 62;
    uint64_t target = static_cast<uint64_t>(stream_tell()) + count;
    stream_seek(static_cast<int64_t>(target < far_offset ? target : far_offset));
}
