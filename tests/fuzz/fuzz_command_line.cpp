// Fuzz target: an arbitrary command line, in either form, and an arbitrary
// archive comment with its built-in command line.
//
// Input layout: the arguments, separated by NUL bytes, up to a byte 0xFF;
// the rest is the comment.
#include "tests/fuzz/fuzz_entry.h"

#include "archive/entry_header.h"
#include "base/switches.h"
#include "control/command_line.h"
#include "control/gnu_command_line.h"
#include "platform/platform.h"

#include <cstring>

namespace {

const int argument_limit = 80; // more than the 64 file specifications
const size_t argument_text_size = 4096;

struct Arguments {
    char text[argument_text_size]; // the arguments, each NUL-terminated
    const char* words[argument_limit];
    int count;
};

// As the entry point reads a command line: the GNU-style form when it is
// one, else argument by argument.
int parse_all(void* context)
{
    Arguments* arguments = static_cast<Arguments*>(context);
    char** words = const_cast<char**>(arguments->words);
    if (is_gnu_command_line(arguments->count, words)) {
        parse_gnu_command_line(arguments->count, words, false);
        return 0;
    }
    for (int i = 0; i < arguments->count; i++)
        parse_argument(arguments->words[i]);
    return 0;
}

int parse_builtin(void*)
{
    apply_builtin_command_line(entry_header.entry_comment);
    return 0;
}

} // namespace

FUZZ_ENTRY(command_line)
{
    static Arguments arguments;
    const uint8_t* split = static_cast<const uint8_t*>(memchr(data, 0xFF, size));
    size_t argument_bytes = split != nullptr ? static_cast<size_t>(split - data) : size;
    if (argument_bytes >= argument_text_size)
        argument_bytes = argument_text_size - 1;
    memcpy(arguments.text, data, argument_bytes);
    arguments.text[argument_bytes] = '\0';
    arguments.count = 0;
    for (size_t at = 0; at <= argument_bytes && arguments.count < argument_limit;) {
        arguments.words[arguments.count++] = arguments.text + at;
        at += strlen(arguments.text + at) + 1;
    }
    fuzz::fresh_module();
    platform_run_in_process(parse_all, &arguments);

    fuzz::fresh_module();
    // What follows the split, whatever part of the arguments was kept.
    size_t comment_bytes = split != nullptr ? size - static_cast<size_t>(split - data) - 1 : 0;
    if (comment_bytes >= entry_comment_size)
        comment_bytes = entry_comment_size - 1;
    if (split != nullptr)
        memcpy(entry_header.entry_comment, split + 1, comment_bytes);
    entry_header.entry_comment[comment_bytes] = '\0';
    platform_run_in_process(parse_builtin, nullptr);
    return 0;
}
