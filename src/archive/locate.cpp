// Finding the archive inside the own executable: the end of the executable
// image, then a scan for the first header frame that passes its checks.
//
// Image kinds:
// - a file that starts with "MZ": the image ends where the page counts of
//   its header say (16-bit arithmetic); a signature is looked for below the
//   absolute offset 30,000.
// - an ELF file (of either byte order): the image ends at the largest file
//   extent of its header, program header table, section header table,
//   sections with contents and segments; the scan bound is that end plus
//   30,000.
// - any other file (or a truncated or malformed ELF header): the image ends
//   at 0 and the bound is 30,000.
#include "archive/crc_accumulator.h"
#include "archive/entry_header.h"
#include "archive/header_reader.h"
#include "platform/archive_stream.h"

#include <cstring>

static const int64_t image_page_size = 512;

// ---------------------------------------------------------------------------
// ELF images
// ---------------------------------------------------------------------------

// Extents are computed in unsigned 64-bit numbers that saturate here, far
// past the end of any real file, so that no sum or product overflows.
static const uint64_t far_end = uint64_t(1) << 62;

static uint64_t saturate(uint64_t value)
{
    return value < far_end ? value : far_end;
}

static uint64_t saturating_add(uint64_t a, uint64_t b)
{
    return saturate(saturate(a) + saturate(b));
}

static uint64_t saturating_multiply(uint64_t a, uint64_t b)
{
    a = saturate(a);
    b = saturate(b);
    return (b != 0 && a > far_end / b) ? far_end : a * b;
}

// A number of the ELF file in its own byte order (a module for a big-endian
// machine is big-endian throughout).
static uint64_t elf_number(const uint8_t* bytes, unsigned width, bool big_endian)
{
    uint64_t value = 0;
    for (unsigned i = 0; i < width; i++)
        value = (value << 8) | bytes[big_endian ? i : width - 1 - i];
    return value;
}

// Reads `count` bytes at `offset` without ending the run at the file's end.
static bool read_raw(uint64_t offset, uint8_t* buffer, size_t count)
{
    stream_seek(static_cast<int64_t>(saturate(offset)));
    return stream_read_block(buffer, count) == count;
}

// Field offsets of the two ELF classes that are read.
struct ElfLayout {
    bool big_endian;            // the file's numbers have their highest byte first
    unsigned word;              // width of addresses and offsets: 4 or 8
    unsigned header_size;       // bytes of the file header
    unsigned phoff, shoff;      // where the header holds the table offsets
    unsigned ehsize, phentsize; // where it holds its 16-bit sizes and counts
    unsigned phnum, shentsize, shnum;
    unsigned p_offset, p_filesz;          // segment entry fields
    unsigned sh_type, sh_offset, sh_size; // section entry fields
};

static const ElfLayout elf32 = {false, 4, 52, 28, 32, 40, 42, 44, 46, 48, 4, 16, 4, 16, 20};
static const ElfLayout elf64 = {false, 8, 64, 32, 40, 52, 54, 56, 58, 60, 8, 32, 4, 24, 32};

static const uint32_t section_without_contents = 8; // occupies no file bytes

// A table of program or section header entries.
struct ElfTable {
    uint64_t offset;      // where the table starts in the file
    unsigned count;       // number of entries
    unsigned entry_size;  // bytes per entry
    unsigned start_field; // entry field with the file offset of the contents
    unsigned size_field;  // entry field with their size in the file
    bool sections;        // section entries (those without contents skipped)
};

// The largest end of the table itself and of the contents its entries
// describe; false when an entry cannot be read.
static bool table_extent(const ElfLayout& elf, const ElfTable& table, uint64_t* end)
{
    uint8_t entry[64];
    *end = saturating_add(table.offset, saturating_multiply(table.count, table.entry_size));
    if (table.count == 0)
        return true;
    if (table.entry_size < table.size_field + elf.word || table.entry_size > sizeof entry)
        return false;
    for (unsigned i = 0; i < table.count; i++) {
        uint64_t at = saturating_add(table.offset, saturating_multiply(i, table.entry_size));
        if (!read_raw(at, entry, table.entry_size))
            return false;
        if (table.sections &&
            elf_number(entry + elf.sh_type, 4, elf.big_endian) == section_without_contents)
            continue;
        uint64_t entry_end =
            saturating_add(elf_number(entry + table.start_field, elf.word, elf.big_endian),
                           elf_number(entry + table.size_field, elf.word, elf.big_endian));
        if (entry_end > *end)
            *end = entry_end;
    }
    return true;
}

