// The shell-pattern matcher shared by the packer's --exclude and the
// PATTERN operands: a table of patterns against stored paths, the folder
// rule, the bounds, and a cross-check against a plain recursive model on
// many small random cases.
#include "common/path_pattern.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

namespace {

struct Case {
    const char* pattern;
    const char* path;
    int matches;
};

void PrintTo(const Case& c, std::ostream* out)
{
    *out << "'" << c.pattern << "' against '" << c.path << "'";
}

const Case cases[] = {
    // Plain bytes: whole paths only, case counts.
    {"a.txt", "a.txt", 1},
    {"a.txt", "a.txt2", 0},
    {"a.txt", "src/a.txt", 0},
    {"A.TXT", "a.txt", 0},
    {"", "", 1},
    {"", "a", 0},
    // '*' takes any bytes, '/' and a leading '.' included.
    {"*", "", 1},
    {"*", "src/deep/a.txt", 1},
    {"*", ".hidden", 1},
    {"*.o", "build/x/y.o", 1},
    {"*.o", "y.o.txt", 0},
    {"src/*", "src/a/b/c", 1},
    {"src/*", "src", 0},
    {"src/*", "src/", 1},
    {"*/.git", "a/b/.git", 1},
    {"a*b*c", "a--b--b--c", 1},
    {"a*b*c", "a--c--b", 0},
    {"**", "x/y", 1},
    {"*a", "aaaa", 1},
    {"a*", "b", 0},
    {"*x*", "abc", 0},
    // '?' takes exactly one byte, '/' included.
    {"?", "a", 1},
    {"?", "", 0},
    {"?", "ab", 0},
    {"a?b", "a/b", 1},
    {"?bc", ".bc", 1},
    {"\xE9?", "\xE9\xFF", 1},
    // Sets and ranges, by byte value.
    {"[abc]", "b", 1},
    {"[abc]", "d", 0},
    {"[a-c]x", "bx", 1},
    {"[a-c]x", "dx", 0},
    {"[0-9][0-9]", "42", 1},
    {"[!a-c]", "d", 1},
    {"[!a-c]", "b", 0},
    {"[^a-c]", "b", 0},
    {"[^a-c]", "/", 1},
    {"[]]", "]", 1},
    {"[!]]", "]", 0},
    {"[!]]", "x", 1},
    {"[a-]", "-", 1},
    {"[a-]", "b", 0},
    {"[z-a]", "m", 0},
    {"[*]", "*", 1},
    {"[*]", "x", 0},
    {"[?]", "?", 1},
    {"[[]", "[", 1},
    {"[/]", "/", 1},
    {"[\x80-\xFF]", "\xE9", 1},
    {"[\x80-\xFF]", "e", 0},
    // A '[' never closed stands for itself.
    {"[", "[", 1},
    {"a[b", "a[b", 1},
    {"a[b", "ab", 0},
    {"[!", "[!", 1},
    // No escape character: a backslash is a byte like any other.
    {"a\\*", "a\\bc", 1},
    {"a\\*", "a*", 0},
};

class PathPatternTable : public ::testing::TestWithParam<Case> {};

TEST_P(PathPatternTable, MatchesWholePaths)
{
    const Case& c = GetParam();
    EXPECT_EQ(path_pattern_match(c.pattern, c.path), c.matches);
}

INSTANTIATE_TEST_SUITE_P(Cases, PathPatternTable, ::testing::ValuesIn(cases));

TEST(PathPattern, FolderPatternsSelectEverythingUnderThem)
{
    struct FolderCase {
        const char* pattern;
        const char* path;
        int names_folder;
        int selects;
    };
    const FolderCase folder_cases[] = {
        {"docs", "docs", 0, 1},
        {"docs", "docs/a.txt", 1, 1},
        {"docs", "docs/deep/a.txt", 1, 1},
        {"docs", "docsx/a.txt", 0, 0},
        {"docs", "src/docs/a.txt", 0, 0},
        {"d?cs", "docs/a", 1, 1},
        {"src/[ab]", "src/b/x.c", 1, 1},
        {"src/deep", "src/deep/x", 1, 1},
        {"docs/", "docs/a.txt", 1, 1},
        {"docs/", "docs", 0, 0},
        {"*", "a/b", 1, 1},
        {"a.txt", "a.txt", 0, 1},
        {"", "/x", 0, 0},
        {"x", "x/", 1, 1},
    };
    for (const FolderCase& c : folder_cases) {
        EXPECT_EQ(path_pattern_names_folder_of(c.pattern, c.path), c.names_folder)
            << c.pattern << " against " << c.path;
        EXPECT_EQ(path_pattern_selects(c.pattern, c.path), c.selects) << c.pattern << " against " << c.path;
    }
}

TEST(PathPattern, TextsBeyondTheBoundMatchNothing)
{
    std::string longest(max_path_pattern, 'a');
    std::string longer(max_path_pattern + 1, 'a');
    EXPECT_EQ(path_pattern_match("*", longest.c_str()), 1);
    EXPECT_EQ(path_pattern_match("*", longer.c_str()), 0);
    EXPECT_EQ(path_pattern_match(longest.c_str(), longest.c_str()), 1);
    EXPECT_EQ(path_pattern_match(longer.c_str(), "a"), 0);
    EXPECT_EQ(path_pattern_selects("a", (std::string("a/") + longer).c_str()), 0);
    // Many stars against a long path that never matches end in bounded time.
    std::string stars;
    for (int i = 0; i < 200; i++)
        stars += "*a";
    stars += "b";
    EXPECT_EQ(path_pattern_match(stars.c_str(), longest.c_str()), 0);
}

// The plain recursive reading of the rules, for the cross-check.
int model_match(const std::string& pattern, size_t p, const std::string& path, size_t t)
{
    if (p == pattern.size())
        return t == path.size();
    if (pattern[p] == '*')
        return model_match(pattern, p + 1, path, t) || (t < path.size() && model_match(pattern, p, path, t + 1));
    if (t == path.size())
        return 0;
    unsigned char byte = static_cast<unsigned char>(path[t]);
    if (pattern[p] == '[') {
        size_t i = p + 1;
        bool negated = i < pattern.size() && (pattern[i] == '!' || pattern[i] == '^');
        i += negated;
        size_t first = i;
        bool found = false;
        for (; i < pattern.size(); i++) {
            if (pattern[i] == ']' && i != first)
                return found != negated && model_match(pattern, i + 1, path, t + 1);
            unsigned char low = static_cast<unsigned char>(pattern[i]), high = low;
            if (i + 2 < pattern.size() && pattern[i + 1] == '-' && pattern[i + 2] != ']') {
                high = static_cast<unsigned char>(pattern[i + 2]);
                i += 2;
            }
            found = found || (byte >= low && byte <= high);
        }
        // never closed: a literal '['
    }
    if (pattern[p] != '?' && static_cast<unsigned char>(pattern[p]) != byte)
        return 0;
    return model_match(pattern, p + 1, path, t + 1);
}

TEST(PathPattern, AgreesWithTheRecursiveModel)
{
    const char pattern_bytes[] = "ab/*?[]!^-";
    const char path_bytes[] = "ab/-]!";
    std::mt19937 generator(12);
    for (int round = 0; round < 200000; round++) {
        std::string pattern(generator() % 8, ' '), path(generator() % 9, ' ');
        for (char& c : pattern)
            c = pattern_bytes[generator() % (sizeof pattern_bytes - 1)];
        for (char& c : path)
            c = path_bytes[generator() % (sizeof path_bytes - 1)];
        ASSERT_EQ(path_pattern_match(pattern.c_str(), path.c_str()), model_match(pattern, 0, path, 0))
            << "'" << pattern << "' against '" << path << "'";
    }
}

} // namespace
