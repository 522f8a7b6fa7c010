// Large files streamed into the output (see streamed.h).
#include "pack/packer/streamed.h"

#include "pack/compressor/compress.h"
#include "pack/compressor/lzma2_coder.h"
#include "pack/packer/archive.h"
#include "pack/packer/compression.h"
#include "pack/packer/error.h"
#include "pack/packer/files.h"
#include "pack/packer/piece_stream.h"
#include "common/format/part_block.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace packer {

namespace {

constexpr size_t piece_size = stream_piece_size;
// Entry data read back at a time to garble it in place.
constexpr size_t garble_step = size_t{1} << 20;

// What identifies the contents of a file that has not changed.
struct FileState {
    uint64_t size = 0;
    timespec modified = {};
};

FileState state_of(int descriptor, const std::string& path)
{
    struct stat status;
    if (fstat(descriptor, &status) != 0)
        throw PackError(path + ": " + system_error_text(errno));
    if (!S_ISREG(status.st_mode))
        throw PackError(path + ": is no longer a regular file");
    return {static_cast<uint64_t>(status.st_size), status.st_mtim};
}

bool same_state(const FileState& a, const FileState& b)
{
    return a.size == b.size && a.modified.tv_sec == b.modified.tv_sec && a.modified.tv_nsec == b.modified.tv_nsec;
}

[[noreturn]] void refuse_changed(const std::string& path)
{
    throw PackError(path + ": changed while it was being packed; nothing was stored for it");
}

// The open file being streamed, with the state it had when it was opened,
// and the range of it that the entry in hand holds: the whole file, or
// one of its parts.
struct StreamedFile {
    const std::string& path;
    FileDescriptor file;
    FileState state;
    uint64_t offset = 0; // where the entry's bytes start in the file
    uint64_t length = 0; // and how many there are

    explicit StreamedFile(const std::string& disk_path)
        // O_NONBLOCK keeps a file swapped for a named pipe from blocking the run.
        : path(disk_path), file(open(disk_path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK))
    {
        if (file.get() < 0)
            throw PackError(path + ": " + system_error_text(errno));
        state = state_of(file.get(), path);
        if (state.size > max_file_size)
            throw PackError(path + ": grew too large while it was being packed");
        length = state.size;
    }

    // Puts the reading position at the start of the entry's bytes.
    void rewind() const
    {
        if (lseek(file.get(), static_cast<off_t>(offset), SEEK_SET) != static_cast<off_t>(offset))
            throw PackError(path + ": " + system_error_text(errno));
    }

    // Reads the next of the entry's bytes, at most `size` of them.
    size_t read(uint8_t* buffer, size_t size, uint64_t read_so_far) const
    {
        uint64_t left = length - std::min(length, read_so_far);
        return read_into(file.get(), buffer, static_cast<size_t>(std::min<uint64_t>(size, left)), path);
    }

