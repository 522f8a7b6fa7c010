// vadido-unpack: shows, tests or extracts the archive of a VADIDO
// self-extractor, or a bare archive, with the module's own reading code and
// without running anything the archive carries.
#include "unpack/digest.h"
#include "unpack/options.h"
#include "unpack/reader.h"
#include "unpack/sha256.h"
#include "unpack/show.h"
#include "unpack/signature.h"

#include "api/module_api.h"
#include "common/format/needs_block.h"
#include "common/format/texts.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

namespace {

const char program[] = "vadido-unpack";
const int exit_failure = 1;
const int exit_usage = 2;

// Longest target folder the module takes, with the '/' added behind it.
const size_t max_target_length = 510;

// "vadido-unpack: SUBJECT: what" on standard error, the subject (a path or
// a pattern from the command line) masked.
void tell(const std::string& subject, const char* what)
{
    fprintf(stderr, "%s: ", program);
    module_print_shown(stderr, subject.c_str());
    fprintf(stderr, ": %s\n", what);
}

void complain(const std::string& what, int error_number)
{
    tell(what, strerror(error_number));
}

// Reads the password at the terminal with echo off.
bool ask_password(std::string* password)
{
    int tty = open("/dev/tty", O_RDWR | O_CLOEXEC | O_NOCTTY);
    if (tty < 0) {
        complain("--password needs a terminal (or use --password-file)", errno);
        return false;
    }
    const char prompt[] = "Password: ";
    (void)!write(tty, prompt, sizeof prompt - 1);
    struct termios saved;
    bool echo_off = tcgetattr(tty, &saved) == 0;
    if (echo_off) {
        struct termios quiet = saved;
        quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL);
        tcsetattr(tty, TCSAFLUSH, &quiet);
    }
    password->clear();
    char c;
    while (read(tty, &c, 1) == 1 && c != '\n')
        *password += c;
    if (echo_off)
        tcsetattr(tty, TCSAFLUSH, &saved);
    (void)!write(tty, "\n", 1);
    close(tty);
    return true;
}

// The first line of the file, without its line end.
bool read_password_file(const std::string& path, std::string* password)
{
    FILE* file = fopen(path.c_str(), "re");
    if (file == nullptr) {
        complain(path, errno);
        return false;
    }
    password->clear();
    int c;
    while ((c = fgetc(file)) != EOF && c != '\n')
        *password += static_cast<char>(c);
    bool failed = ferror(file) != 0;
    int error_number = errno;
    fclose(file);
    if (failed) {
        complain(path, error_number);
        return false;
    }
    if (!password->empty() && password->back() == '\r')
        password->pop_back();
    return true;
}

// Makes the folder and its missing parents.
bool make_folders(const std::string& path)
{
    for (size_t at = 1; at <= path.size(); at++) {
        if (at != path.size() && path[at] != '/')
            continue;
        std::string part = path.substr(0, at);
        struct stat status;
        if (stat(part.c_str(), &status) == 0) {
            if (!S_ISDIR(status.st_mode)) {
                complain(part, ENOTDIR);
                return false;
            }
            continue;
        }
        if (mkdir(part.c_str(), 0777) != 0 && errno != EEXIST) {
            complain("cannot make " + part, errno);
            return false;
        }
    }
    return true;
}

bool settle_target(const std::string& target, std::string* directory)
{
    directory->clear();
    if (target.empty())
        return true;
    if (!make_folders(target))
        return false;
    *directory = target;
    if (directory->back() != '/')
        *directory += '/';
    if (directory->size() > max_target_length) {
        tell(target, "target folder path too long");
        return false;
    }
    return true;
}

// The file must be an openable regular file; the reason is the system's.
bool check_file(const std::string& path)
{
    int descriptor = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (descriptor < 0) {
        complain(path, errno);
        return false;
    }
    struct stat status;
    bool regular = fstat(descriptor, &status) == 0 && S_ISREG(status.st_mode);
    close(descriptor);
    if (!regular) {
        tell(path, "not a regular file");
        return false;
    }
    return true;
}

unpack::Action action_of(unpack::Command command)
{
    switch (command) {
    case unpack::Command::test: return unpack::Action::test;
    case unpack::Command::extract: return unpack::Action::extract;
    default: return unpack::Action::read;
    }
}

// Reports the patterns that selected nothing; true when there was one.
bool report_unmatched(const unpack::Options& options, const unpack::ReadResult& result)
{
    bool any = false;
    for (size_t i = 0; i < options.patterns.size(); i++) {
        if (result.pattern_matched[i])
            continue;
        tell(options.patterns[i], "no entry matches");
        any = true;
    }
    return any;
}

