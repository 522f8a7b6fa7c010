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

} // namespace golden
