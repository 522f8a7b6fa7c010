// One option's lines in a --help text, laid out alike by vadido-pack and
// vadido-unpack: "  -s, --long VALUE" (six blanks where there is no short
// form) padded to the help column, then the help text, each of its later
// lines indented to that column.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// `short_name` is 0 for no short form; `value` is empty for an option that
// takes none; `help` may hold several lines separated by '\n'.  Names that
// reach the column are followed by two blanks.
std::string option_help_lines(char short_name, std::string_view long_name, std::string_view value,
                              std::string_view help, size_t column);
