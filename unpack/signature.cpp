// The trailer's signature as vadido-unpack checks it (see signature.h).
#include "unpack/signature.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <sodium.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace unpack {

namespace {

// Decides whether the signature in a file's trailer comes from a trusted key, and writes that
// signature or the signed bytes out as files. gather_keys collects public keys from the arguments
// and then from trusted_key_files; judge_signature tries them on the digest and leaves its verdict
// in DigestFacts, which signature_line and signature_status_name put into words. Both exports go
// through write_replacing, so the target path ends up with the complete new file or stays as it
// was. The helpers report failures through errno, which is why it is saved or read before a later
// call can change it.
constexpr char system_keys[] = "/etc/vadido/trusted-keys";
constexpr char user_keys[] = "/vadido/trusted-keys"; // behind the configuration folder
constexpr size_t key_file_limit = 1 << 20;          // bytes read of a key file at most
constexpr size_t copy_piece = 1 << 20;               // bytes copied at a time
constexpr char comment_line_start[] = "untrusted comment:"; // a .pub file's first line

bool write_all(int descriptor, const uint8_t* bytes, size_t count)
{
    // write may take fewer bytes than asked, so the loop goes on behind what was accepted. A count
    // of 0 sets no errno, so ENOSPC gives the callers something to report.
    while (count > 0) {
        ssize_t wrote = write(descriptor, bytes, count);
        if (wrote < 0 && errno == EINTR)
            continue;
        if (wrote <= 0) {
            if (wrote == 0)
                errno = ENOSPC;
            return false;
        }
        bytes += wrote;
        count -= static_cast<size_t>(wrote);
    }
    return true;
}

// The text of an open file of at most key_file_limit bytes.
bool read_text(int descriptor, std::string* text)
{
    char piece[4096];
    for (;;) {
        ssize_t got = read(descriptor, piece, sizeof piece);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return false;
        if (got == 0)
            return true;
        text->append(piece, static_cast<size_t>(got));
        // Checked after each piece, so input without an end stops just past the limit; a file of
        // exactly 1 MiB is still accepted.
        if (text->size() > key_file_limit) {
            errno = EFBIG;
            return false;
        }
    }
}

// Why the trusted-keys file open as `descriptor` is refused; empty when it is not.
std::string refusal_of(int descriptor)
{
    // Asks about the open descriptor, not the path, so the file judged is the one read afterwards
    // even if the path is pointed elsewhere in between.
    struct stat status;
    if (fstat(descriptor, &status) != 0)
        return strerror(errno);
    if (!S_ISREG(status.st_mode))
        return "not a regular file";
    if (status.st_uid != 0 && status.st_uid != geteuid())
        return "owned by another user";
    if ((status.st_mode & (S_IWGRP | S_IWOTH)) != 0)
        return "writable by group or others";
    return "";
}

// One trusted-keys file: a key a line; blank lines, lines that begin with
// '#' and the "untrusted comment:" line of a .pub file are passed over.  A
// line that holds no key refuses the file.
void read_trusted_keys(const std::string& path, std::vector<minisign::PublicKey>* keys,
                       std::vector<std::string>* refusals)
{
    // Without O_NONBLOCK, opening a FIFO that has no writer would wait until one appears; opened
    // this way, refusal_of can turn it down as not a regular file.
    int descriptor = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (descriptor < 0) {
        if (errno != ENOENT && errno != ENOTDIR)
            refusals->push_back(path + ": " + strerror(errno));
        return;
    }
    std::string refusal = refusal_of(descriptor);
    std::string text;
    if (refusal.empty() && !read_text(descriptor, &text))
        refusal = strerror(errno);
    close(descriptor);
    // Keys collect here first, so a file refused at a late line adds none of its earlier keys.
    std::vector<minisign::PublicKey> found;
    size_t at = 0;
    for (int number = 1; refusal.empty() && at < text.size(); number++) {
        size_t end = text.find('\n', at);
        std::string line = text.substr(at, end == std::string::npos ? std::string::npos : end - at);
        at = end == std::string::npos ? text.size() : end + 1;
        size_t first = line.find_first_not_of(" \t\r");
        if (first == std::string::npos || line[first] == '#' ||
            line.compare(first, strlen(comment_line_start), comment_line_start) == 0)
            continue;
        std::string problem;
        if (std::optional<minisign::PublicKey> key = minisign::public_key_from_string(line, &problem))
            found.push_back(*key);
        else
            refusal = "line " + std::to_string(number) + " is not a public key";
    }
    if (!refusal.empty()) {
        refusals->push_back(path + ": " + refusal);
        return;
    }
    keys->insert(keys->end(), found.begin(), found.end());
}

// Writes `path` through a temporary file beside it, renamed into place
// once `fill` has written it whole.
template <typename Fill>
bool write_replacing(const std::string& path, Fill fill)
{
    std::string temporary = path + ".XXXXXX";
    int descriptor = mkstemp(temporary.data());
    if (descriptor < 0)
        return false;
    // umask can be read only by setting it, hence the second call that puts it back. mkstemp
    // creates the file with mode 0600; with a umask of 022 the fchmod below makes it 0644.
    mode_t mask = umask(0);
    umask(mask);
    // The steps stop at the first failure, and its errno is kept because close and unlink may
    // replace it. fsync comes before the rename, so the data is written out before the final name
    // points to it.
    bool done = fchmod(descriptor, 0666 & ~mask) == 0 && fill(descriptor) && fsync(descriptor) == 0;
    int error = errno;
    if (close(descriptor) != 0 && done) {
        done = false;
        error = errno;
    }
    if (done && rename(temporary.c_str(), path.c_str()) == 0)
        return true;
    if (done)
        error = errno;
    unlink(temporary.c_str());
    errno = error;
    return false;
}

} // namespace

