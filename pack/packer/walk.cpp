// The input walk (see walk.h).
#include "pack/packer/walk.h"

#include "pack/packer/error.h"
#include "common/path_pattern.h"
#include "common/format/archive_format.h"
#include "common/format/texts.h"
#include "common/format/unix_block.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <dirent.h>
#include <memory>
#include <set>
#include <sys/stat.h>
#include <unistd.h>

namespace packer {

namespace {

// Turns the input arguments into a flat, ordered list of entries, going down into folders.
// walk_inputs gives every argument to one Walk, so stored paths and refusals are shared between
// them. Each path goes through add, which sends it on by its kind, and push makes the entry; child
// calls add again for what a folder holds. Refusals are thrown as PackError, noted by input or
// child, and thrown together by take, which must therefore be called last.
constexpr char stored_separator = '\\';
constexpr mode_t write_bits = S_IWUSR | S_IWGRP | S_IWOTH;

// An inode number is unique only within its device, so both are needed. Hard links to one file,
// and different paths to one folder, give the same identity.
FileId id_of(const struct stat& status)
{
    return {status.st_dev, status.st_ino};
}

std::string join(const std::string& folder, const std::string& name)
{
    // Leaving out "." keeps "./" from the front of paths: "." and "a" give "a", while "x" and "a"
    // give "x/a".
    if (folder == ".")
        return name;
    return folder.ends_with('/') ? folder + name : folder + "/" + name;
}

// stat() that follows links, with a clear refusal for links that lead
// nowhere.
struct stat followed_status_of(const std::string& path)
{
    struct stat status;
    if (stat(path.c_str(), &status) == 0)
        return status;
    // Saved now because the lstat below may overwrite errno, and the messages need the error of
    // the first call.
    int error = errno;
    struct stat link;
    if (lstat(path.c_str(), &link) == 0 && S_ISLNK(link.st_mode)) {
        if (error == ELOOP)
            throw PackError(path + ": symbolic links that lead to each other in a loop");
        throw PackError(path + ": symbolic link to something that does not exist");
    }
    throw PackError(path + ": " + system_error_text(error));
}

// The status of `path` itself, or of what it leads to when links are
// followed.
struct stat status_of(const std::string& path, bool follow_links)
{
    if (follow_links)
        return followed_status_of(path);
    struct stat status;
    if (lstat(path.c_str(), &status) != 0)
        throw PackError(path + ": " + system_error_text(errno));
    return status;
}

// The target of the link at `path`.
std::string link_target_of(const std::string& path, const struct stat& status)
{
    // readlink cuts a long target short without an error and adds no end mark. The spare byte
    // makes that visible: a target of 5 bytes gets a buffer of 6, and a result of 5 is known to be
    // whole. A result that fills the buffer may be cut, so the read is repeated with twice the
    // room, which also covers links that report a size of 0.
    std::string target(static_cast<size_t>(status.st_size) + 1, '\0');
    for (;;) {
        ssize_t length = readlink(path.c_str(), target.data(), target.size());
        if (length < 0)
            throw PackError(path + ": " + system_error_text(errno));
        if (static_cast<size_t>(length) < target.size()) {
            target.resize(static_cast<size_t>(length));
            return target;
        }
        target.resize(target.size() * 2); // it grew since it was looked at
    }
}

// The names in a folder, but for "." and "..", in byte order.
std::vector<std::string> folder_names(const std::string& path)
{
    std::unique_ptr<DIR, int (*)(DIR*)> folder(opendir(path.c_str()), closedir);
    if (!folder)
        throw PackError(path + ": " + system_error_text(errno));
    std::vector<std::string> names;
    // readdir returns null both at the end and on failure, and only errno tells them apart. It is
    // cleared before each call, as the work in the loop body may have set it.
    errno = 0;
    while (const dirent* item = readdir(folder.get())) {
        std::string name = item->d_name;
        if (name != "." && name != "..")
            names.push_back(std::move(name));
        errno = 0;
    }
    if (errno != 0)
        throw PackError(path + ": " + system_error_text(errno));
    // The order readdir gives depends on the file system; sorting makes the order of entries
    // depend on the names alone.
    std::sort(names.begin(), names.end());
    return names;
}

// The identities of the folders above a folder, up to the root.
std::vector<FileId> folders_above(const std::string& path)
{
    // Links are resolved first, so the chain holds the real parents. For "/a/b" it gets "/a" and
    // then "/", which is looked up when the prefix has become empty. The folder itself is left
    // out, or add_folder would take it for a loop at once. When the path cannot be resolved the
    // chain is empty.
    std::vector<FileId> chain;
    char resolved[PATH_MAX];
    if (realpath(path.c_str(), resolved) == nullptr)
        return chain;
    std::string prefix = resolved;
    while (!prefix.empty() && prefix != "/") {
        prefix.erase(prefix.find_last_of('/'));
        struct stat status;
        if (stat(prefix.empty() ? "/" : prefix.c_str(), &status) == 0)
            chain.push_back(id_of(status));
    }
    return chain;
}

// The path on disk of a path read from `folder` ("" for the current one).
std::string on_disk(const std::string& folder, const std::string& path)
{
    if (folder.empty())
        return path;
    // For "." the folder itself is the place on disk, so that no "/." is added to it.
    return path == "." ? folder : join(folder, path);
}

class Walk {
public:
    // Only a reference to the settings is kept, so they must outlive the walk.
    explicit Walk(const WalkSettings& settings) : settings_(settings) {}

