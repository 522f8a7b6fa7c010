// Comments from the archive, shown with control characters masked.
#include "display/progress.h"

#include <cstdio>

void print_comment_filtered(const char* text)
{
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p != 0; p++) {
        unsigned char c = *p;
        bool kept = c >= 0x20 || c == '\t' || c == '\n' || c == '\r';
        putchar(kept ? c : '?');
    }
}
