// Shared part of the damage sweeps: a small archive with one entry of every
// kind, the map of where its headers and entry data lie, and the run of one
// damaged copy of it with t (with and without the password), l (and v when
// damaged header fields are taken) and x, each in a fresh folder, checked
// for the properties every run must have.
//
// The entries that l lists, that t tests and that x extracts must be the
// same, in the same order, up to where each run stops: an archive must not
// show one set of entries and process another (see check_same_walk).
//
// vadido-unpack runs over the same copy with --list, --test and --extract:
// it reads with the module's code, so it must take up the same entries.
//
// A run must end by itself with exit code 0 or 1, print a message (standard
// output not empty and ending in a line feed; for vadido-unpack, one line
// "vadido-unpack: FILE: ..." on standard error for a failure), print nothing
// else on standard error (where a sanitizer would report), and write nothing
// but inside its working folder.  After x, no file may claim to be complete when it is
// not: see check_extracted_files for the exact rule.
#pragma once

#include "common/format/archive_format.h"
#include "pack/compressor/compress.h"
#include "platform/archive_stream.h"
#include "tests/support/sfx.h"

#include <gtest/gtest.h>

#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace damage {

inline const std::string password = "sesame";
inline const uint32_t archive_date = pack_date_time(2024, 5, 17, 9, 41, 12);
inline constexpr int run_timeout_seconds = 60;
inline constexpr long long run_file_size_limit = 1 << 20; // far above every entry
inline const std::string unpack_program = VADIDO_UNPACK_PATH;
inline const std::string key_file_name = "key"; // the password, for vadido-unpack

// A range of archive offsets, [begin, end).
struct Span {
    size_t begin = 0;
    size_t end = 0;
    bool holds(size_t offset) const { return offset >= begin && offset < end; }
};

struct SweepArchive {
    std::vector<uint8_t> bytes;
    std::map<std::string, std::string> files; // path as extracted -> content x must write
    std::set<std::string> folders;            // folders x may make
    std::set<std::string> contents;           // every entry's content, decoded and extracted
    std::vector<Span> headers;                // every header frame and the end marker
    std::vector<Span> data;                   // every entry's data
    Span pausing;                             // where damage can make a garbled entry's data bad
    std::vector<Span> garbled_frames;         // frames of the garbled entries
};

// Deterministic text with repeats at many distances, so that its compressed
// form uses literals, short and long matches and codes of many lengths.
inline std::string varied_text(size_t size, unsigned seed)
{
    static const char* const words[] = {"archive", "entry", "header", "block", "window",
                                        "match", "literal", "byte"};
    std::string text;
    uint32_t state = seed;
    while (text.size() < size) {
        state = state * 1103515245u + 12345u;
        text += words[(state >> 16) % 8];
        text += (state >> 8) % 7 == 0 ? ".\n" : " ";
        if ((state >> 4) % 11 == 0)
            text += std::to_string(state % 1000);
    }
    text.resize(size);
    return text;
}

inline std::vector<uint8_t> noise(size_t size, uint32_t seed)
{
    std::vector<uint8_t> bytes(size);
    for (uint8_t& byte : bytes) {
        seed = seed * 1664525u + 1013904223u;
        byte = static_cast<uint8_t>(seed >> 24);
    }
    return bytes;
}

// The sweep's self-extractor archive:
//   RAW.BIN        stored, 160 bytes of noise, with an extended header
//   PACK.TXT       compressed, 2,000 bytes of text
//   KEY.BIN        stored and garbled
//   KEY.TXT        compressed and garbled
//   DIR            a directory entry
//   DIR/NOTE.TXT   a stored text entry from another host (bit 7 is cleared
//                  on the way out)
class ArchiveBuilder {
public:
    ArchiveBuilder()
    {
        writer::Header main = sfx::main_header("Sweep\n", archive_date);
        writer_.main_header(main);
        result_.headers.push_back({0, writer_.bytes().size()});
    }

