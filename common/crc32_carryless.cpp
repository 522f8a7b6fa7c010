// CRC-32 by carry-less multiplication, for processors that have it.
//
// The data is taken 64 bytes at a time in four 128-bit lanes.  Each lane is
// folded forward by multiplying its two halves with x^(512+64) mod P and
// x^512 mod P (bit-reflected, as the CRC is) and adding the next 64 bytes;
// at the end the lanes are folded into one, the 128 bits reduced to 64 and
// then to 32, and a Barrett reduction gives the remainder.  The constants
// are the powers of x modulo the polynomial 0x104C11DB7, reflected, and the
// reflected polynomial with its Barrett quotient.
#include "common/crc32_carryless.h"

#include "common/format/archive_format.h"

#if defined(__x86_64__)

#include <cpuid.h>
#include <immintrin.h>

// Fold distances, reflected: x^(4*128+64), x^(4*128) (four lanes) and
// x^(128+64), x^128 (one lane), then x^64 for the last 64-to-32 step.
static const uint64_t fold_4_low = 0x154442bd4ull, fold_4_high = 0x1c6e41596ull;
static const uint64_t fold_1_low = 0x1751997d0ull, fold_1_high = 0x0ccaa009eull;
static const uint64_t fold_64 = 0x163cd6124ull;
// The reflected polynomial P' and the Barrett constant mu' = x^64 / P.
static const uint64_t polynomial = 0x1db710641ull, barrett = 0x1f7011641ull;
// P' is the format's 32-bit reflected polynomial with the x^32 term below it.
static_assert(polynomial == ((uint64_t{crc_polynomial} << 1) | 1));

bool carryless_available()
{
    unsigned eax, ebx, ecx, edx;
    if (!__get_cpuid(1, &eax, &ebx, &ecx, &edx))
        return false;
    return (ecx & bit_PCLMUL) != 0 && (ecx & bit_SSE4_1) != 0;
}

#define CARRYLESS __attribute__((target("pclmul,sse4.1")))

CARRYLESS static inline __m128i fold(__m128i lane, __m128i constants, __m128i next)
{
    __m128i low = _mm_clmulepi64_si128(lane, constants, 0x00);
    __m128i high = _mm_clmulepi64_si128(lane, constants, 0x11);
    return _mm_xor_si128(_mm_xor_si128(low, high), next);
}

CARRYLESS static inline __m128i load(const uint8_t* data)
{
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(data));
}

CARRYLESS uint32_t crc_carryless(uint32_t crc, const uint8_t* data, size_t count)
{
    // count is at least carryless_minimum and a multiple of 16.
    __m128i x0 = _mm_xor_si128(load(data), _mm_cvtsi32_si128(static_cast<int>(crc)));
    __m128i x1 = load(data + 16), x2 = load(data + 32), x3 = load(data + 48);
    data += 64;
    count -= 64;
    const __m128i by_four = _mm_set_epi64x(static_cast<long long>(fold_4_high),
                                           static_cast<long long>(fold_4_low));
    while (count >= 64) {
        x0 = fold(x0, by_four, load(data));
        x1 = fold(x1, by_four, load(data + 16));
        x2 = fold(x2, by_four, load(data + 32));
        x3 = fold(x3, by_four, load(data + 48));
        data += 64;
        count -= 64;
    }
    const __m128i by_one = _mm_set_epi64x(static_cast<long long>(fold_1_high),
                                          static_cast<long long>(fold_1_low));
    x0 = fold(x0, by_one, x1);
    x0 = fold(x0, by_one, x2);
    x0 = fold(x0, by_one, x3);
    while (count >= 16) {
        x0 = fold(x0, by_one, load(data));
        data += 16;
        count -= 16;
    }
    // 128 bits to 64: the low half times x^128 onto the high half.
    __m128i product = _mm_clmulepi64_si128(by_one, x0, 0x01);
    x0 = _mm_xor_si128(_mm_srli_si128(x0, 8), product);
    // 64 bits to 32.
    const __m128i mask32 = _mm_set_epi32(0, 0, 0, -1);
    const __m128i by_64 = _mm_set_epi64x(0, static_cast<long long>(fold_64));
    __m128i high = _mm_srli_si128(x0, 4);
    x0 = _mm_xor_si128(_mm_clmulepi64_si128(_mm_and_si128(x0, mask32), by_64, 0x00), high);
    // Barrett reduction to the 32-bit remainder.
    const __m128i reduction = _mm_set_epi64x(static_cast<long long>(barrett),
                                             static_cast<long long>(polynomial));
    __m128i t = _mm_clmulepi64_si128(_mm_and_si128(x0, mask32), reduction, 0x10);
    t = _mm_clmulepi64_si128(_mm_and_si128(t, mask32), reduction, 0x00);
    return static_cast<uint32_t>(_mm_extract_epi32(_mm_xor_si128(x0, t), 1));
}

#else

bool carryless_available()
{
    return false;
}

uint32_t crc_carryless(uint32_t crc, const uint8_t*, size_t)
{
    return crc;
}

#endif
