// The module in front of the archive (see module.h).
#include "pack/packer/module.h"

#include "pack/packer/error.h"
#include "pack/packer/files.h"

#include <cerrno>
#include <climits>
#include <sys/stat.h>
#include <unistd.h>

namespace packer {

namespace {

// The static module runs on any machine of the kind; the ordinary one is
// taken where no static one was built.
constexpr const char* module_names[] = {"vadido-static", "vadido"};
constexpr char executable_magic[] = "\x7f" "ELF";
constexpr size_t magic_size = sizeof executable_magic - 1;

// The folder of the running executable.
std::string own_folder()
{
    char path[PATH_MAX];
    ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
    if (length <= 0)
        throw PackError("cannot find the folder of vadido-pack itself; name the module with --module FILE");
    std::string own(path, static_cast<size_t>(length));
    return own.substr(0, own.rfind('/'));
}

bool is_file(const std::string& path)
{
    struct stat status;
    return stat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode);
}

} // namespace

std::string default_module()
{
    std::string folder = own_folder();
    for (const char* name : module_names)
        for (const std::string& candidate : {folder + "/" + name, folder + "/../" + name})
            if (is_file(candidate))
                return candidate;
    throw PackError("no module 'vadido' beside vadido-pack in " + folder +
                    "; name it with --module FILE, or write a bare archive with --archive-only");
}

void check_module(const std::string& path)
{
    struct stat status;
    if (stat(path.c_str(), &status) != 0)
        throw PackError(path + ": " + system_error_text(errno));
    if (!S_ISREG(status.st_mode))
        throw PackError(path + ": the module must be a file");
    FileStart start = read_file_start(path, magic_size);
    if (start.bytes != executable_magic)
        throw PackError(path + ": not an executable file, so it cannot be the module");
}

} // namespace packer