    void input(const Input& argument)
    {
        try {
            std::string path = normalise_input(argument.path);
            // The current folder itself is not matched against the patterns; its contents are, one
            // by one, in child.
            if (path != "." && is_excluded(path, settings_.exclude_patterns))
                return;
            // The argument as typed is looked at, so that "file/" fails as
            // the system says rather than passing as "file".
            struct stat status = status_of(on_disk(argument.folder, argument.path), settings_.follow_links);
            std::string disk_path = on_disk(argument.folder, path);
            // Set afresh for each input, since an input may lie anywhere. The folders above it are
            // included so that a followed link leading up out of the input is found as a loop the
            // first time it is met.
            open_folders_ = S_ISDIR(status.st_mode) ? folders_above(disk_path) : std::vector<FileId>{};
            add(path, disk_path, status);
        } catch (const PackError& refusal) {
            refusals_.push_back(refusal.what());
        }
    }

    std::vector<Source> take()
    {
        // One refusal is enough to withhold the whole list, so a caller never gets a partial one.
        // The entries are moved out, which leaves the walk spent.
        if (!refusals_.empty())
            throw PackError(refusals_);
        return std::move(sources_);
    }

private:
    // A path inside a folder being walked; a refusal is noted and the
    // walk goes on with the next one.
    void child(const std::string& path, const std::string& disk_path)
    {
        // Tested before the path is looked at, so an excluded path that could not be read or
        // stored causes no refusal, and an excluded folder is never opened.
        if (is_excluded(path, settings_.exclude_patterns))
            return;
        try {
            add(path, disk_path, status_of(disk_path, settings_.follow_links));
        } catch (const PackError& refusal) {
            refusals_.push_back(refusal.what());
        }
    }

    void add(const std::string& path, const std::string& disk_path, const struct stat& status)
    {
        // Writing the output would replace this input before it is read.
        if (settings_.excluded && id_of(status) == *settings_.excluded)
            throw PackError(disk_path + ": is also the OUTPUT, which would replace it; choose another OUTPUT");
        if (S_ISDIR(status.st_mode))
            add_folder(path, disk_path, status);
        else if (S_ISREG(status.st_mode))
            add_file(path, disk_path, status);
        else if (S_ISLNK(status.st_mode))
            add_link(path, disk_path, status);
        else
            throw PackError(disk_path + ": " + special_kind(status.st_mode) +
                            "; only files, folders and links to them can be packed");
    }