// The end of an ELF image, or -1 when the file is no readable ELF file.
static int64_t elf_image_end(const uint8_t* ident)
{
    const uint8_t class_32 = 1, class_64 = 2, little_endian_data = 1, big_endian_data = 2;
    if ((ident[5] != little_endian_data && ident[5] != big_endian_data) ||
        (ident[4] != class_32 && ident[4] != class_64))
        return -1;
    ElfLayout elf = ident[4] == class_64 ? elf64 : elf32;
    elf.big_endian = ident[5] == big_endian_data;
    uint8_t header[64];
    if (!read_raw(0, header, elf.header_size))
        return -1;
    auto field = [&](unsigned at, unsigned width) {
        return static_cast<unsigned>(elf_number(header + at, width, elf.big_endian));
    };
    ElfTable segments = {elf_number(header + elf.phoff, elf.word, elf.big_endian), field(elf.phnum, 2),
                         field(elf.phentsize, 2), elf.p_offset, elf.p_filesz, false};
    ElfTable sections = {elf_number(header + elf.shoff, elf.word, elf.big_endian), field(elf.shnum, 2),
                         field(elf.shentsize, 2), elf.sh_offset, elf.sh_size, true};
    uint64_t end = field(elf.ehsize, 2) > elf.header_size ? field(elf.ehsize, 2) : elf.header_size;
    uint64_t segments_end, sections_end;
    if (!table_extent(elf, segments, &segments_end) || !table_extent(elf, sections, &sections_end))
        return -1;
    if (segments_end > end)
        end = segments_end;
    if (sections_end > end)
        end = sections_end;
    return static_cast<int64_t>(end);
}

// ---------------------------------------------------------------------------
// The image end
// ---------------------------------------------------------------------------

// The end of an MZ image by the page counts of its header, in 16-bit
// arithmetic; a last-page count of 0 is taken literally.
static int64_t mz_image_end()
{
    stream_seek(2);
    uint16_t last_page_bytes = read_word();
    uint16_t pages = read_word();
    return static_cast<uint16_t>((pages - 1) * image_page_size + last_page_bytes);
}

void skip_exe_image()
{
    uint8_t magic[6] = {};
    stream_seek(0);
    size_t got = stream_read_block(magic, sizeof magic);
    int64_t image_end = 0;
    archive_reader.scan_bound = archive_scan_window;
    if (got >= 2 && magic[0] == 'M' && magic[1] == 'Z') {
        image_end = mz_image_end();
    } else if (got == sizeof magic && memcmp(magic, "\x7F" "ELF", 4) == 0) {
        int64_t end = elf_image_end(magic);
        if (end >= 0) {
            image_end = end;
            archive_reader.scan_bound = static_cast<int64_t>(saturating_add(static_cast<uint64_t>(end), archive_scan_window));
        }
    }
    stream_seek(image_end);
}

// ---------------------------------------------------------------------------
// The scan
// ---------------------------------------------------------------------------

// Searches from offset p (whose byte is in c) for the bytes 0x60 0xEA below
// the scan bound; returns the offset of the 0x60, or the bound.  The byte
// that follows a 0x60 is the next one tested, so in 0x60 0x60 0xEA the
// signature is found at the second 0x60.
static int64_t search_signature(int64_t p, uint8_t c)
{
    while (p < archive_reader.scan_bound) {
        if (c == header_signature_first) {
            c = read_byte();
            if (c == header_signature_second)
                return p;
        } else {
            c = read_byte();
        }
        p++;
    }
    return p;
}

void find_archive()
{
    int64_t p = stream_tell();
    while (p < archive_reader.scan_bound) {
        stream_seek(p);
        p = search_signature(p, read_byte());
        if (p >= archive_reader.scan_bound)
            break;
        uint16_t size = read_word();
        if (size <= max_basic_header_size && read_checked_basic_header(size)) {
            stream_seek(p);
            return;
        }
        p++; // resume behind the rejected signature's first byte
    }
}
