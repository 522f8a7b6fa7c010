// Test support: temporary folders, self-extractors made of the built module
// and an archive, and running them as a child process as a user would
// (arguments, standard input, standard output, exit code, files).
#pragma once

#include "pack/writer/archive_writer.h"

#include <csignal>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace sfx {

// A fresh folder under the system's temporary folder, removed with its
// contents when the object goes.  Its path is canonical (no links), so it
// matches the path the module reports for itself.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::string& path() const { return path_; }
    // path() + "/" + name
    std::string operator/(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

// The built module and its build folder.
std::string module_path();

// The qemu-user emulator that runs the self-extractors of a module built
// for another architecture (VADIDO_TEST_EMULATOR), or "" for this
// machine's modules.
std::string emulator();

// The words that start `program` with `arguments` from the folder `cwd`:
// the program and its arguments, or, for a program that begins as a module
// of another architecture does (one of its self-extractors), its emulator
// in front: `qemu-ARCH-static PROGRAM ARGUMENTS`.  The first word is the
// file to execute.  run() and run_on_terminal() start programs so.
std::vector<std::string> command_for(const std::string& program, const std::vector<std::string>& arguments,
                                     const std::string& cwd);

// Writes the module followed by `archive` as an executable file `name` in
// `folder`; returns its full path.
std::string make_sfx(const TempDir& folder, const std::string& name,
                     const std::vector<uint8_t>& archive);
std::string make_sfx(const TempDir& folder, const std::string& name,
                     const writer::ArchiveWriter& archive);

struct RunOptions {
    std::string input;            // given on standard input
    bool close_input = true;      // end standard input after `input`
    std::string cwd;              // working folder; empty: the exe's folder
    std::string interrupt_after;  // send `interrupt_signal` once stdout has this
    int interrupt_signal = SIGINT;
    // With `respond` set, once stdout has `interrupt_after` no signal is
    // sent: `respond` is called with the child's process id and what it
    // returns is given on standard input (which then ends).
    std::function<std::string(int pid)> respond;
    long long file_size_limit = -1; // RLIMIT_FSIZE for the child (SIGXFSZ ignored)
    int open_files_limit = -1;    // RLIMIT_NOFILE for the child
    long long address_space_limit = -1; // RLIMIT_AS for the child
    std::vector<std::string> environment; // extra NAME=value entries
    int timeout_seconds = 120;    // the child is killed after this
};

// Run options that give `input` on standard input (and then end it).
RunOptions answering(const std::string& input);

struct RunResult {
    int exit_code = -1;           // the exit status, -1 when killed by a signal
    int signal = 0;               // the signal that ended the child, or 0
    std::string out;              // standard output, byte for byte
    std::string err;              // standard error (the module writes none)
};

// Runs `program` with `arguments` (argument zero is the program's path).
RunResult run(const std::string& program, const std::vector<std::string>& arguments,
              const RunOptions& options = {});

// The text a run starts with: the two banner lines for `program` and the
// "Processing archive" line.
std::string banner(const std::string& program);

// banner() plus the archive date line for a packed date-time.
std::string archive_start(const std::string& program, uint32_t archive_date);

// File helpers.
std::string read_file(const std::string& path);
void write_file(const std::string& path, const std::string& content);
bool exists(const std::string& path);

// A main header with the given comment and date, and typical fields.
writer::Header main_header(const std::string& comment = "", uint32_t date_time = 0);

// A file header for a path stored with '\' separators.
writer::Header file_header(const std::string& stored_path, uint32_t date_time = 0);

// Bytes of a string.
std::vector<uint8_t> bytes_of(const std::string& text);

} // namespace sfx
