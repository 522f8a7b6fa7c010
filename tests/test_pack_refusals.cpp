// What vadido-pack refuses, and how it fails: every input, option and
// setting that a self-extractor could not take back is refused with a clear
// message and exit code 1 (2 for a command line it cannot understand)
// before anything is written; a failure while writing, or a signal, leaves
// no output and no temporary file behind, and an existing OUTPUT as it was.
#include "tests/test_pack_support.h"

#include "pack/packer/architecture.h"
#include "pack/packer/output.h"

#include <csignal>
#include <functional>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace pack_test;

namespace {

// This machine's architecture, which /bin/true and the module are for.
std::string machine_name()
{
    return packer::machine_architecture();
}

struct Refusal {
    const char* name;
    std::function<void(const std::string& folder)> prepare; // makes more inputs beside a.txt and in/
    std::vector<std::string> arguments;                     // OUTPUT is out.sfx
    std::string message;                                    // a part of the message
    int exit_code = 1;
    std::vector<std::string> environment = base_environment();
};

void PrintTo(const Refusal& refusal, std::ostream* out)
{
    *out << refusal.name;
}

void nothing_more(const std::string&) {}

void make_socket(const std::string& path)
{
    int handle = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address = {};
    address.sun_family = AF_UNIX;
    snprintf(address.sun_path, sizeof address.sun_path, "%s", path.c_str());
    ASSERT_EQ(bind(handle, reinterpret_cast<sockaddr*>(&address), sizeof address), 0) << path;
    close(handle);
}

// Folders nested until the path passes 511 bytes.
std::string deep_path(size_t length)
{
    std::string path = "deep";
    while (path.size() + 50 < length)
        path += "/" + std::string(49, 'd');
    return path + "/" + std::string(length - path.size() - 1, 'f');
}

const Refusal refusals[] = {
    {"absolute path", nothing_more, {"out.sfx", "/etc/hostname"}, "absolute paths cannot be stored"},
    {"parent folder", nothing_more, {"out.sfx", "../a.txt"}, "paths with \"..\" cannot be stored"},
    {"parent inside", nothing_more, {"out.sfx", "x/../a.txt"}, "paths with \"..\" cannot be stored"},
    {"drive colon", [](const std::string& f) { make_file(f + "/c:file", "c"); }, {"out.sfx", "c:file"},
     "second character is ':'"},
    {"backslash in a name", [](const std::string& f) { make_file(f + "/in/back\\slash", "b"); },
     {"out.sfx", "in"}, "names with '\\' cannot be stored"},
    {"path over 511 bytes", [](const std::string& f) { make_file(f + "/" + deep_path(512), "x"); },
     {"out.sfx", "deep"}, "path of 512 bytes; at most 511"},
    {"named pipe", [](const std::string& f) { mkfifo((f + "/pipe").c_str(), 0644); }, {"out.sfx", "pipe"},
     "a named pipe"},
    {"socket", [](const std::string& f) { make_socket(f + "/sock"); }, {"out.sfx", "sock"}, "a socket"},
    {"device behind a link", [](const std::string& f) { symlink("/dev/null", (f + "/null").c_str()); },
     {"-L", "out.sfx", "null"}, "a character device"},
    {"dangling link", [](const std::string& f) { symlink("nowhere", (f + "/in/link").c_str()); },
     {"-L", "out.sfx", "in"}, "in/link: symbolic link to something that does not exist"},
    {"link to its own folder", [](const std::string& f) { symlink("..", (f + "/in/up").c_str()); },
     {"-L", "out.sfx", "in"}, "in/up: leads back into a folder that holds it"},
    {"links in a circle", [](const std::string& f) { symlink("b", (f + "/in/a").c_str()), symlink("a", (f + "/in/b").c_str()); },
     {"-L", "out.sfx", "in"}, "in/a: symbolic links that lead to each other in a loop"},
    // Stored as links, these would lead out of the extracted tree.
    {"absolute link", [](const std::string& f) { symlink("/etc/passwd", (f + "/in/passwd").c_str()); },
     {"out.sfx", "in"}, "in/passwd: symbolic link to \"/etc/passwd\", which leads out of the packed tree; "
                        "give -L (--follow-links) to store what it points to"},
    {"link climbing out", [](const std::string& f) { symlink("../../a.txt", (f + "/in/up").c_str()); },
     {"out.sfx", "in"}, "in/up: symbolic link to \"../../a.txt\", which leads out"},
    {"link climbing after a name", [](const std::string& f) { symlink("x/../../a.txt", (f + "/in/up").c_str()); },
     {"out.sfx", "in"}, "in/up: symbolic link to \"x/../../a.txt\", which leads out"},
    {"link by the display program's name", [](const std::string& f) { symlink("../a.txt", (f + "/in/ZEB$DISP.EXE").c_str()); },
     {"out.sfx", "in"}, "in/ZEB$DISP.EXE: symbolic link named ZEB$DISP.EXE, which the self-extractor never makes"},
    {"link given as input", [](const std::string& f) { symlink("../a.txt", (f + "/up").c_str()); },
     {"out.sfx", "up"}, "up: symbolic link to \"../a.txt\", which leads out"},
    {"missing input", nothing_more, {"out.sfx", "nothing-here"}, "nothing-here: No such file or directory"},
    {"file given as a folder", nothing_more, {"out.sfx", "a.txt/"}, "a.txt/: Not a directory"},
    {"empty password", [](const std::string& f) { sfx::write_file(f + "/pw", "\nsecond\n"); },
     {"--password-file", "pw", "out.sfx", "a.txt"}, "the password is empty"},
    {"password with a blank", [](const std::string& f) { sfx::write_file(f + "/pw", "two words\n"); },
     {"--password-file", "pw", "out.sfx", "a.txt"}, "the password holds a blank"},
    {"missing password file", nothing_more, {"--password-file", "pw", "out.sfx", "a.txt"}, "pw: No such file"},
    {"prompt without a terminal", nothing_more, {"--password", "out.sfx", "a.txt"}, "standard input is not one"},
    {"command line over 80", nothing_more, {"--command-line", std::string(81, 'y'), "out.sfx", "a.txt"},
     "81 characters; at most 80"},
    {"command line of two lines", nothing_more, {"--command-line", "-y\n-x", "out.sfx", "a.txt"}, "must be one line"},
    {"comment over 2047", nothing_more, {"--comment", std::string(2047, 'c'), "out.sfx", "a.txt"},
     "the comment has 2048 characters"},
    {"comment with command line over 2047", nothing_more,
     {"--comment", std::string(2042, 'c'), "--command-line", "-y", "out.sfx", "a.txt"}, "at most 2047"},
    {"comment file over 2047", [](const std::string& f) { sfx::write_file(f + "/c", std::string(2048, 'c')); },
     {"--comment-file", "c", "out.sfx", "a.txt"}, "c: longer than the 2047"},
    {"comment file with a NUL", [](const std::string& f) { sfx::write_file(f + "/c", std::string("a\0b", 3)); },
     {"--comment-file", "c", "out.sfx", "a.txt"}, "NUL"},
    {"comment taken for a command line", nothing_more, {"--comment", "))-y", "out.sfx", "a.txt"},
     "give that with --command-line"},
    {"missing comment file", nothing_more, {"--comment-file", "c", "out.sfx", "a.txt"}, "c: No such file"},
    {"name over 511", nothing_more, {"--name", std::string(512, 'n'), "out.sfx", "a.txt"}, "512 bytes; at most 511"},
    {"module not an executable", nothing_more, {"--module", "a.txt", "out.sfx", "a.txt"}, "a.txt: not an executable"},
    {"missing module", nothing_more, {"--module", "no-module", "out.sfx", "a.txt"}, "no-module: No such file"},
    {"module without the marker", nothing_more, {"--module", "/bin/true", "out.sfx", "a.txt"},
     "/bin/true: not a VADIDO module (an executable for " + machine_name() + " that carries no module marker)"},
    {"module of another architecture than --arch", nothing_more,
     {"--arch", machine_name() == "s390x" ? "aarch64" : "s390x", "--module", sfx::module_path(), "out.sfx", "a.txt"},
     ": a VADIDO module for " + machine_name() + ", not for "},
    {"module marker without a version",
     [](const std::string& f) { sfx::write_file(f + "/m", std::string("\x7f" "ELF") + "VADIDO module, version \0"); },
     {"--module", "m", "out.sfx", "a.txt"}, "m: not a VADIDO module"},
    {"module is a folder", nothing_more, {"--module", "in", "out.sfx", "a.txt"}, "in: the module must be a file"},
    {"output is a folder", [](const std::string& f) { std::filesystem::create_directory(f + "/out.sfx"); },
     {"out.sfx", "a.txt"}, "out.sfx: is a folder"},
    {"output folder missing", nothing_more, {"no/out.sfx", "a.txt"}, "no/out.sfx: cannot be written"},
    {"bad SOURCE_DATE_EPOCH", nothing_more, {"out.sfx", "a.txt"}, "SOURCE_DATE_EPOCH must be a number", 1,
     {"TZ=UTC0", "SOURCE_DATE_EPOCH=yesterday"}},
    // Usage errors.
    {"no arguments", nothing_more, {}, "no OUTPUT given", 2},
    {"no input", nothing_more, {"out.sfx"}, "no INPUT given", 2},
    {"unknown option", nothing_more, {"--fast", "out.sfx", "a.txt"}, "unknown option '--fast'", 2},
    {"unknown short option", nothing_more, {"-x", "out.sfx", "a.txt"}, "unknown option '-x'", 2},
    {"method 4", nothing_more, {"-m", "4", "out.sfx", "a.txt"}, "method must be 0, 1, 2, 3 or 14", 2},
    {"method word", nothing_more, {"--method=best", "out.sfx", "a.txt"}, "method must be 0, 1, 2, 3 or 14", 2},
    {"value missing", nothing_more, {"out.sfx", "a.txt", "--comment"}, "'--comment' needs a value", 2},
    {"password as an argument", nothing_more, {"--password=secret", "out.sfx", "a.txt"}, "--password takes no value", 2},
    {"flag with a value", nothing_more, {"--quiet=yes", "out.sfx", "a.txt"}, "'--quiet' takes no value", 2},
    {"two comments", nothing_more, {"--comment", "a", "--comment-file", "a.txt", "out.sfx", "a.txt"},
     "cannot be combined", 2},
    {"two password sources", nothing_more, {"-p", "--password-file", "a.txt", "out.sfx", "a.txt"}, "cannot be combined", 2},
    {"quiet and verbose", nothing_more, {"-q", "-v", "out.sfx", "a.txt"}, "cannot be combined", 2},
    {"bare archive with a module", nothing_more, {"--archive-only", "--module", "m", "out.sfx", "a.txt"},
     "cannot be combined", 2},
    {"bare archive for an architecture", nothing_more, {"--archive-only", "--arch", "arm64", "out.sfx", "a.txt"},
     "--archive-only and --arch cannot be combined", 2},
    {"unknown architecture", nothing_more, {"--arch", "riscv64", "out.sfx", "a.txt"},
     "unknown architecture 'riscv64'; known: x86_64 (amd64), aarch64 (arm64), armv7l (armhf), i686 (i386), "
     "ppc64le (ppc64el), s390x", 2},
    {"folder change behind the inputs", nothing_more, {"out.sfx", "a.txt", "-C", "in"}, "-C in is followed by no INPUT", 2},
    {"folder change to nothing", nothing_more, {"-C", "", "out.sfx", "a.txt"}, "-C needs a folder name", 2},
    {"empty exclusion", nothing_more, {"--exclude=./", "out.sfx", "a.txt"}, "--exclude needs a pattern", 2},
    {"absolute exclusion", nothing_more, {"--exclude", "/a.txt", "out.sfx", "a.txt"},
     "stored paths never begin with '/'", 2},
    {"exclusion over 1023 bytes", nothing_more, {"--exclude", std::string(1024, 'x'), "out.sfx", "a.txt"},
     "pattern of 1024 bytes; at most 1023", 2},
    {"missing folder change", nothing_more, {"out.sfx", "-C", "nowhere", "a.txt"}, "nowhere/a.txt: No such file"},
};

class PackRefusal : public ::testing::TestWithParam<Refusal> {};

TEST_P(PackRefusal, IsRefusedAndWritesNothing)
{
    const Refusal& refusal = GetParam();
    sfx::TempDir dir;
    make_file(dir / "a.txt", "a\n");
    std::filesystem::create_directory(dir / "in");
    refusal.prepare(dir.path());
    std::vector<std::string> before = names_in(dir.path());
    std::vector<std::string> arguments = refusal.arguments;
    sfx::RunResult run = run_packer(dir.path(), arguments, refusal.environment);
    EXPECT_EQ(run.exit_code, refusal.exit_code) << run.err;
    EXPECT_NE(run.err.find(refusal.message), std::string::npos) << run.err;
    EXPECT_TRUE(run.err.starts_with("vadido-pack: ")) << run.err;
    EXPECT_EQ(run.err.find("Try 'vadido-pack --help'") != std::string::npos, refusal.exit_code == 2) << run.err;
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(names_in(dir.path()), before);
}

INSTANTIATE_TEST_SUITE_P(Cases, PackRefusal, ::testing::ValuesIn(refusals), [](const auto& info) {
    std::string name = info.param.name;
    for (char& c : name)
        if (!isalnum(static_cast<unsigned char>(c)))
            c = '_';
    return name;
});

TEST(PackFailure, RefusalLeavesAnExistingOutputAsItWas)
{
    sfx::TempDir dir;
    sfx::write_file(dir / "out.sfx", "the archive of yesterday");
    symlink("nowhere", (dir / "dangling").c_str());
    sfx::RunResult run = run_packer(dir.path(), {"--archive-only", "-L", "out.sfx", "dangling"});
    EXPECT_EQ(run.exit_code, 1);
    EXPECT_EQ(sfx::read_file(dir / "out.sfx"), "the archive of yesterday");
    EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{"dangling", "out.sfx"}));
}