std::vector<std::string> trusted_key_files()
{
    std::vector<std::string> files = {system_keys};
    const char* config = getenv("XDG_CONFIG_HOME");
    const char* home = getenv("HOME");
    // The home folder is used when XDG_CONFIG_HOME is unset, empty or relative. With HOME=/home/u
    // alone, the second file is /home/u/.config/vadido/trusted-keys.
    if (config != nullptr && config[0] == '/')
        files.push_back(std::string(config) + user_keys);
    else if (home != nullptr && home[0] == '/')
        files.push_back(std::string(home) + "/.config" + user_keys);
    return files;
}

bool gather_keys(const std::vector<std::string>& arguments, std::vector<minisign::PublicKey>* keys,
                 std::vector<std::string>* refusals, std::string* error)
{
    for (const std::string& argument : arguments) {
        std::string problem;
        // An argument is tried as key text first and as a file name second. A failure here ends
        // the gathering, unlike a refused trusted-keys file, which is only noted; keys from
        // earlier arguments then remain in the list.
        if (std::optional<minisign::PublicKey> key = minisign::public_key_from_string(argument, &problem)) {
            keys->push_back(*key);
            continue;
        }
        int descriptor = open(argument.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
        if (descriptor < 0) {
            *error = "-P " + argument + ": neither a public key nor a file that holds one";
            return false;
        }
        std::string text;
        bool read = read_text(descriptor, &text);
        int read_error = errno;
        close(descriptor);
        std::optional<minisign::PublicKey> key;
        if (read)
            key = minisign::public_key_from_file_text(text, &problem);
        if (!key) {
            *error = "-P " + argument + ": " + (read ? problem : std::string(strerror(read_error)));
            return false;
        }
        keys->push_back(*key);
    }
    for (const std::string& file : trusted_key_files())
        read_trusted_keys(file, keys, refusals);
    return true;
}

void judge_signature(DigestFacts* facts, const std::vector<minisign::PublicKey>& keys)
{
    SignatureFacts& signature = facts->signature;
    if (!facts->has_signature) {
        signature.status = SignatureStatus::unsigned_file;
        return;
    }
    if (signature.status == SignatureStatus::legacy)
        return;
    signature.status = SignatureStatus::unchecked;
    for (const minisign::PublicKey& key : keys) {
        minisign::Check check = minisign::check_signature(signature.signature, facts->digest, key);
        if (check == minisign::Check::good) {
            signature.status = SignatureStatus::trusted;
            return;
        }
        // A bad result does not end the search, since a later key may still be good: bad then good
        // ends as trusted, bad alone as bad. Any other result leaves the status as it was, so
        // without a good or bad one it stays unchecked.
        if (check == minisign::Check::bad)
            signature.status = SignatureStatus::bad;
    }
}

std::string signature_line(const SignatureFacts& facts)
{
    if (facts.status == SignatureStatus::unsigned_file)
        return "Signature: unsigned";
    std::string line = "Signed by key " + minisign::key_id_text(facts.signature.key_id) + ": ";
    switch (facts.status) {
    case SignatureStatus::trusted: return line + "trusted";
    case SignatureStatus::bad: return line + "Bad signature";
    case SignatureStatus::legacy: return line + minisign::legacy_signature_message;
    default: return line + "not checked, key not trusted";
    }
}

const char* signature_status_name(SignatureStatus status)
{
    switch (status) {
    case SignatureStatus::trusted: return "trusted";
    case SignatureStatus::unchecked: return "unchecked";
    case SignatureStatus::bad: return "bad";
    case SignatureStatus::legacy: return "legacy";
    default: return "unsigned";
    }
}

bool export_signature(const SignatureFacts& facts, const std::string& path)
{
    std::string text = minisign::signature_file_text(facts.signature);
    return write_replacing(path, [&](int descriptor) {
        return write_all(descriptor, reinterpret_cast<const uint8_t*>(text.data()), text.size());
    });
}

bool export_signed_part(const std::string& file, uint64_t count, const std::vector<uint8_t>& digest,
                        const std::string& path, std::string* problem)
{
    int input = open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (input < 0) {
        *problem = strerror(errno);
        return false;
    }
    // The bytes copied are hashed again: a file that changed since its
    // digest was checked is not written out.
    crypto_generichash_state state;
    // The digest's length sets the hash's output length, which goes into BLAKE2b itself, so it
    // must be the same in init and final: a shorter digest is not the start of a longer one.
    crypto_generichash_init(&state, nullptr, 0, digest.size());
    bool changed = false;
    std::vector<uint8_t> piece(copy_piece);
    bool done = write_replacing(path, [&](int descriptor) {
        for (uint64_t at = 0; at < count;) {
            size_t size = count - at < copy_piece ? static_cast<size_t>(count - at) : copy_piece;
            ssize_t got = pread(input, piece.data(), size, static_cast<off_t>(at));
            if (got < 0 && errno == EINTR)
                continue;
            if (got <= 0) {
                if (got == 0)
                    errno = EIO;
                return false;
            }
            if (!write_all(descriptor, piece.data(), static_cast<size_t>(got)))
                return false;
            crypto_generichash_update(&state, piece.data(), static_cast<size_t>(got));
            at += static_cast<uint64_t>(got);
        }
        std::vector<uint8_t> copied(digest.size());
        crypto_generichash_final(&state, copied.data(), copied.size());
        // Compared inside the fill step, before the rename: a mismatch returns false, and
        // write_replacing removes the temporary file and leaves path as it was.
        changed = copied != digest;
        return !changed;
    });
    // A mismatch sets no errno, so changed picks the message; otherwise errno still holds what
    // write_replacing put back, and it must be read before the close.
    if (!done)
        *problem = changed ? "the file changed while it was read; nothing written" : strerror(errno);
    close(input);
    return done;
}

} // namespace unpack
