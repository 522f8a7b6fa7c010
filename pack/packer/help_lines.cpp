// An option's lines in --help (see help_lines.h).
#include "pack/packer/help_lines.h"

std::string option_help_lines(char short_name, std::string_view long_name, std::string_view value,
                              std::string_view help, size_t column)
{
    std::string names = short_name != 0 ? std::string("  -") + short_name + ", " : "      ";
    names += "--" + std::string(long_name);
    if (!value.empty())
        names += " " + std::string(value);
    names += names.size() < column ? std::string(column - names.size(), ' ') : "  ";
    std::string text;
    for (size_t start = 0;;) {
        size_t end = help.find('\n', start);
        text += start == 0 ? names : std::string(column, ' ');
        text += help.substr(start, end - start); // to the end when there is no '\n'
        text += '\n';
        if (end == std::string_view::npos)
            break;
        start = end + 1;
    }
    return text;
}
