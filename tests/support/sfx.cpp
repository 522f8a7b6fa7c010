// Test support (see sfx.h).
#include "tests/support/sfx.h"

#include "common/format/packed_date.h"

#include <array>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <poll.h>
#include <span>
#include <sstream>
#include <string_view>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

// Builds self-extractors in temporary folders, runs them as child processes and supplies the texts
// and headers that tests compare or pack. make_sfx joins the module's bytes and an archive into an
// executable. run turns a program and its arguments into a command through command_for, which may
// put an emulator in front, prepares everything the child needs in a ChildSetup, and then moves
// data through three pipes until both outputs are closed. A folder, self-extractor or pipe that
// cannot be made aborts the test process, while the way a child ended is reported in RunResult.
extern char** environ;

namespace sfx {

TempDir::TempDir()
{
    const char* base = getenv("TMPDIR");
    std::string pattern = std::string(base != nullptr && *base != '\0' ? base : "/tmp") +
                          "/vadido-test-XXXXXX";
    // mkdtemp writes the chosen name over the X characters, so it needs a writable,
    // null-terminated copy.
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    if (mkdtemp(buffer.data()) == nullptr) {
        perror("mkdtemp");
        abort();
    }
    char resolved[PATH_MAX];
    // Links in the path are resolved, so that it matches what a program reports as its own folder;
    // if that fails, the path stays as mkdtemp made it.
    path_ = realpath(buffer.data(), resolved) != nullptr ? resolved : buffer.data();
}

TempDir::~TempDir()
{
    // Errors go into this variable, because an exception leaving a destructor would end the test
    // process. Each entry gets its permissions before the iterator moves on, which lets it enter a
    // folder that was closed to its owner.
    std::error_code ignored;
    // Read-only files and folders made by a test are removed all the same.
    for (auto it = std::filesystem::recursive_directory_iterator(path_, ignored);
         it != std::filesystem::recursive_directory_iterator(); it.increment(ignored))
        std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                     std::filesystem::perm_options::add, ignored);
    std::filesystem::remove_all(path_, ignored);
}

namespace {

// Writes `module` followed by `archive` to `output_path` with its run bits
// set; false (with errno set) on failure.
bool write_self_extractor(const std::string& module_path, std::span<const uint8_t> archive,
                          const std::string& output_path)
{
    FILE* module = fopen(module_path.c_str(), "rb");
    if (module == nullptr)
        return false;
    std::vector<uint8_t> image;
    std::array<uint8_t, 65536> chunk;
    size_t got;
    while ((got = fread(chunk.data(), 1, chunk.size(), module)) > 0)
        image.insert(image.end(), chunk.begin(), chunk.begin() + static_cast<long>(got));
    // fread returns 0 both at the end of the file and on an error; only ferror tells them apart.
    bool read_ok = !ferror(module);
    fclose(module);
    if (!read_ok)
        return false;
    image.insert(image.end(), archive.begin(), archive.end());
    // Close-on-exec, so that a child started meanwhile from another thread
    // does not keep the new executable open for writing.
    FILE* out = fopen(output_path.c_str(), "wbe");
    if (out == nullptr)
        return false;
    bool ok = fwrite(image.data(), 1, image.size(), out) == image.size();
    // Buffered bytes may reach the disk only at fclose, so its result counts as well. It stands
    // first in the condition so that the file is closed even after a short write.
    ok = (fclose(out) == 0) && ok;
    // fopen creates files without run bits, so they are added once the content is complete.
    if (ok)
        ok = chmod(output_path.c_str(), 0755) == 0;
    return ok;
}

} // namespace

std::string module_path()
{
    // A variable that is set but empty counts as unset, and the path fixed at build time is used.
    const char* chosen = getenv("VADIDO_TEST_MODULE");
    return chosen != nullptr && *chosen != '\0' ? chosen : VADIDO_MODULE_PATH;
}

std::string emulator()
{
    // An empty string stands for no emulator, whether the variable is unset or empty.
    const char* chosen = getenv("VADIDO_TEST_EMULATOR");
    return chosen != nullptr ? chosen : "";
}

namespace {

// The first bytes of a file (its ELF header, for a program), or fewer.
std::string file_start(const std::string& path)
{
    std::array<char, 64> start{};
    int file = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (file < 0)
        return "";
    ssize_t got = read(file, start.data(), start.size());
    close(file);
    return std::string(start.data(), got > 0 ? static_cast<size_t>(got) : 0);
}

// True when `program` begins with the module's ELF header: a self-extractor
// of it, or the module itself.
bool starts_as_module(const std::string& program)
{
    // Read once per test process, so a later change of the module's path is not noticed here.
    static const std::string module_start = file_start(module_path());
    // Without the test for an empty start, an unreadable module and an unreadable program would
    // compare as equal.
    return !module_start.empty() && file_start(program) == module_start;
}

} // namespace

