// CRC-32 with the reflected polynomial of the format.  The portable method
// takes eight bytes at a time by slicing: table k gives the remainder of a
// byte followed by k zero bytes, so eight look-ups combine into one step
// over eight bytes; table 0 is the ordinary one-byte table, used for the
// bytes that remain.  Where the processor multiplies without carries, long
// blocks go to that method instead (crc32_carryless.cpp).
#include "common/crc32.h"

#include "common/crc32_carryless.h"

#include <bit>
#include <cstring>

static const int slice_count = 8;

static uint32_t crc_table[slice_count][256]; // remainders, see above
static bool use_carryless = false; // the processor has carry-less multiplication

void build_crc_table()
{
    for (uint32_t i = 0; i < 256; i++)
        crc_table[0][i] = crc_table_entry(i);
    for (int k = 1; k < slice_count; k++)
        for (uint32_t i = 0; i < 256; i++) {
            uint32_t previous = crc_table[k - 1][i];
            crc_table[k][i] = (previous >> 8) ^ crc_table[0][previous & 0xFF];
        }
    use_carryless = carryless_available();
}

void crc_choose_portable(bool portable)
{
    use_carryless = !portable && carryless_available();
}

// Four bytes in file order as the number the tables take: the first byte
// lowest, on big-endian machines too.
static inline uint32_t load_little_endian(const uint8_t* data)
{
    uint32_t word;
    memcpy(&word, data, sizeof word);
    if constexpr (std::endian::native == std::endian::big)
        word = __builtin_bswap32(word);
    return word;
}

static inline uint32_t crc_step(uint32_t crc, uint8_t byte)
{
    return (crc >> 8) ^ crc_table[0][(crc ^ byte) & 0xFF];
}

uint32_t crc_update(uint32_t crc, const uint8_t* data, size_t count)
{
    if (use_carryless && count >= carryless_minimum) {
        size_t whole = count & ~size_t(15);
        crc = crc_carryless(crc, data, whole);
        data += whole;
        count -= whole;
    }
    while (count >= slice_count) {
        uint32_t low = load_little_endian(data) ^ crc;
        uint32_t high = load_little_endian(data + 4);
        crc = crc_table[7][low & 0xFF] ^ crc_table[6][(low >> 8) & 0xFF] ^
              crc_table[5][(low >> 16) & 0xFF] ^ crc_table[4][low >> 24] ^
              crc_table[3][high & 0xFF] ^ crc_table[2][(high >> 8) & 0xFF] ^
              crc_table[1][(high >> 16) & 0xFF] ^ crc_table[0][high >> 24];
        data += slice_count;
        count -= slice_count;
    }
    while (count > 0) {
        crc = crc_step(crc, *data++);
        count--;
    }
    return crc;
}
