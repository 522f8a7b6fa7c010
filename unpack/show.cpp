// Printing an archive read by vadido-unpack (see show.h).  Stored texts go
// through the module's masking (control bytes shown as '?') on a terminal
// listing, and through JSON escaping in the JSON document.
#include "unpack/show.h"

#include "unpack/signature.h"

#include "unpack/json_text.h"

#include "pack/packer/architecture.h"

#include "api/module_api.h"
#include "common/format/archive_format.h"
#include "common/format/packed_date.h"
#include "common/format/unix_block.h"
#include "common/module_marker.h"

#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace unpack {

namespace {

constexpr size_t max_version_length = 32;

bool is_link(const EntryRecord& entry)
{
    return entry.unix_present && entry.unix_kind == unix_kind_link;
}

// The mode shown: the Unix block's permission bits, else what extraction
// would give.
unsigned shown_mode(const EntryRecord& entry)
{
    return entry.unix_present ? entry.unix_mode : module_extraction_mode(entry.file_type, entry.host_os, entry.attributes);
}

char kind_letter(const EntryRecord& entry)
{
    if (is_link(entry))
        return 'l';
    return entry.file_type == file_type_directory ? 'd' : '-';
}

const char* kind_name(const EntryRecord& entry)
{
    if (is_link(entry))
        return "link";
    if (entry.file_type == file_type_directory)
        return "directory";
    return "file";
}

// "rwxr-xr-x" with the set-ID and sticky letters as ls shows them.
std::string permission_text(unsigned mode)
{
    std::string text = "---------";
    const char letters[] = "rwx";
    for (int i = 0; i < 9; i++)
        if (mode & (0400u >> i))
            text[i] = letters[i % 3];
    auto special = [&](unsigned bit, int at, char with_x, char without_x) {
        if (mode & bit)
            text[at] = text[at] == 'x' ? with_x : without_x;
    };
    special(04000, 2, 's', 'S');
    special(02000, 5, 's', 'S');
    special(01000, 8, 't', 'T');
    return text;
}

// Local date and time to the minute: the packed date-time is local already.
std::string minute_text(uint32_t packed)
{
    DateTimeFields f = unpack_date_time(packed);
    char text[32];
    snprintf(text, sizeof text, "%04u-%02u-%02u %02u:%02u", f.year, f.month, f.day, f.hours,
             f.minutes);
    return text;
}

// The Unix block's time as local time: "YYYY-MM-DD hh:mm" with the
// seconds and nanoseconds when `to_the_nanosecond`.
std::string unix_time_text(const EntryRecord& entry, bool to_the_nanosecond)
{
    time_t seconds = static_cast<time_t>(entry.unix_seconds);
    struct tm local;
    if (localtime_r(&seconds, &local) == nullptr)
        return std::to_string(entry.unix_seconds);
    char text[64];
    if (to_the_nanosecond)
        snprintf(text, sizeof text, "%04lld-%02d-%02d %02d:%02d:%02d.%09u",
                 static_cast<long long>(local.tm_year) + 1900, local.tm_mon + 1, local.tm_mday,
                 local.tm_hour, local.tm_min, local.tm_sec, entry.unix_nanoseconds);
    else
        snprintf(text, sizeof text, "%04lld-%02d-%02d %02d:%02d",
                 static_cast<long long>(local.tm_year) + 1900, local.tm_mon + 1, local.tm_mday,
                 local.tm_hour, local.tm_min);
    return text;
}

std::string full_date_text(uint32_t packed)
{
    char text[module_date_time_text_size];
    module_format_date_time(text, packed);
    return text;
}

struct Totals {
    long entries = 0;
    int64_t bytes = 0;
    int64_t packed = 0;
};

Totals selected_totals(const ReadResult& result)
{
    Totals totals;
    for (const EntryRecord& entry : result.entries) {
        if (!entry.selected)
            continue;
        totals.entries++;
        totals.bytes += entry.size;
        totals.packed += entry.packed_size;
    }
    return totals;
}

void print_total_line(const Totals& totals)
{
    printf("%ld %s, %" PRId64 " bytes, %" PRId64 " packed bytes\n", totals.entries,
           totals.entries == 1 ? "entry" : "entries", totals.bytes, totals.packed);
}

} // namespace

uint64_t license_size(const ReadResult& result)
{
    uint64_t size = 0;
    for (const ReadResult::LicensePart& part : result.license_parts)
        size += part.size;
    return size;
}