    // Refuses the file unless `read` bytes were all the entry holds and the
    // file is as it was.
    void check_unchanged(uint64_t read) const
    {
        if (read != length || !same_state(state, state_of(file.get(), path)))
            refuse_changed(path);
    }
};

// The entry's bytes read in turn, for a PieceStream.
PieceStream::Reader reader_of(const StreamedFile& in)
{
    return [&in, read = uint64_t{0}](uint8_t* buffer, size_t size) mutable {
        size_t got = in.read(buffer, size, read);
        read += got;
        return got;
    };
}

struct DataResult {
    uint64_t compressed_size = 0; // bytes written
    uint32_t crc = 0;             // of the file's bytes read
    uint64_t read = 0;            // file bytes read
    bool helped = false;          // the data written is compressed and smaller than the file
    bool stored = false;          // the data written is the file itself: no piece would get smaller
    bool start_again = false;     // a piece would get smaller behind pieces written as they are
    uint64_t zero_blocks = 0;     // whole aligned blocks of zeros among the bytes read
};

// The CRC a reading must have once it has read so many bytes: those of an
// earlier reading of the same file.
struct EarlierReading {
    uint64_t read = 0;
    uint32_t crc = 0;
};

// Compresses the file into `output`, a piece at a time, each piece primed
// with the bytes before it.  Stops writing once the data is no smaller than
// the file (the file is then stored).  With `probing`, pieces none of whose
// chunks would get smaller are written as they are, until one would: the
// first piece is then compressed, a later one asks the caller to start
// again without probing.
DataResult write_compressed(StreamedFile& in, int method, OutputFile& output, bool probing,
                            const EarlierReading& earlier)
{
    DataResult result;
    compressor::StreamCompressor stream(method);
    bool failed = false;
    PieceStream pieces(reader_of(in), output, piece_size, compressor::stream_prime_size);
    while (Piece* piece = pieces.next()) {
        result.read += piece->got;
        result.crc = piece->crc;
        result.zero_blocks += piece->zero_blocks;
        if (result.read == earlier.read && result.crc != earlier.crc)
            refuse_changed(in.path);
        if (probing && !compressor::incompressible(piece->with_prime(), piece->primed)) {
            if (result.read > piece->got) {
                result.start_again = true;
                return result;
            }
            probing = false;
        }
        // A piece handed back is no longer the caller's: its sizes are taken first.
        if (probing) {
            result.compressed_size += piece->got;
            pieces.done(*piece, piece->own());
        } else if (!failed && result.compressed_size < in.length) {
            failed = !stream.add(piece->with_prime(), piece->primed, piece->out);
            result.compressed_size += piece->out.size();
            pieces.done(*piece, piece->out);
        } else {
            pieces.done(*piece, {});
        }
    }
    pieces.finish();
    in.check_unchanged(result.read);
    if (probing) {
        result.stored = true;
        return result;
    }
    std::vector<uint8_t> last = stream.finish();
    output.write(last);
    result.compressed_size += last.size();
    result.helped = !failed && compressor::compression_helps(result.compressed_size, in.length);
    return result;
}

// Codes the file into `output` as one LZMA2 stream, a piece at a time,
// with a dictionary of at most `dictionary_limit`.  Stops writing once the
// data is no smaller than the file (the file is then stored).
DataResult write_lzma2(StreamedFile& in, uint32_t dictionary_limit, OutputFile& output)
{
    DataResult result;
    compressor::Lzma2StreamCoder coder(compressor::lzma2_dictionary_for(in.state.size, dictionary_limit));
    std::vector<uint8_t> buffer(piece_size);
    std::vector<uint8_t> coded;
    bool failed = false;
    while (size_t got = read_into(in.file.get(), buffer.data(), piece_size, in.path)) {
        result.read += got;
        if (result.read > in.state.size)
            refuse_changed(in.path);
        const std::span<const uint8_t> piece(buffer.data(), got);
        result.crc = writer::crc32(piece, result.crc);
        if (!failed && result.compressed_size < in.state.size) {
            failed = !coder.add(piece, coded);
            output.write(coded);
            result.compressed_size += coded.size();
        }
    }
    in.check_unchanged(result.read);
    if (!failed && result.compressed_size < in.state.size) {
        failed = !coder.finish(coded);
        output.write(coded);
        result.compressed_size += coded.size();
    }
    result.helped = !failed && compressor::compression_helps(result.compressed_size, in.state.size);
    return result;
}

// The file's data under `method` written to `output` at data_offset:
// probed, and compressed from the start again when a piece would get
// smaller only behind pieces written as they are.
DataResult write_data(StreamedFile& in, int method, OutputFile& output, uint64_t data_offset)
{
    DataResult first = write_compressed(in, method, output, true, {});
    if (!first.start_again)
        return first;
    output.truncate(data_offset);
    in.rewind();
    return write_compressed(in, method, output, false, {first.read, first.crc});
}

// Copies the entry's bytes into `output` as they are.
DataResult write_stored(StreamedFile& in, OutputFile& output)
{
    in.rewind();
    DataResult result;
    PieceStream pieces(reader_of(in), output, piece_size, 0);
    while (Piece* piece = pieces.next()) {
        result.read += piece->got;
        result.crc = piece->crc;
        result.zero_blocks += piece->zero_blocks;
        pieces.done(*piece, piece->own());
    }
    pieces.finish();
    in.check_unchanged(result.read);
    result.compressed_size = result.read;
    return result;
}

// Garbles the entry data just written, in place.
void garble_in_place(OutputFile& output, uint64_t offset, uint64_t size, const std::string& password,
                     uint8_t modifier)
{
    std::vector<uint8_t> buffer(garble_step);
    for (uint64_t done = 0; done < size;) {
        std::span<uint8_t> bytes(buffer.data(), static_cast<size_t>(std::min<uint64_t>(garble_step, size - done)));
        output.read_at(offset + done, bytes);
        writer::garble(bytes, password, modifier, done);
        output.write_at(offset + done, bytes);
        done += bytes.size();
    }
}

} // namespace

