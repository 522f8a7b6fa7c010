// Fuzz target: an arbitrary command line, in either form, and an arbitrary
// archive comment with its built-in command line.
//
// Input layout: the arguments, separated by NUL bytes, up to a byte 0xFF;
// the rest is the comment.
#include "tests/fuzz/fuzz_entry.h"

#include "api/module_api.h"

#include <cstring>

namespace {

const int argument_limit = 80; // more than the 64 file specifications
const size_t argument_text_size = 4096;

struct Arguments {
    char text[argument_text_size]; // the arguments, each NUL-terminated
    const char* words[argument_limit];
    int count;
};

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
    module_parse_command_line(arguments.count, arguments.words);

    fuzz::fresh_module();
    // What follows the split, whatever part of the arguments was kept; the
    // module keeps as much of it as a comment holds.
    size_t comment_bytes = split != nullptr ? size - static_cast<size_t>(split - data) - 1 : 0;
    module_apply_builtin_line(split != nullptr ? split + 1 : data, comment_bytes);
    return 0;
}