bool print_license(const std::string& file, const ReadResult& result)
{
    int descriptor = open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (descriptor < 0)
        return false;
    std::string text;
    for (const ReadResult::LicensePart& part : result.license_parts) {
        std::string piece(part.size, '\0');
        if (pread(descriptor, piece.data(), piece.size(), part.at) != static_cast<ssize_t>(piece.size())) {
            close(descriptor);
            errno = errno != 0 ? errno : EIO;
            return false;
        }
        text += piece;
    }
    close(descriptor);
    // Shown as the module shows it: controls as '?', tabs and line ends kept.
    std::string out;
    const unsigned char* bytes = reinterpret_cast<const unsigned char*>(text.c_str());
    for (size_t at = 0; at < text.size();) {
        bool control = false;
        size_t length = bytes[at] < 0x80 ? 1 : module_high_piece(bytes + at, &control);
        for (size_t end = std::min(at + length, text.size()); at < end; at++) {
            unsigned char c = bytes[at];
            bool kept = !control && c != 0x7F && (c >= 0x20 || c == '\t' || c == '\n' || c == '\r');
            out += kept ? static_cast<char>(c) : '?';
        }
    }
    if (!out.empty() && out.back() != '\n')
        out += '\n';
    fputs(out.c_str(), stdout);
    return true;
}

CommentParts split_comment(const std::string& comment)
{
    CommentParts parts;
    if (comment.compare(0, builtin_command_marker_length, builtin_command_marker) != 0) {
        parts.shown = comment;
        return parts;
    }
    parts.has_builtin = true;
    size_t end = comment.find('\n', builtin_command_marker_length);
    if (end == std::string::npos) {
        parts.builtin = comment.substr(builtin_command_marker_length);
        return parts;
    }
    parts.builtin = comment.substr(builtin_command_marker_length, end - builtin_command_marker_length);
    parts.shown = comment.substr(end + 1);
    return parts;
}

bool find_module_marker(const std::string& file, int64_t end, std::string* version)
{
    int descriptor = open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (descriptor < 0 || end <= 0)
        return descriptor >= 0 ? (close(descriptor), false) : false;
    std::string bytes(static_cast<size_t>(end), '\0');
    ssize_t got = pread(descriptor, bytes.data(), bytes.size(), 0);
    close(descriptor);
    if (got <= 0)
        return false;
    bytes.resize(static_cast<size_t>(got));
    size_t at = bytes.find(module_marker_prefix);
    if (at == std::string::npos)
        return false;
    size_t start = at + sizeof module_marker_prefix - 1;
    size_t stop = start;
    while (stop < bytes.size() && bytes[stop] != '\0' && stop - start < max_version_length)
        stop++;
    *version = bytes.substr(start, stop - start);
    return true;
}

std::string module_architecture(const std::string& file, int64_t end)
{
    uint8_t header[64];
    int descriptor = open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (descriptor < 0)
        return "";
    size_t wanted = end < static_cast<int64_t>(sizeof header) ? static_cast<size_t>(end > 0 ? end : 0)
                                                              : sizeof header;
    ssize_t got = pread(descriptor, header, wanted, 0);
    close(descriptor);
    if (got <= 0)
        return "";
    return packer::elf_architecture({header, static_cast<size_t>(got)}).value_or("");
}

namespace {

Totals listed_totals; // of the entries print_entry_line has listed

} // namespace

void print_entry_line(const EntryRecord& entry)
{
    if (!entry.selected)
        return;
    std::string time = entry.unix_present ? unix_time_text(entry, false) : minute_text(entry.date_time);
    printf("%c%s %10" PRIu64 " %s %s", kind_letter(entry), permission_text(shown_mode(entry)).c_str(), entry.size,
           time.c_str(), module_shown(entry.path.c_str()));
    if (entry.parts > 1)
        printf(" (%" PRIu32 " parts)", entry.parts);
    if (is_link(entry))
        printf(" -> %s", entry.link_target_read ? module_shown(entry.link_target.c_str()) : "?");
    printf("\n");
    listed_totals.entries++;
    listed_totals.bytes += static_cast<int64_t>(entry.size);
    listed_totals.packed += static_cast<int64_t>(entry.packed_size);
}

void print_listing(const ReadResult& result)
{
    for (const EntryRecord& entry : result.entries)
        print_entry_line(entry);
    if (result.completed)
        print_total_line(listed_totals);
}