    void stored(const std::string& path, const std::vector<uint8_t>& content,
                std::string_view key = {}, std::vector<std::vector<uint8_t>> extended = {})
    {
        writer::Header header = sfx::file_header(path, archive_date);
        header.extended_headers = std::move(extended);
        writer_.stored_entry(header, content, key);
        note(path, content.size(), std::string(content.begin(), content.end()));
    }

    void compressed(const std::string& path, const std::string& text, std::string_view key = {})
    {
        std::vector<uint8_t> original(text.begin(), text.end());
        std::vector<uint8_t> data = compressor::compress(original, compressor::best_method).value();
        writer::Header header = sfx::file_header(path, archive_date);
        header.method = compressor::best_method;
        if (!key.empty()) {
            header.flags |= flag_garbled;
            writer::garble(data, key, header.garble_modifier);
        }
        writer_.entry(header, data, std::span<const uint8_t>(original));
        note(path, data.size(), text);
    }

    void directory(const std::string& path)
    {
        writer::Header header = sfx::file_header(path, archive_date);
        header.file_type = file_type_directory;
        writer_.entry(header, {});
        note_frame(0);
        result_.folders.insert(slashed(path));
        result_.contents.insert(""); // what it holds when taken as a file
    }

    void foreign_text(const std::string& path, const std::string& text)
    {
        writer::Header header = sfx::file_header(path, archive_date);
        header.file_type = file_type_text;
        header.host_os = host_unix;
        writer_.stored_entry(header, sfx::bytes_of(text));
        std::string written = text;
        for (char& c : written)
            c = static_cast<char>(c & 0x7F);
        note(path, text.size(), written);
        result_.contents.insert(text); // as written when its host is taken as this one
    }

    SweepArchive finish()
    {
        size_t start = writer_.bytes().size();
        writer_.end();
        result_.headers.push_back({start, writer_.bytes().size()});
        result_.bytes = writer_.bytes();
        return result_;
    }

    size_t size() const { return writer_.bytes().size(); }

    Span last_frame() const { return result_.headers.back(); }

    // The data of the entry added last, with the end of its frame (the
    // last extended header size, which says where that data starts).
    Span last_data() const { return {result_.headers.back().end - 2, writer_.bytes().size()}; }

private:
    static std::string slashed(std::string path)
    {
        std::replace(path.begin(), path.end(), '\\', '/');
        return path;
    }

    void note_frame(size_t data_size)
    {
        size_t end = writer_.bytes().size();
        result_.headers.push_back({writer_.last_header_offset(), end - data_size});
        if (data_size > 0)
            result_.data.push_back({end - data_size, end});
    }

    void note(const std::string& path, size_t data_size, const std::string& written)
    {
        note_frame(data_size);
        std::string name = slashed(path);
        result_.files[name] = written;
        result_.contents.insert(written);
        for (size_t slash = name.find('/'); slash != std::string::npos;
             slash = name.find('/', slash + 1))
            result_.folders.insert(name.substr(0, slash));
    }

    writer::ArchiveWriter writer_;
    SweepArchive result_;
};

inline SweepArchive sweep_archive()
{
    ArchiveBuilder builder;
    builder.stored("RAW.BIN", noise(160, 1), {}, {sfx::bytes_of("extra")});
    builder.compressed("PACK.TXT", varied_text(2000, 2));
    builder.stored("KEY.BIN", noise(60, 3), password);
    Span garbled_stored = builder.last_frame();
    builder.compressed("KEY.TXT", varied_text(100, 4), password);
    Span pausing = builder.last_data();
    Span garbled_compressed = builder.last_frame();
    builder.directory("DIR");
    builder.foreign_text("DIR\\NOTE.TXT", "A note from another system: caf\xE9, na\xEFve.\n");
    SweepArchive archive = builder.finish();
    archive.pausing = pausing;
    archive.garbled_frames = {garbled_stored, garbled_compressed};
    return archive;
}

// Bytes of the header frame of a stored entry at `path` without extended
// headers.
inline size_t stored_frame_size(const std::string& path)
{
    writer::ArchiveWriter writer;
    writer.stored_entry(sfx::file_header(path, archive_date), {});
    return writer.bytes().size();
}

