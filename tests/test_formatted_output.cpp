// The static module formats its texts with its own formatter; every
// conversion it takes must give the bytes the system's snprintf gives.
#include "platform/musl/formatted_output.h"

#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdio>
#include <string>

namespace {

// Adds to the string agree passes as context, so format_text may deliver its text in several
// pieces.
void append(void* context, const char* bytes, size_t length)
{
    static_cast<std::string*>(context)->append(bytes, length);
}

// Formats with both and returns whether they agree; `ours` and `theirs` keep
// the texts for the failure message.
bool agree(std::string& ours, std::string& theirs, const char* format, ...)
{
    va_list values;
    va_start(values, format);
    va_list copy;
    // format_text uses up values, so vsnprintf needs its own copy, taken before that walk.
    va_copy(copy, values);
    int our_count = format_text(append, &ours, format, values);
    // Must hold the longest text tested, now 301 characters from "%300d|": vsnprintf cuts a longer
    // one short and the comparison fails.
    char buffer[512];
    int their_count = vsnprintf(buffer, sizeof buffer, format, copy);
    va_end(copy);
    va_end(values);
    theirs = buffer;
    return our_count == their_count && ours == theirs;
}

// Each use gets fresh strings, because append only adds to ours.
#define EXPECT_AGREE(...)                                                   \
    do {                                                                    \
        std::string ours, theirs;                                           \
        EXPECT_TRUE(agree(ours, theirs, __VA_ARGS__))                       \
            << #__VA_ARGS__ << "\n ours:   [" << ours << "]\n theirs: [" << theirs << "]"; \
    } while (0)

TEST(FormattedOutput, TheModulesOwnTextsComeOutAsTheSystemWritesThem)
{
    EXPECT_AGREE("Found %5d error(s)!", 3);
    EXPECT_AGREE("%-12s%s", "name.txt", "rest");
    EXPECT_AGREE("%-12s|", "a-name-longer-than-twelve");
    EXPECT_AGREE("%10ld %10ld %u.%03u %s %08lX %4s %c%c%u%c\n", 123456789L, -5L, 0u, 7u,
                 "88-01-02", 0xdeadbeefUL, "Text", 'a', 'b', 11u, 'z');
    EXPECT_AGREE("%04u-%02u-%02u %02u:%02u:%02u", 1980u, 1u, 2u, 3u, 4u, 5u);
    EXPECT_AGREE("%4d%%\b\b\b\b\b", 100);
    EXPECT_AGREE("%2d %4d %5d", -1, -999, 0);
    EXPECT_AGREE("%ld", -9223372036854775807L - 1);
    EXPECT_AGREE("%lu %lx %lX %lo", 18446744073709551615UL, 18446744073709551615UL, 255UL, 8UL);
    EXPECT_AGREE("plain text, no conversion");
    EXPECT_AGREE("");
}

TEST(FormattedOutput, FlagsWidthsAndPrecisionsFollowTheStandard)
{
    EXPECT_AGREE("[%+d] [% d] [%+d] [% d]", 5, 5, -5, -5);
    // '-' overrides '0', and a precision switches '0' off: 7 under %05.3d gives two spaces and
    // 007.
    EXPECT_AGREE("[%05d] [%-5d] [%-05d] [%5.3d] [%05.3d]", -42, -42, 42, 7, 7);
    // Zero with precision zero has no digits: %.0d gives nothing and %5.0d five spaces.
    EXPECT_AGREE("[%.0d] [%.0u] [%5.0d] [%d] [%.3d]", 0, 0u, 0, 0, 0);
    // A zero gets no 0x, and the prefix counts in the width: 255 under %#08x gives 0x0000ff.
    EXPECT_AGREE("[%#x] [%#X] [%#o] [%#o] [%#x] [%#08x]", 255u, 255u, 8u, 0u, 0u, 255u);
    // A negative width from '*' means left-justify: -6 with 3 gives 3 and five spaces.
    EXPECT_AGREE("[%*d] [%-*d] [%*d] [%.*s]", 6, 1, 6, 2, -6, 3, 2, "abcdef");
    EXPECT_AGREE("[%.3s] [%10.2s] [%-10s] [%s]", "abcdef", "xyz", "left", "");
    EXPECT_AGREE("[%c] [%3c] [%-3c]", 'q', 'r', 's');
    // The argument is narrowed first: 70000 becomes 4464 as a short and 300 becomes 44 as a char.
    EXPECT_AGREE("[%hd] [%hu] [%hhd] [%hhu]", 70000, 70000u, 300, 300u);
    EXPECT_AGREE("[%zu] [%lld] [%llu] [%i]", static_cast<size_t>(12), -3LL, 4ULL, -17);
    EXPECT_AGREE("[%p]", reinterpret_cast<void*>(0x1234));
    EXPECT_AGREE("%s%%%s", "50", "!");
    EXPECT_AGREE("%300d|", 1); // a field wider than any padding run
}

} // namespace