// The setup command as one line: words joined by blanks, a word that holds
// a blank or a byte shown masked (or that is empty) in single quotes, as the
// self-extractor shows it.
// The masked form of the whole text, however long (a word of the setup
// command may pass the 511 bytes module_shown() keeps).
static std::string shown_whole(const std::string& text)
{
    std::string masked;
    char piece[512];
    for (const char* at = text.c_str(); *at != '\0';) {
        at += module_mask_text(at, piece, sizeof piece);
        masked += piece;
    }
    return masked;
}

static std::string setup_command_text(const std::vector<std::string>& words)
{
    std::string line;
    for (const std::string& word : words) {
        std::string masked = shown_whole(word);
        bool quoted = word.empty() || masked != word || word.find(' ') != std::string::npos;
        if (!line.empty())
            line += ' ';
        line += quoted ? "'" + masked + "'" : masked;
    }
    return line;
}

// "good, BLAKE2b-512 HEX", "damaged (the line), BLAKE2b-512 HEX" or "none".
std::string digest_text(const DigestFacts& digest)
{
    std::string text = digest_status_name(digest.status);
    if (digest.problem != nullptr)
        text += std::string(" (") + digest.problem + ")";
    if (!digest.digest_hex.empty())
        text += ", BLAKE2b-512 " + digest.digest_hex;
    return text;
}

// The signature's line and, for a signed file, its trusted comment, which
// only a trusted key's good signature vouches for.
void print_signature(const SignatureFacts& facts)
{
    printf("%s\n", module_shown(signature_line(facts).c_str()));
    if (facts.status == SignatureStatus::unsigned_file)
        return;
    const char* label = facts.status == SignatureStatus::trusted ? "Trusted comment" : "Trusted comment (not checked)";
    printf("%s: %s\n", label, module_shown(facts.signature.trusted_comment.c_str()));
}

std::string signature_json(const SignatureFacts& facts)
{
    if (facts.status == SignatureStatus::unsigned_file)
        return "null";
    return "{\"key_id\": \"" + minisign::key_id_text(facts.signature.key_id) + "\", \"status\": \"" +
           signature_status_name(facts.status) + "\", \"trusted\": " +
           (facts.status == SignatureStatus::trusted ? "true" : "false") +
           ", \"trusted_comment\": " + json_string(facts.signature.trusted_comment) + "}";
}

void print_info(const std::string& file, const ReadResult& result, const FileFacts& facts,
                const DigestFacts& digest)
{
    CommentParts comment = split_comment(result.comment);
    printf("File: %s\n", module_shown(file.c_str()));
    printf("SHA-256: %s\n", facts.sha256.c_str());
    printf("Archive offset: %" PRId64 "\n", result.archive_offset);
    if (facts.marker_found)
        printf("Module marker: " VADIDO_MODULE_MARKER_TEXT "%s (marker found; not a proof of origin)\n",
               module_shown(facts.marker_version.c_str()));
    else
        printf("Module marker: none\n");
    printf("Module architecture: %s\n",
           facts.architecture.empty() ? "none" : (facts.architecture + " (from its ELF header)").c_str());
    printf("Digest: %s\n", digest_text(digest).c_str());
    print_signature(digest.signature);
    printf("Archive name: %s\n", module_shown(result.name.c_str()));
    printf("Archive date: %s\n", full_date_text(result.date_time).c_str());
    if (comment.has_builtin)
        printf("Built-in command line (not applied): %s\n", module_shown(comment.builtin.c_str()));
    else
        printf("Built-in command line (not applied): none\n");
    if (result.setup_words.empty())
        printf("Setup command (not run): none\n");
    else
        printf("Setup command (not run): %s%s\n", setup_command_text(result.setup_words).c_str(),
               result.setup_temporary ? " (in a temporary folder)" : "");
    std::string needs;
    for (const std::string& word : result.needs)
        needs += (needs.empty() ? "" : " ") + word;
    printf("Archive needs: %s\n", needs.empty() ? "none" : needs.c_str());
    if (result.license_parts.empty())
        printf("License: none\n");
    else
        printf("License: present, %" PRIu64 " bytes\n", license_size(result));
    printf("Comment:%s", comment.shown.empty() ? " none\n" : "\n");
    size_t start = 0;
    while (start < comment.shown.size()) {
        size_t end = comment.shown.find('\n', start);
        if (end == std::string::npos)
            end = comment.shown.size();
        printf("  %s\n", module_shown(comment.shown.substr(start, end - start).c_str()));
        start = end + 1;
    }
    print_total_line(selected_totals(result));
}

