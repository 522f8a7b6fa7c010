// The output file: written under a temporary name beside OUTPUT and renamed
// into place only when it is complete, so that a failed or interrupted run
// leaves no half-written file and an existing OUTPUT stays as it was.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <sys/types.h>
#include <vector>

namespace packer {

// Throws PackError when `target` cannot name the output file (it is a
// folder, or ends with '/').
void check_output_target(const std::string& target);

class OutputFile {
public:
    // Creates the temporary file; throws PackError when OUTPUT cannot be
    // written there.
    explicit OutputFile(const std::string& target);
    // Removes the temporary file unless commit() ran.
    ~OutputFile();
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    void write(std::span<const uint8_t> bytes);
    // Rewrites bytes already written, from `offset` on (a header whose
    // sizes and CRC are known once its data is written).
    void write_at(uint64_t offset, std::span<const uint8_t> bytes);
    // Reads back bytes already written, from `offset` on.
    void read_at(uint64_t offset, std::span<uint8_t> bytes);
    // The same for bytes below flushed(), without touching the buffer, so
    // that another thread may read them while this one writes further on.
    void read_final_at(uint64_t offset, std::span<uint8_t> bytes) const;
    // Writes the buffered bytes to the file.
    void flush();
    // Bytes in the file itself (the rest of size() is buffered).
    uint64_t flushed() const { return flushed_; }
    // Drops every byte from `size` on; writing goes on from there.
    void truncate(uint64_t size);
    // Flushes the file to the disk, gives it its permissions (run bits
    // when `executable`) and renames it to OUTPUT.
    void commit(bool executable);
    // The same with the permission bits `mode` (those of a file rewritten).
    void commit_with_mode(mode_t mode);

    // Bytes written so far: the size OUTPUT will have.
    uint64_t size() const { return size_; }

private:
    void write_all(const uint8_t* bytes, size_t size);
    void start_writeback();
    [[noreturn]] void fail(const std::string& what, int error_number) const;

    std::string target_;
    std::string temporary_path_;
    int descriptor_ = -1;
    std::vector<uint8_t> buffer_;
    uint64_t size_ = 0; // bytes taken by write()
    uint64_t flushed_ = 0;        // bytes in the file: taken by write() and not in buffer_
    uint64_t writeback_from_ = 0; // the kernel was asked to write out the bytes before
    bool committed_ = false;
};

} // namespace packer
