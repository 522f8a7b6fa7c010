// The ratio of two sizes in thousandths.  Sizes of 2^31 and more wrap to
// negative numbers; the steps below are done in unsigned 32-bit arithmetic
// and read back as signed, which gives the two's-complement results of the
// original signed steps exactly, without undefined overflow.
#include "base/ratio.h"

static const int32_t largest_times_ten = 214748364; // 0x0CCCCCCC

int32_t ratio_thousandths(int32_t part, int32_t whole)
{
    for (int i = 0; i < 3; i++) {
        if (part > largest_times_ten)
            whole /= 10;
        else
            part = static_cast<int32_t>(static_cast<uint32_t>(part) * 10u);
    }
    int32_t half = static_cast<int32_t>(static_cast<uint32_t>(whole) >> 1);
    int32_t sum = static_cast<int32_t>(static_cast<uint32_t>(part) + static_cast<uint32_t>(half));
    if (sum < part) {
        part = static_cast<int32_t>(static_cast<uint32_t>(part) >> 1);
        whole = static_cast<int32_t>(static_cast<uint32_t>(whole) >> 1);
    }
    if (whole == 0)
        return 0;
    half = static_cast<int32_t>(static_cast<uint32_t>(whole) >> 1);
    int32_t rounded = static_cast<int32_t>(static_cast<uint32_t>(part) + static_cast<uint32_t>(half));
    if (whole == -1 && rounded == INT32_MIN)
        return rounded; // the one signed division that would overflow
    return rounded / whole;
}