void print_json(const std::string& file, const ReadResult& result, const FileFacts* facts,
                const DigestFacts& digest)
{
    CommentParts comment = split_comment(result.comment);
    std::string out = "{\n";
    out += "  \"file\": " + json_string(file) + ",\n";
    if (facts != nullptr) {
        out += "  \"sha256\": \"" + facts->sha256 + "\",\n";
        out += "  \"archive_offset\": " + std::to_string(result.archive_offset) + ",\n";
        out += "  \"module_marker\": ";
        out += facts->marker_found ? "{\"found\": true, \"version\": " +
                                         json_string(facts->marker_version) +
                                         ", \"note\": \"not a proof of origin\"},\n"
                                   : std::string("{\"found\": false},\n");
        out += "  \"module_architecture\": " +
               (facts->architecture.empty() ? std::string("null") : json_string(facts->architecture)) + ",\n";
        out += "  \"digest\": {\"status\": \"" + std::string(digest_status_name(digest.status)) + "\", \"blake2b\": " +
               (digest.digest_hex.empty() ? std::string("null") : "\"" + digest.digest_hex + "\"") +
               ", \"problem\": " + (digest.problem != nullptr ? json_string(digest.problem) : std::string("null")) +
               "},\n";
        out += "  \"signature\": " + signature_json(digest.signature) + ",\n";
    }
    out += "  \"name\": " + json_string(result.name) + ",\n";
    out += "  \"date\": " + json_string(full_date_text(result.date_time)) + ",\n";
    out += "  \"comment\": " + json_string(comment.shown) + ",\n";
    out += "  \"builtin_command_line\": " +
           (comment.has_builtin ? json_string(comment.builtin) : std::string("null")) + ",\n";
    if (result.setup_words.empty()) {
        out += "  \"setup_command\": null,\n";
    } else {
        out += "  \"setup_command\": {\"words\": [";
        for (size_t i = 0; i < result.setup_words.size(); i++)
            out += (i == 0 ? "" : ", ") + json_string(result.setup_words[i]);
        out += std::string("], \"temporary\": ") + (result.setup_temporary ? "true" : "false") +
               ", \"run\": false},\n";
    }
    out += "  \"needs\": [";
    for (size_t i = 0; i < result.needs.size(); i++)
        out += (i == 0 ? "" : ", ") + json_string(result.needs[i]);
    out += "],\n";
    out += "  \"license\": " +
           (result.license_parts.empty() ? std::string("null")
                                         : "{\"bytes\": " + std::to_string(license_size(result)) + "}") +
           ",\n";
    out += "  \"entries\": [";
    bool first = true;
    for (const EntryRecord& entry : result.entries) {
        if (!entry.selected)
            continue;
        char crc[16];
        snprintf(crc, sizeof crc, "%08" PRIx32, entry.crc);
        char mode[16];
        snprintf(mode, sizeof mode, "%04o", shown_mode(entry));
        std::string time = entry.unix_present ? unix_time_text(entry, true)
                                              : full_date_text(entry.date_time);
        const char* from_block = entry.unix_present ? "true" : "false";
        out += first ? "\n" : ",\n";
        first = false;
        out += "    {\"path\": " + json_string(entry.path);
        out += ", \"kind\": \"" + std::string(kind_name(entry)) + "\"";
        out += ", \"size\": " + std::to_string(entry.size);
        out += ", \"packed_size\": " + std::to_string(entry.packed_size);
        if (entry.parts > 1)
            out += ", \"parts\": " + std::to_string(entry.parts);
        out += ", \"method\": " + std::to_string(entry.method);
        out += ", \"crc32\": \"" + std::string(crc) + "\"";
        out += ", \"mode\": \"" + std::string(mode) + "\", \"mode_from_unix_block\": " + from_block;
        out += ", \"time\": " + json_string(time) + ", \"time_from_unix_block\": " + from_block;
        out += ", \"link_target\": " +
               (entry.link_target_read ? json_string(entry.link_target) : std::string("null"));
        out += ", \"garbled\": " + std::string(entry.garbled ? "true" : "false") + "}";
    }
    out += first ? "],\n" : "\n  ],\n";
    Totals totals = selected_totals(result);
    out += "  \"totals\": {\"entries\": " + std::to_string(totals.entries) +
           ", \"bytes\": " + std::to_string(totals.bytes) +
           ", \"packed_bytes\": " + std::to_string(totals.packed) + "}\n";
    out += "}\n";
    fputs(out.c_str(), stdout);
}

} // namespace unpack
