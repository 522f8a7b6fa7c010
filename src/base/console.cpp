// Console questions: the Yes/No/Quit reader and the line reader beneath it,
// the small text operations that prepare answers, the Break poll and the
// pause.
#include "base/console.h"

#include "base/run_state.h"
#include "platform/platform.h"

#include <cstdio>
#include <cstring>

// An answer holds at most 39 characters.
static const size_t answer_size = 40;

// Accepted answers are prefixes of these words, tried in this order.
static const char answer_no[] = "NO";
static const char answer_yes[] = "YES";
static const char answer_quit[] = "QUIT";

static const char ask_again_text[] = "Yes, No, or Quit? ";
static const char raw_mode_message[] = "Can't accept input in RAW mode.  Try /y switch.";
static const char end_of_input_message[] = "No answer: end of input";

// True when `answer` is a non-empty prefix of `word`.
static bool is_prefix_of(const char* answer, const char* word)
{
    size_t length = strlen(answer);
    return length > 0 && length <= strlen(word) && strncmp(answer, word, length) == 0;
}

bool ask_yes_no_quit()
{
    for (;;) {
        char answer[answer_size];
        if (read_line(answer, sizeof answer) < 0)
            fatal_error("%s", end_of_input_message); // asking again would never end
        char* word = answer;
        while (*word == ' ')
            word++;
        upper_case(word);
        if (is_prefix_of(word, answer_no))
            return false;
        if (is_prefix_of(word, answer_yes))
            return true;
        if (is_prefix_of(word, answer_quit))
            platform_exit(1);
        printf("%s", ask_again_text);
    }
}

int read_line(char* buffer, size_t size)
{
    if (platform_stdin_is_raw_console())
        fatal_error("%s", raw_mode_message);
    size_t stored = 0;
    bool any_read = false; // a byte of this line was read, even a dropped one
    for (;;) {
        int c = platform_read_stdin_char();
        if (c == stdin_interrupted) {
            check_break(); // a Break ends the run here; other signals are passed over
            continue;
        }
        if (c == stdin_end)
            break;
        any_read = true;
        if (c == '\n')
            break;
        if (c == '\r')
            continue;
        if (stored + 1 < size)
            buffer[stored++] = static_cast<char>(c);
    }
    if (size > 0)
        buffer[stored] = '\0';
    if (!any_read)
        return -1;
    return static_cast<int>(stored);
}

static bool is_blank(char c)
{
    return c == ' ' || c == '\t';
}

void trim_blanks(char* text)
{
    size_t end = strlen(text);
    while (end > 0 && is_blank(text[end - 1]))
        end--;
    size_t start = 0;
    while (start < end && is_blank(text[start]))
        start++;
    memmove(text, text + start, end - start);
    text[end - start] = '\0';
}

void upper_case(char* text)
{
    for (; *text != '\0'; text++) {
        if (*text >= 'a' && *text <= 'z')
            *text = static_cast<char>(*text - 'a' + 'A');
    }
}

void poll_break()
{
    check_break();
}

void pause_seconds(unsigned seconds)
{
    platform_sleep_seconds(seconds);
    check_break(); // a Break cuts the sleep short and ends the run here
}
