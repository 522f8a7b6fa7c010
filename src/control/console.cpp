// Console questions, the Break poll and the pause.
#include "control/console.h"

#include "control/run_state.h"
#include "platform/platform.h"

void poll_break()
{
    check_break();
}

void pause_seconds(unsigned seconds)
{
    if (!platform_sleep_seconds(seconds))
        check_break();
    check_break();
}