    void add_folder(const std::string& path, const std::string& disk_path, const struct stat& status)
    {
        FileId id = id_of(status);
        // Only the folders on the way down to this one count. Two links side by side to the same
        // folder are no loop, and both are walked.
        if (std::find(open_folders_.begin(), open_folders_.end(), id) != open_folders_.end())
            throw PackError(disk_path + ": leads back into a folder that holds it (a symbolic link loop)");
        // The current folder gets no entry of its own; its contents stand at the top level. The
        // result of push is not looked at: a folder given twice is walked again, and push drops
        // the entries already there.
        if (path != ".")
            push(path, disk_path, status, true);
        open_folders_.push_back(id);
        for (const std::string& name : folder_names(disk_path))
            child(join(path, name), join(disk_path, name));
        open_folders_.pop_back();
    }

    void add_file(const std::string& path, const std::string& disk_path, const struct stat& status)
    {
        if (static_cast<uint64_t>(status.st_size) > max_file_size)
            throw PackError(disk_path + ": " + std::to_string(status.st_size) +
                            " bytes; files of 4 EiB (2^62 bytes) or more cannot be stored");
        // Asked here so that an unreadable file is refused together with the other inputs, during
        // the walk, rather than when its data is read.
        if (access(disk_path.c_str(), R_OK) != 0)
            throw PackError(disk_path + ": " + system_error_text(errno));
        push(path, disk_path, status, false);
    }

    // A link is stored with its target, which must lead to a place inside
    // the packed tree by the rule the self-extractor checks, and never by
    // the display program's name.
    void add_link(const std::string& path, const std::string& disk_path, const struct stat& status)
    {
        std::string target = link_target_of(disk_path, status);
        if (target.size() > link_target_limit)
            throw PackError(disk_path + ": symbolic link with a target of " + std::to_string(target.size()) +
                            " bytes; at most " + std::to_string(link_target_limit) +
                            " can be stored; give -L (--follow-links) to store what it points to");
        size_t name_at = path.rfind('/');
        // Only the last part of the path is compared, so the name is refused in every folder: for
        // "a/b" the comparison starts at "b".
        if (path.compare(name_at == std::string::npos ? 0 : name_at + 1, std::string::npos, display_program_name) == 0)
            throw PackError(disk_path + ": symbolic link named " + display_program_name +
                            ", which the self-extractor never makes (it runs its display program by that "
                            "name); give -L (--follow-links) to store what it points to");
        // Judged from the stored path, not the disk path, because the link will be made at the
        // stored place.
        if (!link_target_safe(target.data(), target.size(), link_folders_above(path.c_str())))
            throw PackError(disk_path + ": symbolic link to \"" + target +
                            "\", which leads out of the packed tree; give -L (--follow-links) to "
                            "store what it points to");
        // push returns null for a repeated stored path, and there is nothing to fill in then. The
        // pointer leads into sources_ and holds only until the next entry is added. The size is
        // set again from the target as read, before the target is moved away.
        if (Source* source = push(path, disk_path, status, false)) {
            source->is_link = true;
            source->size = target.size();
            source->link_target = std::move(target);
        }
    }

    // Adds the entry of `path`; nullptr when its stored path came before.
    Source* push(const std::string& path, const std::string& disk_path, const struct stat& status,
                 bool is_directory)
    {
        Source source;
        source.disk_path = disk_path;
        source.path = path;
        // May throw, so it comes before anything is recorded; a refused path leaves neither a
        // taken name nor an entry.
        source.stored_path = stored_path_of(path);
        // The first entry of a stored path wins, whichever input it came from.
        if (!stored_.insert(source.stored_path).second)
            return nullptr;
        source.is_directory = is_directory;
        // One write bit for anyone is enough to clear this: mode 0444 is read-only, 0464 is not.
        source.read_only = (status.st_mode & write_bits) == 0;
        source.mode = static_cast<uint16_t>(status.st_mode & unix_mode_mask);
        source.modified = status.st_mtim.tv_sec;
        source.modified_nanoseconds = status.st_mtim.tv_nsec;
        source.size = is_directory ? 0 : static_cast<uint64_t>(status.st_size);
        sources_.push_back(std::move(source));
        return &sources_.back();
    }

