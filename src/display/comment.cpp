// Comments from the archive, shown with control characters masked.
#include "display/progress.h"

#include "base/shown_text.h"

#include <cstdio>

void print_comment_filtered(const char* text)
{
    const unsigned char* p = reinterpret_cast<const unsigned char*>(text);
    while (*p != 0) {
        bool control = false;
        unsigned length = *p < 0x80 ? 1 : high_piece(p, &control);
        for (; length > 0; length--, p++) {
            unsigned char c = *p;
            bool kept = !control && (c >= 0x20 || c == '\t' || c == '\n' || c == '\r');
            putchar(kept ? c : '?');
        }
    }
}
