// Test support: the command-line cases kept as golden files in
// tests/golden/cli/ (see tests/test_golden_cli.cpp), for the suites that
// compare an output with one of them rather than with a copy of their own.
#pragma once

#include "tests/support/sfx.h"

#include <string>

namespace golden {

// The folder of the case `name`.
inline std::string case_folder(const std::string& name)
{
    return std::string(VADIDO_SOURCE_DIR) + "/tests/golden/cli/" + name;
}

// The expected `output` ("stdout", "stderr") of the case `name`.
inline std::string expected(const std::string& name, const std::string& output)
{
    return sfx::read_file(case_folder(name) + "/" + output);
}

// The classic help text (the usage line and the summary), as the case
// classic_help prints it behind the banner.
inline std::string classic_help()
{
    std::string shown = expected("classic_help", "stdout");
    size_t usage = shown.find("Usage:");
    return usage == std::string::npos ? shown : shown.substr(usage);
}

// The letters of the short options a --help text shows, as "  -x, " at the
// start of a line.
inline std::string short_letters_in_help(const std::string& help)
{
    std::string letters;
    for (size_t at = 0; at != std::string::npos && at < help.size(); at = help.find('\n', at)) {
        at += help[at] == '\n' ? 1 : 0;
        if (help.compare(at, 3, "  -") == 0 && help.compare(at + 4, 2, ", ") == 0)
            letters += help[at + 3];
    }
    return letters;
}

} // namespace golden