// An archive larger than the archive stream's buffer, which the module
// fills from the archive's start on, a buffer at a time:
//   FILL.BIN   stored, so long that the next header starts a little before
//              the first buffer's end
//   BIG.TXT    compressed, its data running across the second buffer's end
//   TAIL.BIN   stored, short
inline SweepArchive boundary_archive(size_t straddle)
{
    ArchiveBuilder builder;
    size_t fill = archive_buffer_size - straddle - builder.size() - stored_frame_size("FILL.BIN");
    builder.stored("FILL.BIN", noise(fill, 5));
    builder.compressed("BIG.TXT", varied_text(64000, 6));
    builder.stored("TAIL.BIN", noise(40, 7));
    return builder.finish();
}

// ---------------------------------------------------------------------------
// One damaged copy and its runs
// ---------------------------------------------------------------------------

// One damage done to the archive.
struct Damage {
    enum Kind {
        cut,   // the archive cut to its first `position` bytes
        flip,  // bit position % 8 of byte position / 8 flipped
        sealed // flipped inside the basic header of the frame at `frame`,
               // whose CRC is then made to match, so the value is taken
    } kind;
    size_t position;
    size_t frame = 0;

    size_t offset() const { return kind == cut ? position : position / 8; }

    std::string label() const
    {
        if (kind == cut)
            return "cut at " + std::to_string(position);
        return "bit " + std::to_string(position % 8) + " of byte " + std::to_string(position / 8) +
               (kind == flip ? " flipped" : " flipped, the header CRC made to match");
    }

    std::vector<uint8_t> apply(const std::vector<uint8_t>& bytes) const
    {
        if (kind == cut)
            return std::vector<uint8_t>(bytes.begin(), bytes.begin() + static_cast<long>(position));
        std::vector<uint8_t> damaged = bytes;
        damaged[position / 8] ^= static_cast<uint8_t>(1u << (position % 8));
        if (kind == sealed) {
            size_t size = damaged[frame + 2] | damaged[frame + 3] << 8;
            std::span<const uint8_t> basic(damaged.data() + frame + 4, size);
            uint32_t crc = writer::crc32(basic);
            for (int i = 0; i < 4; i++)
                damaged[frame + 4 + size + i] = static_cast<uint8_t>(crc >> (8 * i));
        }
        return damaged;
    }
};

struct Command {
    const char* name;
    std::vector<std::string> arguments;
    bool writes;
    bool sealed_only; // only sealed damage changes what it shows
    bool walked;      // its entries are compared with those of l, t and x
    bool unpack = false; // a run of vadido-unpack over the self-extractor
};

inline const std::vector<Command>& commands()
{
    static const std::vector<Command> list = {
        {"t", {"-t", "-g" + password}, false, false, true},
        {"t without the password", {"-t"}, false, false, true},
        {"l", {"-l"}, false, false, true},
        {"v", {"-v"}, false, true, false},
        {"x", {"-x", "-y", "-g" + password}, true, false, true},
        {"vadido-unpack --list", {"--list"}, false, false, true, true},
        {"vadido-unpack --test", {"--test", "--password-file", "../" + key_file_name}, false, false, true, true},
        {"vadido-unpack --extract", {"--extract", "--yes", "--password-file", "../" + key_file_name},
         true, false, true, true},
    };
    return list;
}

// Runs the command: the self-extractor with its arguments, or vadido-unpack
// with its arguments and the self-extractor behind them.
inline sfx::RunResult run_command(const Command& command, const std::string& exe,
                                  const sfx::RunOptions& options)
{
    if (!command.unpack)
        return sfx::run(exe, command.arguments, options);
    std::vector<std::string> arguments = command.arguments;
    arguments.push_back(exe);
    return sfx::run(unpack_program, arguments, options);
}