// The listing shows the entries read before a failure; --info and --json
// show an archive only when it was read whole.
int show_read_archive(const unpack::Options& options, const unpack::ReadResult& result,
                      const unpack::DigestFacts& digest)
{
    if (options.command == unpack::Command::list && !options.json && result.main_header_read)
        unpack::print_listing(result);
    if (!result.completed)
        return exit_failure;
    if (options.command == unpack::Command::license) {
        if (result.license_parts.empty()) {
            tell(options.file, "the archive has no license");
            return exit_failure;
        }
        if (!unpack::print_license(options.file, result)) {
            complain(options.file, errno);
            return exit_failure;
        }
    } else if (options.command == unpack::Command::info) {
        unpack::FileFacts facts;
        if (!unpack::sha256_of_file(options.file, &facts.sha256)) {
            complain(options.file, errno);
            return exit_failure;
        }
        facts.marker_found =
            unpack::find_module_marker(options.file, result.archive_offset, &facts.marker_version);
        facts.architecture = unpack::module_architecture(options.file, result.archive_offset);
        if (options.json)
            unpack::print_json(options.file, result, &facts, digest);
        else
            unpack::print_info(options.file, result, facts, digest);
    } else if (options.json) {
        unpack::print_json(options.file, result, nullptr, digest);
    }
    return 0;
}

// The public keys of -P and the trusted-keys files; false, each refused
// file named on standard error, when one was refused: what the user asked
// to trust could not be read, so nothing is judged, as in the module.
bool gather_keys(const unpack::Options& options, std::vector<minisign::PublicKey>* keys)
{
    std::vector<std::string> refusals;
    std::string error;
    bool gathered = unpack::gather_keys(options.public_keys, keys, &refusals, &error);
    for (const std::string& refusal : refusals) {
        fprintf(stderr, "%s: Trusted keys refused: ", program);
        module_print_shown(stderr, refusal.c_str());
        fputc('\n', stderr);
    }
    if (!refusals.empty())
        return false;
    if (!gathered) {
        fprintf(stderr, "%s: ", program);
        module_print_shown(stderr, error.c_str());
        fputc('\n', stderr);
    }
    return gathered;
}

// --verify: the digest and the signature, judged against the keys.
int verify(const unpack::Options& options, unpack::DigestFacts* digest,
           const std::vector<minisign::PublicKey>& keys)
{
    if (digest->status == unpack::DigestStatus::none) {
        printf("Digest: none\n");
        fflush(stdout);
        tell(options.file, "has no digest: it cannot be checked");
        return exit_failure;
    }
    printf("Digest: good\n");
    unpack::judge_signature(digest, keys);
    const unpack::SignatureFacts& signature = digest->signature;
    printf("%s\n", module_shown(unpack::signature_line(signature).c_str()));
    if (signature.status == unpack::SignatureStatus::trusted)
        printf("Trusted comment: %s\n", module_shown(signature.signature.trusted_comment.c_str()));
    fflush(stdout);
    switch (signature.status) {
    case unpack::SignatureStatus::trusted: return 0;
    case unpack::SignatureStatus::bad: tell(options.file, "Bad signature"); return exit_failure;
    case unpack::SignatureStatus::legacy: tell(options.file, minisign::legacy_signature_message); return exit_failure;
    default: break;
    }
    if (keys.empty())
        return 0;
    tell(options.file, "Not signed by a trusted key");
    return exit_failure;
}

// --export-signature and --export-signed-part.
int export_parts(const unpack::Options& options, const unpack::DigestFacts& digest)
{
    if (digest.status != unpack::DigestStatus::good) {
        tell(options.file, "has no digest trailer: there is no signed part");
        return exit_failure;
    }
    if (!options.export_signature.empty()) {
        if (!digest.has_signature) {
            tell(options.file, "is not signed: there is no signature to export");
            return exit_failure;
        }
        if (!unpack::export_signature(digest.signature, options.export_signature)) {
            complain(options.export_signature, errno);
            return exit_failure;
        }
    }
    std::string problem;
    if (!options.export_signed_part.empty() &&
        !unpack::export_signed_part(options.file, digest.trailer_start, digest.digest, options.export_signed_part,
                                    &problem)) {
        tell(options.export_signed_part, problem.c_str());
        return exit_failure;
    }
    return 0;
}