namespace {

// Writes the entry of the bytes `in` holds (the whole file or a part) at
// the end of `output`, its header with `blocks` as its extended headers;
// the data's whole blocks of zeros are added to `zero_count`.  Returns the
// entry with its header's offset.
std::pair<PreparedEntry, uint64_t> write_one_entry(StreamedFile& in, PreparedEntry entry,
                                                   const EntrySettings& settings, OutputFile& output,
                                                   uint64_t& zero_count)
{
    const uint64_t header_offset = output.size();
    const std::vector<uint8_t> placeholder = entry_header_bytes(entry);
    output.write(placeholder);
    const uint64_t data_offset = output.size();
    in.rewind();
    DataResult data;
    if (settings.method == method_lzma2)
        data = write_lzma2(in, settings.dictionary_limit, output);
    else if (settings.method != method_stored)
        data = write_data(in, settings.method, output, data_offset);
    uint8_t method = static_cast<uint8_t>(settings.method);
    if (data.stored) {
        method = method_stored;
    } else if (!data.helped) {
        const bool compared = settings.method != method_stored;
        output.truncate(data_offset);
        const uint32_t first_crc = data.crc;
        data = write_stored(in, output);
        // The second reading must give what the first did.
        if (compared && data.crc != first_crc)
            refuse_changed(in.path);
        method = method_stored;
    }
    zero_count += data.zero_blocks;
    uint8_t modifier = set_data_fields(entry.header, method, static_cast<uint32_t>(data.compressed_size),
                                       static_cast<uint32_t>(in.length), data.crc, settings);
    if (!settings.password.empty())
        garble_in_place(output, data_offset, data.compressed_size, settings.password, modifier);
    const std::vector<uint8_t> header = entry_header_bytes(entry);
    if (header.size() != placeholder.size())
        throw PackError(in.path + ": the header changed its size"); // cannot happen: every field is fixed
    output.write_at(header_offset, header);
    return {std::move(entry), header_offset};
}

uint64_t tested_part_size = 0; // 0: part_size

} // namespace

void set_part_size_for_tests(uint64_t size)
{
    tested_part_size = size;
}

uint64_t packed_part_size()
{
    return tested_part_size != 0 ? tested_part_size : part_size;
}

bool stored_as_parts(const Source& source)
{
    return !source.is_directory && !source.is_link && source.size >= 2 * packed_part_size();
}

PreparedEntry write_streamed_entry(const Source& source, const EntrySettings& settings, OutputFile& output)
{
    StreamedFile in(source.disk_path);
    uint64_t zero_count = 0;
    if (in.state.size < 2 * packed_part_size())
        return write_one_entry(in, file_entry_start(source, settings), settings, output, zero_count).first;
    // Parts: each its own entry; only the first keeps the Unix block.  The
    // headers are written again once the data bytes of the whole file are
    // known.
    const uint64_t size = packed_part_size();
    const uint64_t count = (in.state.size + size - 1) / size;
    if (count > UINT32_MAX)
        throw PackError(source.path + ": too many parts");
    std::vector<std::pair<PreparedEntry, uint64_t>> parts;
    for (uint64_t number = 1; number <= count; number++) {
        in.offset = (number - 1) * size;
        in.length = std::min(size, in.state.size - in.offset);
        PreparedEntry entry = file_entry_start(source, settings);
        if (number > 1)
            entry.header.extended_headers.clear();
        entry.header.extended_headers.push_back(writer::part_block(
            static_cast<uint32_t>(number), static_cast<uint32_t>(count), in.offset, in.state.size, 0));
        parts.push_back(write_one_entry(in, std::move(entry), settings, output, zero_count));
    }
    const uint64_t data_size = in.state.size - zero_count * hole_block_size;
    for (auto& [entry, header_offset] : parts) {
        std::vector<uint8_t>& block = entry.header.extended_headers.back();
        for (unsigned i = 0; i < 8; i++)
            block[part_data_offset + i] = static_cast<uint8_t>(data_size >> (8 * i));
        output.write_at(header_offset, entry_header_bytes(entry));
    }
    return std::move(parts.back().first);
}

} // namespace packer