    static std::string special_kind(mode_t mode)
    {
        if (S_ISCHR(mode))
            return "a character device";
        if (S_ISBLK(mode))
            return "a block device";
        if (S_ISFIFO(mode))
            return "a named pipe";
        if (S_ISSOCK(mode))
            return "a socket";
        return "not a regular file";
    }

    const WalkSettings& settings_;
    std::vector<FileId> open_folders_;  // the folder being walked and those above it
    std::set<std::string> stored_;      // stored paths taken so far
    std::vector<Source> sources_;       // the entries, in archive order
    std::vector<std::string> refusals_; // one message per input that cannot be stored
};

} // namespace

std::string normalise_input(const std::string& input)
{
    if (input.empty())
        throw PackError("an empty path cannot be packed");
    if (input.front() == '/')
        throw PackError(input + ": absolute paths cannot be stored; give the path relative to the "
                                "current folder");
    std::string result;
    size_t start = 0;
    // "./a//b/" splits into ".", "a", "", "b" and "", of which "a" and "b" are kept, giving "a/b".
    // The loop also runs with start equal to the size, for the empty part after a trailing '/'.
    // Only a whole part of ".." is refused; a name such as "..a" passes.
    while (start <= input.size()) {
        size_t end = std::min(input.find('/', start), input.size());
        std::string part = input.substr(start, end - start);
        if (part == "..")
            throw PackError(input + ": paths with \"..\" cannot be stored; give the path from a "
                                    "folder above it");
        if (!part.empty() && part != ".")
            result += (result.empty() ? "" : "/") + part;
        start = end + 1;
    }
    return result.empty() ? "." : result;
}

std::string stored_path_of(const std::string& relative_path)
{
    // Must come before the replacement below, after which the names "a\b" and "a/b" could not be
    // told apart.
    if (relative_path.find(stored_separator) != std::string::npos)
        throw PackError(relative_path + ": names with '\\' cannot be stored (the self-extractor "
                                        "reads '\\' as a folder separator)");
    if (relative_path.size() >= 2 && relative_path[1] == ':')
        throw PackError(relative_path + ": paths whose second character is ':' cannot be stored "
                                        "(the self-extractor takes them for a drive)");
    if (relative_path.size() > max_stored_path_length)
        throw PackError(relative_path.substr(0, 60) + "...: path of " +
                        std::to_string(relative_path.size()) + " bytes; at most " +
                        std::to_string(max_stored_path_length) + " can be stored");
    std::string stored = relative_path;
    std::replace(stored.begin(), stored.end(), '/', stored_separator);
    return stored;
}

std::vector<Source> walk_inputs(const std::vector<Input>& inputs, const WalkSettings& settings)
{
    // One walk for all inputs, so that a path repeated in a later argument is noticed and all
    // refusals end up in one error.
    Walk walk(settings);
    for (const Input& input : inputs)
        walk.input(input);
    return walk.take();
}

bool is_excluded(const std::string& path, const std::vector<std::string>& patterns)
{
    for (const std::string& pattern : patterns) {
        if (path_pattern_selects(pattern.c_str(), path.c_str()))
            return true;
        // Tries the pattern on each name alone: for "a/b/c" these are "a", "b" and "c", so the
        // pattern "b" leaves out everything below a folder of that name at any depth.
        for (size_t start = 0; start < path.size();) {
            size_t end = std::min(path.find('/', start), path.size());
            if (path_pattern_match(pattern.c_str(), path.substr(start, end - start).c_str()))
                return true;
            start = end + 1;
        }
    }
    return false;
}

} // namespace packer