std::vector<std::string> command_for(const std::string& program, const std::vector<std::string>& arguments,
                                     const std::string& cwd)
{
    std::vector<std::string> words = {program};
    words.insert(words.end(), arguments.begin(), arguments.end());
    std::string runner = emulator();
    // The child changes to `cwd` before its exec, so a relative program is looked up there: "a"
    // with the folder "/t" is checked as "/t/a". The word itself stays as given, and with an
    // emulator in front it becomes the first argument.
    if (!runner.empty() && !program.empty() && starts_as_module(program[0] == '/' ? program : cwd + "/" + program))
        words.insert(words.begin(), runner);
    return words;
}

std::string make_sfx(const TempDir& folder, const std::string& name,
                     const std::vector<uint8_t>& archive)
{
    std::string path = folder / name;
    if (!write_self_extractor(module_path(), archive, path)) {
        perror(path.c_str());
        abort();
    }
    return path;
}

std::string make_sfx(const TempDir& folder, const std::string& name,
                     const writer::ArchiveWriter& archive)
{
    return make_sfx(folder, name, archive.bytes());
}

namespace {

// What the child of run() is handed: everything it needs prepared
// beforehand, since between its start and its exec it makes system calls
// only.
struct ChildSetup {
    // The pointers in this structure borrow from strings of the caller, which must stay alive and
    // unchanged until the child's exec.
    const char* program;
    std::vector<char*> argv;      // argument zero first, then a null pointer
    std::vector<char*> envp;      // this process's environment with the extra entries
    const char* cwd;
    int in_fd, out_fd, err_fd;    // become its standard input, output and error
    long long file_size_limit;    // RLIMIT_FSIZE, or -1 for none
    int open_files_limit;         // RLIMIT_NOFILE, or -1 for none
    long long address_space_limit; // RLIMIT_AS, or -1 for none
};

ChildSetup child_setup(const std::string& program, const std::vector<std::string>& arguments,
                       const RunOptions& options, const std::string& cwd, int in_fd, int out_fd,
                       int err_fd)
{
    // The values go in by position, so their order must follow the order of the fields.
    ChildSetup setup{program.c_str(), {}, {}, cwd.c_str(), in_fd, out_fd, err_fd, options.file_size_limit,
                     options.open_files_limit, options.address_space_limit};
    // execve takes pointers to non-const characters but does not write through them.
    setup.argv.push_back(const_cast<char*>(program.c_str()));
    for (const std::string& argument : arguments)
        setup.argv.push_back(const_cast<char*>(argument.c_str()));
    setup.argv.push_back(nullptr);
    // An extra NAME=value entry replaces the one of the same name.
    for (char** entry = environ; *entry != nullptr; entry++) {
        std::string_view current(*entry);
        bool replaced = false;
        for (const std::string& extra : options.environment) {
            // The name includes its equals sign, so "A=1" replaces "A=2" but not "AB=2". An entry
            // without the sign gives npos + 1, which is 0, hence an empty name that replaces
            // nothing.
            std::string_view name(extra.data(), extra.find('=') + 1);
            replaced = replaced || (!name.empty() && current.substr(0, name.size()) == name);
        }
        if (!replaced)
            setup.envp.push_back(*entry);
    }
    for (const std::string& extra : options.environment)
        setup.envp.push_back(const_cast<char*>(extra.c_str()));
    setup.envp.push_back(nullptr);
    return setup;
}

[[noreturn]] void exec_child(const ChildSetup& setup)
{
    // A session of its own: the run never reaches the terminal the tests
    // were started from (a password question goes to no one, and fails).
    setsid();
    // dup2 leaves close-on-exec off in the copy, so descriptors 0 to 2 survive the exec while the
    // pipe ends they came from are closed by it.
    dup2(setup.in_fd, 0);
    dup2(setup.out_fd, 1);
    dup2(setup.err_fd, 2);
    // _exit is needed here because exit would run the parent's exit handlers and flush its streams
    // in the memory both share.
    if (chdir(setup.cwd) != 0)
        _exit(127);
    if (setup.file_size_limit >= 0) {
        struct rlimit limit = {static_cast<rlim_t>(setup.file_size_limit),
                               static_cast<rlim_t>(setup.file_size_limit)};
        setrlimit(RLIMIT_FSIZE, &limit);
        // With the signal ignored, which lasts across the exec, a write beyond the limit fails
        // with EFBIG instead of killing the program.
        signal(SIGXFSZ, SIG_IGN);
    }
    if (setup.open_files_limit >= 0) {
        struct rlimit limit = {static_cast<rlim_t>(setup.open_files_limit),
                               static_cast<rlim_t>(setup.open_files_limit)};
        setrlimit(RLIMIT_NOFILE, &limit);
    }
    if (setup.address_space_limit >= 0) {
        struct rlimit limit = {static_cast<rlim_t>(setup.address_space_limit),
                               static_cast<rlim_t>(setup.address_space_limit)};
        setrlimit(RLIMIT_AS, &limit);
    }
    // Ignored signals stay ignored across an exec. run ignores SIGPIPE in this process, and SIGINT
    // may have been inherited as ignored, which would make an interrupt sent to the child do
    // nothing.
    signal(SIGPIPE, SIG_DFL);
    signal(SIGINT, SIG_DFL);
    // execve returns only on failure, so a program that could not be started shows up as exit code
    // 127, like a folder that could not be entered.
    execve(setup.program, setup.argv.data(), setup.envp.data());
    _exit(127);
}

double now_seconds()
{
    // The monotonic clock keeps a change of the system time from moving a deadline.
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

} // namespace

RunResult run(const std::string& given_program, const std::vector<std::string>& given_arguments,
              const RunOptions& options)
{
    std::string cwd = options.cwd;
    // A program named without a folder leaves this empty, and chdir refuses an empty path, so such
    // a name needs options.cwd.
    if (cwd.empty())
        cwd = std::filesystem::path(given_program).parent_path().string();
    std::vector<std::string> arguments = command_for(given_program, given_arguments, cwd);
    std::string program = arguments.front();
    arguments.erase(arguments.begin());
    int in_pipe[2], out_pipe[2], err_pipe[2];
    // Close-on-exec keeps children started from other threads from inheriting these ends; a write
    // end held open elsewhere would delay the end of output.
    if (pipe2(in_pipe, O_CLOEXEC) != 0 || pipe2(out_pipe, O_CLOEXEC) != 0 ||
        pipe2(err_pipe, O_CLOEXEC) != 0)
        abort();
    // Input written to a child that has already ended fails with EPIPE
    // (handled below) instead of ending the test process; the child gets
    // the default action back.
    signal(SIGPIPE, SIG_IGN);
    fflush(nullptr);
    // Built before vfork, since allocating in the child would change the parent's heap. It points
    // into `program`, `arguments` and `cwd`, which must not change from here on.
    ChildSetup setup = child_setup(program, arguments, options, cwd, in_pipe[0], out_pipe[1], err_pipe[1]);
    // vfork: the child shares this process's memory until its exec, where
    // fork would copy the page tables of the whole test process (hundreds
    // of megabytes under the sanitizers) for every run.
    pid_t child = vfork();
    // exec_child must not return: the parent's stack is in use by the child until it calls execve
    // or _exit.
    if (child == 0)
        exec_child(setup);
    // While this process held the child's ends, reading the outputs would never come to an end.
    close(in_pipe[0]);
    close(out_pipe[1]);
    close(err_pipe[1]);

    RunResult result;
    std::string input = options.input; // grows by what `respond` answers
    // Without a `respond` function no more input can turn up, so the answer counts as given from
    // the start.
    bool answered = !options.respond;
    size_t input_done = 0;
    int in_fd = in_pipe[1];
    // With nothing to send, the child sees the end of its input at its first read instead of
    // waiting for it.
    if (options.input.empty() && options.close_input && answered) {
        close(in_fd);
        in_fd = -1;
    }
    // An empty text means there is nothing to wait for. `respond` is called only when the text is
    // found, so it needs one.
    bool interrupted = options.interrupt_after.empty();
    int out_fd = out_pipe[0], err_fd = err_pipe[0];
    double deadline = now_seconds() + options.timeout_seconds;
    bool killed = false;
    // The run is over when both outputs are closed, not when the child exits, so what its own
    // children still write to them is collected too.
    while (out_fd >= 0 || err_fd >= 0) {
        struct pollfd fds[3];
        int count = 0;
        int out_index = -1, err_index = -1, in_index = -1;
        if (out_fd >= 0) { fds[count] = {out_fd, POLLIN, 0}; out_index = count++; }
        if (err_fd >= 0) { fds[count] = {err_fd, POLLIN, 0}; err_index = count++; }
        // Watched only while input is left to send; a pipe with room is always ready and would
        // turn the loop into a busy one.
        if (in_fd >= 0 && input_done < input.size()) {
            fds[count] = {in_fd, POLLOUT, 0};
            in_index = count++;
        }
        // The wait of at most 100 ms lets the deadline be checked even when the child stays
        // silent.
        int ready = poll(fds, static_cast<nfds_t>(count), 100);
        if (now_seconds() > deadline && !killed) {
            kill(child, SIGKILL);
            // The loop goes on after the kill to collect what is still in the pipes, and the flag
            // keeps the signal from being sent again.
            killed = true;
        }
        if (ready <= 0)
            continue;
        char buffer[65536];
        if (in_index >= 0 && (fds[in_index].revents & (POLLOUT | POLLERR | POLLHUP))) {
            ssize_t written = write(in_fd, input.data() + input_done, input.size() - input_done);
            if (written > 0)
                input_done += static_cast<size_t>(written);
            if (written < 0 || input_done == input.size()) {
                // A failed write means the child no longer reads, so the pipe is closed whatever
                // the options say. After a complete write it is closed only if no answer can still
                // add input.
                if ((options.close_input && answered) || written < 0) {
                    close(in_fd);
                    in_fd = -1;
                }
            }
        }
        if (out_index >= 0 && (fds[out_index].revents & (POLLIN | POLLHUP | POLLERR))) {
            ssize_t got = read(out_fd, buffer, sizeof buffer);
            if (got > 0) {
                result.out.append(buffer, static_cast<size_t>(got));
                // The search covers all output so far, so a text split over two reads, such as
                // "Rea" and "dy", is still found.
                if (!interrupted && result.out.find(options.interrupt_after) != std::string::npos) {
                    if (options.respond)
                        input += options.respond(child);
                    else
                        kill(child, options.interrupt_signal);
                    interrupted = answered = true;
                    // When all input has already been sent, the pipe is not polled again, so the
                    // branch above would not close it; this happens when the answer is empty.
                    if (in_fd >= 0 && input_done == input.size() && options.close_input) {
                        close(in_fd);
                        in_fd = -1;
                    }
                }
            } else {
                // Reached at the end of the output or on an error; -1 takes the pipe out of the
                // poll and counts towards the end of the loop.
                close(out_fd);
                out_fd = -1;
            }
        }
        if (err_index >= 0 && (fds[err_index].revents & (POLLIN | POLLHUP | POLLERR))) {
            ssize_t got = read(err_fd, buffer, sizeof buffer);
            if (got > 0) {
                result.err.append(buffer, static_cast<size_t>(got));
            } else {
                close(err_fd);
                err_fd = -1;
            }
        }
    }
    if (in_fd >= 0)
        close(in_fd);
    int status = 0;
    // A signal arriving in this process can break off the wait, which is then simply repeated.
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    if (WIFEXITED(status)) {
        result.exit_code = WEXITSTATUS(status);
    } else if (WIFSIGNALED(status)) {
        // A run stopped at its deadline ends up here with SIGKILL, while exit_code keeps the value
        // it started with.
        result.signal = WTERMSIG(status);
    }
    return result;
}

RunOptions answering(const std::string& input)
{
    RunOptions options;
    options.input = input;
    return options;
}

std::string banner(const std::string& program)
{
    // The first line shows only the file name, the third the path as given: "/t/a" appears as "a"
    // and then as "/t/a".
    std::string name = std::filesystem::path(program).filename().string();
    return name + ": VADIDO self-extracting archive\n"
                  "Copyright (c) the VADIDO developers. All rights reserved.\n"
                  "Processing archive: " + program + "\n";
}

std::string archive_start(const std::string& program, uint32_t archive_date)
{
    char date[32];
    DateTimeFields t = unpack_date_time(archive_date);
    // Fields are padded with zeros to a fixed width, as in "2001-02-03 04:05:06".
    snprintf(date, sizeof date, "%04u-%02u-%02u %02u:%02u:%02u", t.year, t.month, t.day, t.hours,
             t.minutes, t.seconds);
    return banner(program) + "Archive date      : " + date + "\n";
}

std::string read_file(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream content;
    // A file that cannot be opened gives an empty string, just like an empty file; exists tells
    // the two apart.
    content << in.rdbuf();
    return content.str();
}

void write_file(const std::string& path, const std::string& content)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << content;
}

bool exists(const std::string& path)
{
    struct stat status;
    // lstat does not follow links, so a symbolic link counts as existing even when its target is
    // missing.
    return lstat(path.c_str(), &status) == 0;
}

writer::Header main_header(const std::string& comment, uint32_t date_time)
{
    writer::Header header;
    header.file_type = 2; // the main header's own type, not read by the module
    header.stored_path = "TEST.ZEB";
    header.comment = comment;
    header.date_time = date_time;
    return header;
}

writer::Header file_header(const std::string& stored_path, uint32_t date_time)
{
    writer::Header header;
    // file_type is left at the default of writer::Header, unlike in main_header.
    header.stored_path = stored_path;
    header.date_time = date_time;
    return header;
}

std::vector<uint8_t> bytes_of(const std::string& text)
{
    // The length comes from the string, so null characters inside it are kept.
    return std::vector<uint8_t>(text.begin(), text.end());
}

} // namespace sfx
