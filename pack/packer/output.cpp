// The output file (see output.h).  While a temporary file exists,
// the signals that end a program remove it first, so that neither Ctrl-C
// nor a kill leaves it behind.
#include "pack/packer/output.h"

#include "pack/packer/error.h"
#include "pack/packer/files.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

namespace packer {

namespace {

constexpr size_t buffer_limit = 1 << 20;
// Bytes written between two requests to start writing them out.
constexpr uint64_t writeback_step = uint64_t{32} << 20;
// Both modes are cut down by the umask in commit(): with 022 they become 0755 and 0644.
constexpr mode_t executable_mode = 0777;
constexpr mode_t plain_mode = 0666;
constexpr int signals_that_end[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE};

// The temporary file to remove when a signal ends the program; empty when
// there is none.  Written only while no handler is installed.
char pending_removal[PATH_MAX];
// Entry i belongs to signals_that_end[i]; guard_removal() fills the entries and end_guard() puts
// them back. There is one set for the whole process, so only one OutputFile may exist at a time.
struct sigaction previous_actions[std::size(signals_that_end)];
struct sigaction previous_file_size_action;

// Only calls that are allowed inside a signal handler are made here, which is why the path is kept
// in a plain character array.
extern "C" void remove_and_end(int signal_number)
{
    if (pending_removal[0] != '\0')
        unlink(pending_removal);
    ::signal(signal_number, SIG_DFL);
    // The signal is blocked while its handler runs, so it takes effect on return. With the default
    // action back in place, the parent process sees that the signal ended the program.
    raise(signal_number);
}

// Signals ignored when the packer started (as under nohup) stay ignored.
// Passing the file size limit is not a signal but a failed write, which
// is reported like a full disk.
void guard_removal(const std::string& path)
{
    // The path must be in place before the first handler is installed, as a signal may arrive
    // right after that.
    snprintf(pending_removal, sizeof pending_removal, "%s", path.c_str());
    struct sigaction action = {};
    action.sa_handler = remove_and_end;
    sigemptyset(&action.sa_mask);
    for (size_t i = 0; i < std::size(signals_that_end); i++) {
        sigaction(signals_that_end[i], nullptr, &previous_actions[i]);
        if (previous_actions[i].sa_handler != SIG_IGN)
            sigaction(signals_that_end[i], &action, nullptr);
    }
    struct sigaction ignore = {};
    ignore.sa_handler = SIG_IGN;
    // With SIGXFSZ ignored, a write beyond the limit returns EFBIG, which flush() and write_at()
    // turn into a PackError.
    sigaction(SIGXFSZ, &ignore, &previous_file_size_action);
}

void end_guard()
{
    // The handlers go first and the path is cleared after them, so no handler can see it half
    // changed.
    for (size_t i = 0; i < std::size(signals_that_end); i++)
        sigaction(signals_that_end[i], &previous_actions[i], nullptr);
    sigaction(SIGXFSZ, &previous_file_size_action, nullptr);
    pending_removal[0] = '\0';
}

std::string folder_of(const std::string& path)
{
    // "out" gives ".", "/out" gives "/" and "a/b/out" gives "a/b".
    size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string file_name_of(const std::string& path)
{
    // Without a slash, rfind() returns npos, and adding 1 wraps it to 0, so the whole path is the
    // name.
    return path.substr(path.rfind('/') + 1);
}

mode_t current_umask()
{
    // umask() can report the mask only by replacing it, so the old one is put back at once.
    mode_t mask = umask(0);
    umask(mask);
    return mask;
}

} // namespace

void check_output_target(const std::string& target)
{
    struct stat status;
    if (target.empty() || target.back() == '/')
        throw PackError("'" + target + "': OUTPUT must name a file");
    // A failing stat() is no error here: OUTPUT need not exist yet, and other trouble shows when
    // the temporary file is created.
    if (stat(target.c_str(), &status) == 0 && S_ISDIR(status.st_mode))
        throw PackError(target + ": is a folder; OUTPUT must name a file");
}

OutputFile::OutputFile(const std::string& target) : target_(target)
{
    check_output_target(target);
    // The temporary file lies in OUTPUT's own folder because rename() cannot move a file to
    // another file system.
    std::string pattern = folder_of(target) + "/." + file_name_of(target) + ".XXXXXX";
    // mkostemp() writes the chosen name over the X characters, so it needs a writable buffer ended
    // by a NUL.
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    descriptor_ = mkostemp(name.data(), O_CLOEXEC);
    if (descriptor_ < 0)
        throw PackError(target + ": cannot be written: " + system_error_text(errno));
    temporary_path_ = name.data();
    guard_removal(temporary_path_);
}

OutputFile::~OutputFile()
{
    // After commit() the descriptor is already -1. Without it, bytes still in buffer_ are dropped
    // along with the file.
    if (descriptor_ >= 0)
        close(descriptor_);
    if (!committed_)
        unlink(temporary_path_.c_str());
    end_guard();
}

void OutputFile::fail(const std::string& what, int error_number) const
{
    throw PackError(target_ + ": " + what + ": " + system_error_text(error_number));
}

void OutputFile::write_all(const uint8_t* bytes, size_t size)
{
    size_t done = 0;
    while (done < size) {
        ssize_t written = ::write(descriptor_, bytes + done, size - done);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            fail("cannot be written", written < 0 ? errno : ENOSPC);
        done += static_cast<size_t>(written);
    }
    flushed_ += size;
    start_writeback();
}

void OutputFile::start_writeback()
{
    // The kernel starts writing the bytes out to the disk while more are
    // written, so that the sync at the end finds little left to do.  A
    // hint: a file system that takes none is synced at the end all the same.
    if (flushed_ - writeback_from_ < writeback_step)
        return;
    sync_file_range(descriptor_, static_cast<off_t>(writeback_from_), static_cast<off_t>(flushed_ - writeback_from_),
                    SYNC_FILE_RANGE_WRITE);
    writeback_from_ = flushed_;
}

void OutputFile::flush()
{
    write_all(buffer_.data(), buffer_.size());
    buffer_.clear();
}

void OutputFile::write(std::span<const uint8_t> bytes)
{
    size_ += bytes.size();
    // Bytes that would fill the buffer go out as they are, without a copy.
    if (bytes.size() >= buffer_limit) {
        flush();
        for (size_t at = 0; at < bytes.size(); at += buffer_limit)
            write_all(bytes.data() + at, std::min(buffer_limit, bytes.size() - at));
        return;
    }
    while (!bytes.empty()) {
        size_t room = buffer_limit - buffer_.size();
        size_t taken = bytes.size() < room ? bytes.size() : room;
        buffer_.insert(buffer_.end(), bytes.begin(), bytes.begin() + static_cast<long>(taken));
        bytes = bytes.subspan(taken);
        if (buffer_.size() == buffer_limit)
            flush();
    }
}

void OutputFile::write_at(uint64_t offset, std::span<const uint8_t> bytes)
{
    // The bytes to be rewritten may still be in the buffer. pwrite() does not move the file
    // position, so later flushes still append at the end.
    flush();
    size_t done = 0;
    while (done < bytes.size()) {
        ssize_t written = pwrite(descriptor_, bytes.data() + done, bytes.size() - done,
                                 static_cast<off_t>(offset + done));
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            fail("cannot be written", written < 0 ? errno : ENOSPC);
        done += static_cast<size_t>(written);
    }
}

void OutputFile::read_at(uint64_t offset, std::span<uint8_t> bytes)
{
    flush();
    read_final_at(offset, bytes);
}

void OutputFile::read_final_at(uint64_t offset, std::span<uint8_t> bytes) const
{
    size_t done = 0;
    while (done < bytes.size()) {
        ssize_t got = pread(descriptor_, bytes.data() + done, bytes.size() - done, static_cast<off_t>(offset + done));
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            fail("cannot be read back", got < 0 ? errno : EIO);
        done += static_cast<size_t>(got);
    }
}

void OutputFile::truncate(uint64_t size)
{
    flush();
    if (ftruncate(descriptor_, static_cast<off_t>(size)) != 0 ||
        lseek(descriptor_, static_cast<off_t>(size), SEEK_SET) < 0)
        fail("cannot be written", errno);
    size_ = size;
    flushed_ = size;
    writeback_from_ = std::min(writeback_from_, size);
}

void OutputFile::commit(bool executable)
{
    mode_t mode = (executable ? executable_mode : plain_mode) & ~current_umask();
    if (executable)
        mode |= S_IXUSR;
    commit_with_mode(mode);
}

void OutputFile::commit_with_mode(mode_t mode)
{
    flush();
    if (fchmod(descriptor_, mode) != 0)
        fail("cannot set its permissions", errno);
    if (fsync(descriptor_) != 0)
        fail("cannot be written", errno);
    int closed = close(descriptor_);
    descriptor_ = -1;
    if (closed != 0)
        fail("cannot be written", errno);
    if (rename(temporary_path_.c_str(), target_.c_str()) != 0)
        fail("cannot be put in place", errno);
    committed_ = true;
}

} // namespace packer