TEST(PackFailure, DiskFullWhileWritingLeavesNothingBehind)
{
    sfx::TempDir dir;
    make_file(dir / "big.bin", random_bytes(300000, 9));
    sfx::write_file(dir / "out.sfx", "old");
    sfx::RunOptions options;
    options.cwd = dir.path();
    options.environment = base_environment();
    options.file_size_limit = 100000;
    sfx::RunResult run = sfx::run(packer_path(), {"--module", sfx::module_path(), "out.sfx", "big.bin"}, options);
    EXPECT_EQ(run.exit_code, 1);
    EXPECT_NE(run.err.find("vadido-pack: out.sfx: cannot be written: File too large"), std::string::npos) << run.err;
    EXPECT_EQ(sfx::read_file(dir / "out.sfx"), "old");
    EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{"big.bin", "out.sfx"}));
}

TEST(PackFailure, SignalWhileWritingRemovesTheTemporaryFile)
{
    sfx::TempDir dir;
    for (int signal_number : {SIGINT, SIGTERM, SIGHUP}) {
        pid_t child = fork();
        if (child == 0) {
            packer::OutputFile output(dir / "out.sfx");
            output.write(writer::as_bytes("part of an archive"));
            raise(signal_number);
            _exit(0);
        }
        int status = 0;
        waitpid(child, &status, 0);
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal_number) << status;
        EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{});
    }
}

} // namespace
