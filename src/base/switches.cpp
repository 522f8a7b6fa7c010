// The SwitchSet record and its letter lookup.
#include "base/switches.h"

#include "common/per_run.h"


#include <cstring>

PER_RUN SwitchSet switches;

int switch_index(char letter)
{
    if (letter == 'H')
        letter = '?'; // '?' and 'H' share one flag
    const char* found = letter != '\0' ? strchr(switch_letters, letter) : nullptr;
    if (found == nullptr)
        return -1;
    return static_cast<int>(found - switch_letters);
}

bool switch_on(char letter)
{
    int index = switch_index(letter);
    return index >= 0 && switches.flag[index];
}
