// Garbling: entry data hidden under a password.  Byte k of a garbled
// entry's data (compressed or stored) is the plain byte XOR the key
// (garble_modifier + password[k mod password length]) mod 256, the password
// starting again at its first character for every entry.  The rule is its
// own inverse, so one function garbles and ungarbles.
#pragma once

#include <cstdint>

// The key of one byte from the header's modifier and one password byte.
constexpr uint8_t garble_key(uint8_t modifier, uint8_t password_byte)
{
    return static_cast<uint8_t>(modifier + password_byte);
}

constexpr uint8_t garble_byte(uint8_t byte, uint8_t modifier, uint8_t password_byte)
{
    return byte ^ garble_key(modifier, password_byte);
}

static_assert(garble_byte(garble_byte(0x5A, 0xF0, 'z'), 0xF0, 'z') == 0x5A);
static_assert(garble_key(0xF0, 'z') == 0x6A); // taken modulo 256
