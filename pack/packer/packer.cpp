// vadido-pack's run (see packer.h).
#include "pack/packer/packer.h"

#include "pack/compressor/lzma2_coder.h"
#include "pack/packer/archive.h"
#include "pack/packer/attach.h"
#include "pack/packer/dates.h"
#include "pack/packer/error.h"
#include "pack/packer/files.h"
#include "pack/packer/license.h"
#include "pack/packer/module.h"
#include "pack/packer/needs.h"
#include "pack/packer/options.h"
#include "pack/packer/output.h"
#include "pack/packer/password.h"
#include "pack/packer/pipeline.h"
#include "pack/packer/report.h"
#include "pack/packer/running_digest.h"
#include "pack/packer/setup_command.h"
#include "pack/packer/signature.h"
#include "pack/packer/solid.h"
#include "pack/packer/streamed.h"
#include "pack/packer/trailer.h"
#include "pack/packer/walk.h"
#include "common/format/part_block.h"
#include "common/format/group_block.h"
#include "common/format/license_block.h"
#include "common/format/dictionary_block.h"
#include "common/format/group_block.h"
#include "common/format/part_block.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <optional>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

namespace packer {

namespace {

constexpr char date_variable[] = "SOURCE_DATE_EPOCH";

// Everything a run needs, settled before anything is written.
struct Plan {
    ArchiveInfo archive;
    std::vector<uint8_t> module; // what goes in front of the archive; empty for --archive-only
    EntrySettings entries;
    std::vector<Source> sources;
    std::vector<Unit> units;     // the sources as the pipeline makes them: groups and single entries
    std::unique_ptr<SecretKey> signing_key; // --sign's key, decrypted; none: unsigned
    std::string trusted_comment;            // what the signature's trusted comment says
};

// A password string wiped from memory when it goes.
struct KeyPassword {
    std::string text;
    ~KeyPassword() { sodium_memzero(text.data(), text.size()); }
};

// Solid groups are made when a folder is packed with method 1, 2 or 3
// (method 14 makes groups of its own, see lzma2_groups.h).
bool packs_solid(const Options& options, const std::vector<Source>& sources)
{
    return options.solid && options.method >= method_best && options.method <= method_fastest &&
           std::any_of(sources.begin(), sources.end(), [](const Source& source) { return source.is_directory; });
}

std::optional<std::string> comment_text(const Options& options)
{
    if (options.comment_text)
        return options.comment_text;
    if (!options.comment_file)
        return std::nullopt;
    FileStart start = read_file_start(*options.comment_file, max_comment_length);
    if (start.longer)
        throw PackError(*options.comment_file + ": longer than the " + std::to_string(max_comment_length) +
                        " characters a comment can have");
    return start.bytes;
}

// SOURCE_DATE_EPOCH's seconds when it is set.
std::optional<time_t> fixed_date()
{
    const char* fixed = getenv(date_variable);
    if (fixed == nullptr || *fixed == '\0')
        return std::nullopt;
    char* end = nullptr;
    errno = 0;
    long long seconds = strtoll(fixed, &end, 10);
    if (*end != '\0' || errno != 0 || seconds < 0 || fixed[0] < '0' || fixed[0] > '9')
        throw PackError(std::string(date_variable) + " must be a number of seconds since 1970, not '" +
                        fixed + "'");
    return static_cast<time_t>(seconds);
}

// The archive date: SOURCE_DATE_EPOCH (as UTC) when it is set, else now.
uint32_t archive_date()
{
    std::optional<time_t> fixed = fixed_date();
    return fixed ? packed_utc_time(*fixed) : packed_local_time(time(nullptr));
}

// The password of an encrypted key: from --sign-password-file, else typed.
std::string key_password(const Options& options, const std::string& key_path)
{
    if (options.key_password_file)
        return read_first_line(*options.key_password_file);
    if (!isatty(STDIN_FILENO))
        throw PackError(key_path + " is encrypted; its password is asked at the terminal, but standard "
                        "input is not one; use --sign-password-file FILE");
    return read_typed_line(("Password for " + key_path + ": ").c_str());
}

// --sign: the key read (and decrypted) before anything is packed, and the
// trusted comment, minisign's default with the time SOURCE_DATE_EPOCH
// gives when it is set, so that signed packing stays reproducible.
void plan_signature(const Options& options, Plan& plan)
{
    if (!options.sign_key)
        return;
    plan.signing_key = std::make_unique<SecretKey>();
    KeyPassword password;
    auto ask = [&]() -> const std::string& {
        password.text = key_password(options, *options.sign_key);
        return password.text;
    };
    read_secret_key(*options.sign_key, ask, *plan.signing_key);
    std::string name = options.output.substr(options.output.rfind('/') + 1);
    plan.trusted_comment = options.trusted_comment.value_or(
        default_trusted_comment(name, fixed_date().value_or(time(nullptr))));
}

std::string archive_name(const Options& options)
{
    std::string name = options.archive_name.value_or(options.output.substr(options.output.rfind('/') + 1));
    check_archive_name(name);
    return name;
}

std::optional<FileId> existing_file(const std::string& path)
{
    struct stat status;
    if (stat(path.c_str(), &status) != 0)
        return std::nullopt;
    return FileId{status.st_dev, status.st_ino};
}

std::string password_for(const Options& options)
{
    std::string password;
    if (options.password_file)
        password = read_password_file(*options.password_file);
    else if (options.ask_password)
        password = ask_password();
    return password;
}

Plan make_plan(const Options& options)
{
    Plan plan;
    check_output_target(options.output);
    plan_signature(options, plan);
    plan.archive.comment = archive_comment(comment_text(options), options.command_line);
    plan.archive.name = archive_name(options);
    plan.archive.date_time = archive_date();
    if (options.module_file) {
        plan.module = read_module(*options.module_file, options.architecture);
    } else if (!options.archive_only) {
        std::span<const uint8_t> built_in = choose_built_in_module(options.architecture);
        plan.module.assign(built_in.begin(), built_in.end());
    }
    plan.entries.method = options.method;
    plan.entries.dictionary_limit = options.dictionary_size.value_or(compressor::lzma2_dictionary_largest);
    plan.entries.text_patterns = options.text_patterns;
    plan.entries.unix_blocks = options.unix_blocks;
    WalkSettings walk;
    // Without Unix blocks a link could not be told from a file.
    walk.follow_links = options.follow_links || !options.unix_blocks;
    walk.excluded = existing_file(options.output);
    walk.exclude_patterns = options.exclude_patterns;
    plan.sources = walk_inputs(options.inputs, walk);
    const uint64_t solid_size = options.solid_size != 0 ? options.solid_size : default_solid_size;
    plan.units = units_of(plan.sources, plan.entries, packs_solid(options, plan.sources) ? solid_size : 0);
    std::vector<std::string> needs;
    if (options.digest)
        needs.push_back(digest_need);
    if (std::any_of(plan.sources.begin(), plan.sources.end(), stored_as_parts))
        needs.push_back(parts_need);
    if (has_group(plan.units))
        needs.push_back(solid_need_word);
    if (options.license_file) {
        plan.archive.license_blocks = license_blocks(*options.license_file);
        needs.push_back(license_need);
    }
    // The dictionary the module sets aside for method 14's streams.
    if (std::optional<uint32_t> dictionary = largest_dictionary(plan.units)) {
        needs.push_back(lzma_need);
        plan.archive.dictionary_block = writer::dictionary_block(*dictionary);
    }
    for (const std::string& word : needed_words())
        needs.push_back(word);
    plan.archive.trailer = options.digest;
    plan.archive.needs_block = needs_block_data(needs);
    if (!plan.module.empty())
        check_module_understands(plan.module, options.module_file.value_or("the built-in module"), needs);
    plan.archive.run_block = setup_command_block(options, plan.sources);
    plan.entries.password = password_for(options);
    return plan;
}

uint64_t total_size(const std::vector<Source>& sources)
{
    uint64_t total = 0;
    for (const Source& source : sources)
        total += source.size;
    return total;
}

void write_archive(const Options& options, const Plan& plan, Reporter& reporter)
{
    OutputFile output(options.output);
    // Destroyed before the output, whose file it reads.
    std::optional<RunningDigest> digest;
    if (plan.archive.trailer)
        digest.emplace(output);
    // What is in the file so far is final: only a streamed entry's header
    // is written again, once its data is done.
    auto final_so_far = [&] {
        if (digest)
            digest->follow(output.flushed());
    };
    output.write(plan.module);
    auto put = [&](std::span<const uint8_t> bytes) { output.write(bytes); };
    put(main_header_bytes(plan.archive));
    reporter.start(plan.sources.size(), total_size(plan.sources));
    auto write_entry = [&](const Source& source, PreparedEntry&& entry) {
        final_so_far();
        if (entry.streamed) {
            reporter.added(source, write_streamed_entry(source, plan.entries, output));
            final_so_far();
            return;
        }
        put(entry_header_bytes(entry));
        put(entry.data);
        reporter.added(source, entry);
    };
    prepare_in_order(plan.sources, plan.units, plan.entries, default_limits(plan.entries.method), write_entry);
    put(end_marker_bytes());
    DigestSigner sign;
    if (plan.signing_key)
        sign = [&](std::span<const uint8_t> digest) {
            return signature_block_bytes(sign_digest(*plan.signing_key, digest, plan.trusted_comment));
        };
    if (digest)
        append_trailer(output, *digest, sign);
    uint64_t output_bytes = output.size();
    output.commit(!plan.module.empty());
    reporter.finished(options.output, output_bytes - plan.module.size(), plan.module.size());
}

int pack(const Options& options)
{
    Reporter reporter(options.verbosity, isatty(STDERR_FILENO) != 0);
    Plan plan = make_plan(options);
    write_archive(options, plan, reporter);
    return 0;
}

// --new-key's password: none with --no-password, else from
// --sign-password-file or typed twice.
std::optional<std::string> new_key_password(const Options& options)
{
    if (options.no_key_password)
        return std::nullopt;
    std::string password;
    if (options.key_password_file) {
        password = read_first_line(*options.key_password_file);
    } else {
        if (!isatty(STDIN_FILENO))
            throw PackError("--new-key asks for the key's password at the terminal, but standard input is "
                            "not one; use --sign-password-file FILE or --no-password");
        password = read_typed_line("Password for the new key: ");
        KeyPassword again{read_typed_line("Password again: ")};
        if (again.text != password) {
            sodium_memzero(password.data(), password.size());
            throw PackError("the two passwords differ");
        }
    }
    if (password.empty())
        throw PackError("the password is empty; --no-password makes a key without one");
    return password;
}

int make_new_key(const Options& options)
{
    std::optional<std::string> password = new_key_password(options);
    const std::string& prefix = *options.new_key_prefix;
    minisign::PublicKey key;
    try {
        key = write_new_key(prefix, password);
    } catch (const PackError&) {
        if (password)
            sodium_memzero(password->data(), password->size());
        throw;
    }
    if (password)
        sodium_memzero(password->data(), password->size());
    std::string text = minisign::public_key_file_text(key);
    std::string key_string = text.substr(text.find('\n') + 1);
    key_string.pop_back();
    if (options.verbosity != Verbosity::quiet)
        printf("Secret key %s.key (keep it secret), public key %s.pub, key id %s.\n"
               "Files signed with it are checked with:\n"
               "  vadido-unpack --verify -P %s FILE\n",
               prefix.c_str(), prefix.c_str(), minisign::key_id_text(key.key_id).c_str(), key_string.c_str());
    return 0;
}

} // namespace

int run_packer(const std::vector<std::string>& arguments)
{
    try {
        ParsedCommandLine parsed = parse_command_line(arguments);
        if (parsed.action == Action::show_help)
            fputs(help_text(), stdout);
        else if (parsed.action == Action::show_version)
            fputs(version_text(), stdout);
        else if (parsed.action == Action::list_architectures)
            for (const std::string& name : built_in_architectures())
                printf("%s\n", name.c_str());
        else if (parsed.action == Action::new_key)
            return make_new_key(parsed.options);
        else if (parsed.action == Action::attach_signature)
            attach_signature(*parsed.options.attach_signature, *parsed.options.public_key, parsed.options.output);
        else
            return pack(parsed.options);
        return 0;
    } catch (const PackError& error) {
        for (const std::string& message : error.messages())
            fprintf(stderr, "vadido-pack: %s\n", message.c_str());
        if (error.exit_code() == exit_usage)
            fputs("Try 'vadido-pack --help' for more information.\n", stderr);
        return error.exit_code();
    } catch (const std::bad_alloc&) {
        fputs("vadido-pack: out of memory\n", stderr);
        return exit_failure;
    }
}

} // namespace packer
