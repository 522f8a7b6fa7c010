// The vadido executable: the module's entry point and nothing else.
#include "control/entry_point.h"

int main(int argument_count, char** arguments)
{
    return program_main(argument_count, arguments);
}