// The commands that look at the trailer alone: --verify and the exports.
bool signature_command(unpack::Command command)
{
    return command == unpack::Command::verify || command == unpack::Command::export_parts;
}

} // namespace

int main(int argc, char** argv)
{
    unpack::Options options;
    std::string error;
    if (!unpack::parse_options(argc, argv, &options, &error)) {
        fprintf(stderr, "%s: ", program);
        module_print_shown(stderr, error.c_str());
        fprintf(stderr, "\nTry '%s --help' for more information.\n", program);
        return exit_usage;
    }
    if (options.help) {
        fputs(unpack::help_text, stdout);
        return 0;
    }
    if (options.version) {
        printf("%s %s\n", program, VADIDO_VERSION);
        return 0;
    }
    std::string password;
    bool with_password = false;
    if (options.ask_password || !options.password_file.empty()) {
        bool got = options.ask_password ? ask_password(&password)
                                        : read_password_file(options.password_file, &password);
        if (!got)
            return exit_failure;
        with_password = true;
    }
    if (!check_file(options.file))
        return exit_failure;
    std::vector<minisign::PublicKey> keys;
    bool keys_used = options.command == unpack::Command::verify || options.command == unpack::Command::info;
    if (keys_used && !gather_keys(options, &keys))
        return exit_failure;

    unpack::ReadRequest request;
    request.file = options.file;
    request.archive_only = options.archive_only;
    request.action = action_of(options.command);
    request.patterns = options.patterns;
    if (request.action == unpack::Action::extract &&
        !settle_target(options.target, &request.target_directory))
        return exit_failure;
    request.yes = options.yes;
    request.keep_existing = options.keep_existing;
    request.update = options.update;
    request.freshen = options.freshen;
    request.keep_damaged = options.keep_damaged;
    request.quiet = options.quiet;
    request.password = with_password ? password.c_str() : nullptr;
    request.progress = isatty(STDOUT_FILENO) == 1;
    // The listing shows each entry as it is read; a test or an extraction
    // keeps none.
    if (options.command == unpack::Command::list && !options.json)
        request.entry_done = unpack::print_entry_line;
    else if (request.action != unpack::Action::read)
        request.entry_done = [](const unpack::EntryRecord&) {};

    // The digest is checked first: a test or an extraction of a damaged
    // file ends before any entry is read.
    unpack::DigestFacts digest;
    if (!unpack::check_file_digest(options.file, &digest)) {
        complain(options.file, errno);
        return exit_failure;
    }
    if (request.action != unpack::Action::read && digest.status == unpack::DigestStatus::damaged) {
        tell(options.file, digest.problem);
        return exit_failure;
    }
    if (signature_command(options.command) && digest.status == unpack::DigestStatus::damaged) {
        tell(options.file, digest.problem);
        return exit_failure;
    }
    request.trailer_found = digest.trailer_found;

    module_install_break();
    unpack::ReadResult result;
    unpack::read_archive(request, program, &result);
    int code = result.exit_code;
    unpack::judge_digest(&digest, result.secured, result.completed, result.archive_end);
    if (signature_command(options.command)) {
        if (!result.completed)
            return exit_failure;
        if (digest.status == unpack::DigestStatus::damaged) {
            tell(options.file, digest.problem);
            return exit_failure;
        }
        return options.command == unpack::Command::verify ? verify(options, &digest, keys)
                                                          : export_parts(options, digest);
    }
    if (options.command == unpack::Command::info)
        unpack::judge_signature(&digest, keys);
    if (request.action == unpack::Action::read && show_read_archive(options, result, digest) != 0)
        code = exit_failure;
    // A listing ends with the line; a trailer found misplaced only once
    // the archive was read ends a test or an extraction with it too.
    if (digest.status == unpack::DigestStatus::damaged) {
        fflush(stdout);
        tell(options.file, digest.problem);
        code = exit_failure;
    }
    // A tested or extracted archive ended with the same line before it was read.
    if (request.action == unpack::Action::read && !result.unknown_need.empty()) {
        char line[sizeof needs_newer_module_message + needs_word_length_limit];
        snprintf(line, sizeof line, needs_newer_module_message, result.unknown_need.c_str());
        fflush(stdout);
        tell(options.file, line);
        code = exit_failure;
    }
    if (result.entry_errors > 0)
        tell(options.file, (std::to_string(result.entry_errors) + " error(s) in entries").c_str());
    // After a failure the entries behind it were never seen.
    if (result.completed && report_unmatched(options, result))
        code = exit_failure;
    fflush(stdout);
    return code;
}