inline std::vector<std::string> lines_of(const std::string& text)
{
    std::vector<std::string> lines;
    size_t start = 0;
    for (size_t end = text.find('\n'); end != std::string::npos; end = text.find('\n', start)) {
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    if (start < text.size())
        lines.push_back(text.substr(start));
    return lines;
}

inline bool ends_with(const std::string& text, const std::string& end)
{
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// A path as the module prints it: control characters shown as '?'.
inline std::string shown(std::string text)
{
    for (char& c : text)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F)
            c = '?';
    return text;
}

// Whether x named `path` in a line "Extracting PATH, <progress>Data error!".
inline bool reported_damaged(const std::string& out, const std::string& path)
{
    const std::string head = "Extracting " + shown(path) + ", ";
    for (const std::string& line : lines_of(out))
        if (line.rfind(head, 0) == 0 && ends_with(line, "Data error!"))
            return true;
    return false;
}

// ---------------------------------------------------------------------------
// What l, t and x took up
// ---------------------------------------------------------------------------

// The entries one run took up, in order, and whether it read the archive to
// its end (its totals line is there).
struct Walk {
    std::vector<std::string> names;
    bool completed = false;
};

inline std::string without_trailing_blanks(std::string text)
{
    text.erase(text.find_last_not_of(' ') + 1);
    return text;
}

inline bool is_totals_line(const std::string& line)
{
    static const std::string file_count = " file(s)";
    return line == "------------ ---------- ---------- -----" ||
           (ends_with(line, file_count) && line.find_first_not_of(" 0123456789") == line.size() - file_count.size());
}

// Whether `line` is a listing record: 13 columns (a name of at most 12
// characters and a blank, or 13 blanks behind a longer name's line), then
// the figures.
inline bool is_listing_record(const std::string& line)
{
    long original = 0, compressed = 0;
    unsigned whole = 0, thousandths = 0, day[3] = {}, time[3] = {};
    unsigned long crc = 0;
    int end = 0;
    return line.size() > 13 && line[12] == ' ' &&
           sscanf(line.c_str() + 13, "%ld %ld %u.%3u %2u-%2u-%2u %2u:%2u:%2u %8lX%n", &original, &compressed,
                  &whole, &thousandths, &day[0], &day[1], &day[2], &time[0], &time[1], &time[2], &crc,
                  &end) == 11 &&
           end > 0;
}

// The names l lists: each record is a name padded to 12 columns and a blank
// before the figures, or a longer name alone on its line with the figures
// on the next one behind 13 blanks.
inline Walk listed_entries(const std::string& out)
{
    static const std::string column_rule =
        "------------ ---------- ---------- ----- ----------------- -------- ---- ----";
    Walk walk;
    std::vector<std::string> lines = lines_of(out);
    auto line = std::find(lines.begin(), lines.end(), column_rule);
    line = line == lines.end() ? lines.begin() : line + 1;
    for (; line != lines.end(); ++line) {
        walk.completed = walk.completed || is_totals_line(*line);
        if (walk.completed)
            continue;
        if (is_listing_record(*line)) {
            walk.names.push_back(without_trailing_blanks(line->substr(0, 12)));
        } else if (line + 1 != lines.end() && line[1].rfind(std::string(13, ' '), 0) == 0 &&
                   is_listing_record(line[1])) {
            walk.names.push_back(without_trailing_blanks(*line));
            ++line;
        }
    }
    return walk;
}

// The stored paths vadido-unpack --list shows: a record is the mode (ten
// characters), the size right-aligned in ten columns, the date and time to
// the minute ("YYYY-MM-DD hh:mm"), then the path; the total line ("N
// entries, B bytes, P packed bytes") when it read to the end.
inline bool unpack_record_path(const std::string& line, std::string* path)
{
    static const std::string date_shape = "dddd-dd-dd dd:dd";
    if (line.size() < 11 || std::string("-dl").find(line[0]) == std::string::npos || line[10] != ' ')
        return false;
    size_t at = line.find_first_not_of(' ', 11);
    if (at == std::string::npos)
        return false;
    at = line.find_first_not_of("-0123456789", at);
    if (at == std::string::npos || line[at] != ' ' || line.size() < at + 1 + date_shape.size() + 1)
        return false;
    for (size_t k = 0; k < date_shape.size(); k++) {
        char c = line[at + 1 + k];
        if (date_shape[k] == 'd' ? !isdigit(static_cast<unsigned char>(c)) : c != date_shape[k])
            return false;
    }
    at += 1 + date_shape.size();
    if (line[at] != ' ')
        return false;
    *path = line.substr(at + 1);
    return true;
}

inline Walk unpack_listed_entries(const std::string& out)
{
    Walk walk;
    for (const std::string& line : lines_of(out)) {
        std::string path;
        if (ends_with(line, " packed bytes") && line.find(" entr") != std::string::npos)
            walk.completed = true;
        else if (!walk.completed && unpack_record_path(line, &path))
            walk.names.push_back(path);
    }
    return walk;
}

// The stored paths t tests and x extracts ("Testing PATH", "Extracting
// PATH, ...") or skips ("..., Skipped PATH").  The first may stand behind
// the archive's comment on its line, when the comment does not end in a
// line break.
inline Walk processed_entries(const std::string& out)
{
    static const std::string testing = "Testing ", extracting = "Extracting ", skipped = "Skipped ";
    Walk walk;
    for (const std::string& line : lines_of(out)) {
        walk.completed = walk.completed || is_totals_line(line);
        size_t at = line.find(skipped);
        if (at != std::string::npos) {
            walk.names.push_back(line.substr(at + skipped.size()));
        } else if ((at = line.find(testing)) != std::string::npos) {
            walk.names.push_back(line.substr(at + testing.size()));
        } else if ((at = line.find(extracting)) != std::string::npos) {
            size_t start = at + extracting.size(), end = line.rfind(", ");
            if (end != std::string::npos && end >= start)
                walk.names.push_back(line.substr(start, end - start));
        }
    }
    return walk;
}

// l reads every header and passes over every entry's data by its size;
// t and x read the same headers and may stop earlier (at bad data, a
// failing write), never later.  So the entries each of them took up are
// the first ones of those l listed, and all of them when it read the
// archive to its end.
inline void check_same_walk(const std::vector<std::pair<std::string, Walk>>& walks,
                            std::vector<std::string>& problems)
{
    auto listed = std::find_if(walks.begin(), walks.end(), [](const auto& walk) { return walk.first == "l"; });
    if (listed == walks.end())
        return;
    const Walk& l = listed->second;
    for (const auto& [name, walk] : walks) {
        if (&walk == &l)
            continue;
        bool agree = walk.names.size() <= l.names.size() &&
                     (!walk.completed || (l.completed && walk.names.size() == l.names.size()));
        for (size_t k = 0; agree && k < walk.names.size(); k++)
            agree = ends_with(without_trailing_blanks(walk.names[k]), l.names[k]);
        if (!agree)
            problems.push_back(name + " took up other entries than l listed (" +
                               std::to_string(walk.names.size()) + (walk.completed ? ", to the end" : "") +
                               " and " + std::to_string(l.names.size()) +
                               (l.completed ? ", to the end" : "") + ")");
    }
}

// What every run must show, whatever the damage.
inline void check_ending(const sfx::RunResult& result, std::vector<std::string>& problems)
{
    if (result.signal != 0)
        problems.push_back("ended by signal " + std::to_string(result.signal) +
                           (result.signal == SIGKILL ? " (did not end by itself)" : ""));
    else if (result.exit_code != 0 && result.exit_code != 1)
        problems.push_back("exit code " + std::to_string(result.exit_code));
    if (!result.err.empty())
        problems.push_back("standard error: " + result.err.substr(0, 2000));
    if (result.out.empty() || result.out.back() != '\n')
        problems.push_back("standard output does not end in a line feed");
    else if (result.out.size() >= 2 && result.out[result.out.size() - 2] == '\n')
        problems.push_back("the run ends without a message line");
    for (const std::string& line : lines_of(result.out))
        if (ends_with(line, "Data error!") && result.exit_code == 0)
            problems.push_back("\"Data error!\" reported, yet exit code 0");
}

// What every run of vadido-unpack must show: an exit code of 0 or 1, and
// on standard error only its own lines: about the file, the one failure
// that ended the read and the count of errors in entries; about an entry,
// "vadido-unpack: PATH: reason" for each that failed, which the count then
// follows.  A failure means the archive was not read to its end.
inline bool check_unpack_ending(const sfx::RunResult& result, const std::string& exe,
                                std::vector<std::string>& problems)
{
    if (result.signal != 0)
        problems.push_back("ended by signal " + std::to_string(result.signal));
    else if (result.exit_code != 0 && result.exit_code != 1)
        problems.push_back("exit code " + std::to_string(result.exit_code));
    bool failed = false;
    bool counted = false;
    int entry_lines = 0;
    const std::string program = "vadido-unpack: ";
    const std::string prefix = program + exe + ": ";
    for (const std::string& line : lines_of(result.err)) {
        if (line.rfind(prefix, 0) == 0) {
            if (ends_with(line, " error(s) in entries"))
                counted = true;
            else
                failed = true;
        } else if (line.rfind(program, 0) == 0 && line.find(": ", program.size()) != std::string::npos &&
                   !counted) {
            entry_lines++;
        } else {
            problems.push_back("standard error: " + result.err.substr(0, 2000));
        }
    }
    if (entry_lines > 0 && !counted)
        problems.push_back("failed entries named, but no count of errors: " + result.err.substr(0, 2000));
    if (!result.err.empty() && result.err.back() != '\n')
        problems.push_back("standard error does not end in a line feed");
    if (result.exit_code == 0 && !result.err.empty())
        problems.push_back("standard error with exit code 0");
    for (const std::string& line : lines_of(result.out))
        if (ends_with(line, "Data error!") && result.exit_code == 0)
            problems.push_back("\"Data error!\" reported, yet exit code 0");
    return !failed;
}

// Empties the working folder before a run that writes.
inline void empty_folder(const std::string& folder)
{
    for (const auto& item : std::filesystem::directory_iterator(folder))
        std::filesystem::remove_all(item.path());
}

// The folder of a variant holds the self-extractor, its working folder and
// the password file, nothing else.
inline void check_nothing_outside(const std::string& folder, const std::string& exe_name,
                                  std::vector<std::string>& problems)
{
    for (const auto& item : std::filesystem::directory_iterator(folder)) {
        std::string name = item.path().filename().string();
        if (name != exe_name && name != "work" && name != key_file_name)
            problems.push_back("wrote outside its folder: " + name);
    }
}

// The rule for files that claim to be complete.  After x, every file in the
// working folder that x wrote and left there is taken by the user as the
// entry it is named after, whole, unless x told otherwise.  So every
// regular file must be the path of a file entry of the archive, and either
// hold exactly what that entry extracts to, or be named in a line
// "Extracting PATH, ...Data error!" of the run's output (which, by
// check_ending, also ends the run with exit code 1 and the error count).
// A fatal end ("Bad file data", "Can't read file!  Damaged file?", ...) is
// no excuse for a file left behind: the exit routine deletes the file being
// written, so after it, too, only files reported "Data error!" may differ.
// Every folder must be a directory entry or a folder of an entry's path;
// nothing else (links, devices, other files) may be there.
//
// When the damage is sealed (the header's CRC matches its damaged fields),
// the archive really names what it names: a path, a file type or a host
// may have changed.  Then a file may have any path, and must hold the whole
// of what some entry of the archive holds, as decoded or as extracted (the
// directory entry holds nothing), unless reported "Data error!".
inline void check_extracted_files(const SweepArchive& archive, const std::string& work,
                                  const sfx::RunResult& result, bool sealed,
                                  std::vector<std::string>& problems)
{
    std::error_code error;
    for (auto it = std::filesystem::recursive_directory_iterator(work, error);
         it != std::filesystem::recursive_directory_iterator(); it.increment(error)) {
        std::string name = std::filesystem::relative(it->path(), work).string();
        auto status = it->symlink_status();
        if (std::filesystem::is_directory(status)) {
            if (!sealed && archive.folders.count(name) == 0)
                problems.push_back("x made a folder no entry names: " + name);
            continue;
        }
        if (!std::filesystem::is_regular_file(status)) {
            problems.push_back("x made something that is neither file nor folder: " + name);
            continue;
        }
        std::string content = sfx::read_file(it->path().string());
        bool whole = sealed ? archive.contents.count(content) != 0
                            : archive.files.count(name) != 0 && archive.files.at(name) == content;
        if (!sealed && archive.files.count(name) == 0)
            problems.push_back("x wrote a file no entry names: " + name);
        else if (!whole && !reported_damaged(result.out, name))
            problems.push_back("x left " + name + " unlike its entry without \"Data error!\"");
    }
}

// Writes the module and `archive` as the self-extractor `path`, as
// sfx::make_sfx does, from one copy of the module read once per process
// (the sweep writes thousands).
inline bool write_sfx(const std::string& path, const std::vector<uint8_t>& archive)
{
    static const std::string module = sfx::read_file(sfx::module_path());
    FILE* out = fopen(path.c_str(), "wb");
    if (out == nullptr)
        return false;
    bool written = fwrite(module.data(), 1, module.size(), out) == module.size() &&
                   (archive.empty() || fwrite(archive.data(), 1, archive.size(), out) == archive.size());
    return fclose(out) == 0 && written && chmod(path.c_str(), 0755) == 0;
}

// Runs every command on one damaged copy; returns what went wrong, each
// line prefixed with the damage and the command.
inline std::vector<std::string> run_variant(const SweepArchive& archive, const Damage& damage)
{
    std::vector<std::string> found;
    sfx::TempDir folder;
    const std::string exe_name = "setup";
    std::string exe = folder / exe_name;
    if (!write_sfx(exe, damage.apply(archive.bytes)))
        return {damage.label() + ": the self-extractor could not be written"};
    std::string work = folder / "work";
    std::filesystem::create_directory(work);
    sfx::write_file(folder / key_file_name, password + "\n");
    std::vector<std::pair<std::string, Walk>> walks;
    std::string outputs;
    for (const Command& command : commands()) {
        if (command.sealed_only && damage.kind != Damage::sealed)
            continue;
        sfx::RunOptions options;
        options.cwd = work;
        options.timeout_seconds = run_timeout_seconds;
        options.file_size_limit = run_file_size_limit;
        empty_folder(work); // each run starts in an empty folder
        sfx::RunResult result = run_command(command, exe, options);
        std::vector<std::string> problems;
        bool unpack_read_whole = true;
        if (command.unpack)
            unpack_read_whole = check_unpack_ending(result, exe, problems);
        else
            check_ending(result, problems);
        check_nothing_outside(folder.path(), exe_name, problems);
        if (command.writes)
            check_extracted_files(archive, work, result, damage.kind == Damage::sealed, problems);
        else if (!std::filesystem::is_empty(work))
            problems.push_back("wrote into its folder");
        for (const std::string& problem : problems)
            found.push_back(damage.label() + ", " + command.name + ": " + problem + "\n--- output:\n" +
                            result.out.substr(0, 3000));
        if (command.walked && !command.unpack) {
            walks.push_back({command.name, command.name == std::string("l") ? listed_entries(result.out)
                                                                             : processed_entries(result.out)});
        } else if (command.walked) {
            Walk walk = command.writes || command.arguments[0] == "--test" ? processed_entries(result.out)
                                                                           : unpack_listed_entries(result.out);
            walk.completed = walk.completed || unpack_read_whole;
            walks.push_back({command.name, walk});
        }
        outputs += std::string("--- ") + command.name + ":\n" + result.out.substr(0, 1500) +
                   result.err.substr(0, 500);
    }
    std::vector<std::string> problems;
    check_same_walk(walks, problems);
    for (const std::string& problem : problems)
        found.push_back(damage.label() + ": " + problem + "\n" + outputs);
    return found;
}

// ---------------------------------------------------------------------------
// Running many variants at once
// ---------------------------------------------------------------------------

// The variants run in worker processes, each of which takes the next
// variant not yet taken and runs its commands one after the other.  Workers
// are processes, not threads: a child started from one thread of a process
// would hold the executables other threads are writing (and the copy of
// a process with many threads busy costs much more).
//
// Most runs are short and busy.  A run that meets bad data in a garbled
// entry waits five seconds before its message, so the variants that may
// (may_pause) get a wide pool of their own, where they mostly sleep.
inline constexpr unsigned busy_workers = 8;
inline constexpr unsigned waiting_workers = 64;
inline const char report_separator = '\x1E';

// Whether the damage may make a garbled entry's data bad: damage to the
// data of the garbled compressed entry, or sealed damage to the header of a
// garbled entry (its method, sizes or modifier).
inline bool may_pause(const SweepArchive& archive, const Damage& damage)
{
    if (damage.kind != Damage::sealed)
        return archive.pausing.holds(damage.offset());
    for (const Span& frame : archive.garbled_frames)
        if (frame.holds(damage.frame))
            return true;
    return false;
}

// A set of variants shared by its workers, with the index of the next one.
struct Queue {
    std::vector<Damage> variants;
    std::atomic<size_t>* next; // in memory shared with the workers
};

[[noreturn]] inline void work(const SweepArchive& archive, Queue& queue, const std::string& report)
{
    FILE* out = fopen(report.c_str(), "wb");
    for (size_t k; out != nullptr && (k = (*queue.next)++) < queue.variants.size();)
        for (const std::string& problem : run_variant(archive, queue.variants[k]))
            fprintf(out, "%s%c", problem.c_str(), report_separator);
    _exit(out != nullptr && fclose(out) == 0 ? 0 : 1);
}

// Runs every variant and reports what went wrong (the first few in full).
inline void sweep(const SweepArchive& archive, const std::vector<Damage>& variants)
{
    void* shared = mmap(nullptr, 2 * sizeof(std::atomic<size_t>), PROT_READ | PROT_WRITE,
                        MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(shared, MAP_FAILED);
    auto* counters = new (shared) std::atomic<size_t>[2] {};
    Queue busy{{}, &counters[0]}, waiting{{}, &counters[1]};
    for (const Damage& damage : variants)
        (may_pause(archive, damage) ? waiting : busy).variants.push_back(damage);

    sfx::TempDir reports;
    std::vector<pid_t> workers;
    for (Queue* queue : {&busy, &waiting}) {
        unsigned width = queue == &busy ? busy_workers : waiting_workers;
        for (size_t i = 0; i < std::min<size_t>(width, queue->variants.size()); i++) {
            std::string report = reports / ("worker" + std::to_string(workers.size()));
            fflush(nullptr);
            pid_t worker = fork();
            if (worker == 0)
                work(archive, *queue, report);
            EXPECT_GT(worker, 0) << "no worker started";
            if (worker > 0)
                workers.push_back(worker);
        }
    }
    std::vector<std::string> found;
    for (size_t i = 0; i < workers.size(); i++) {
        int status = 0;
        while (waitpid(workers[i], &status, 0) < 0 && errno == EINTR) {
        }
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "worker " << i;
        std::string report = sfx::read_file(reports / ("worker" + std::to_string(i)));
        for (size_t start = 0, end; (end = report.find(report_separator, start)) != std::string::npos;
             start = end + 1)
            found.push_back(report.substr(start, end - start));
    }
    munmap(shared, 2 * sizeof(std::atomic<size_t>));

    std::sort(found.begin(), found.end());
    const size_t listed = 20;
    for (size_t i = 0; i < found.size() && i < listed; i++)
        ADD_FAILURE() << found[i];
    EXPECT_EQ(found.size(), 0u) << "problems in " << variants.size() << " variants";
}

} // namespace damage
