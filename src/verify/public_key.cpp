// The public key's text: decoded six bits a character, computed from the
// character's place in the alphabet rather than looked up in a table.
#include "verify/public_key.h"

#include <cstring>

static const size_t public_key_bytes = signature_algorithm_size + signature_key_id_size + ed25519_public_key_size;
static_assert(public_key_text_size * 6 == public_key_bytes * 8);
static const uint8_t key_algorithm[signature_algorithm_size] = {'E', 'd'}; // every Ed25519 key's

// The six bits a base64 character stands for, or -1.
static int base64_value(char c)
{
    if (c >= 'A' && c <= 'Z')
        return c - 'A';
    if (c >= 'a' && c <= 'z')
        return c - 'a' + 26;
    if (c >= '0' && c <= '9')
        return c - '0' + 52;
    if (c == '+')
        return 62;
    if (c == '/')
        return 63;
    return -1;
}

bool parse_public_key(PublicKey& key, const char* text, size_t length)
{
    if (length != public_key_text_size)
        return false;
    uint8_t bytes[public_key_bytes];
    uint32_t bits = 0;
    unsigned held = 0, filled = 0;
    for (size_t i = 0; i < length; i++) {
        int value = base64_value(text[i]);
        if (value < 0)
            return false;
        bits = (bits << 6) | unsigned(value);
        held += 6;
        if (held >= 8) {
            held -= 8;
            bytes[filled++] = uint8_t(bits >> held);
        }
    }
    if (memcmp(bytes, key_algorithm, sizeof key_algorithm) != 0)
        return false;
    memcpy(key.key_id, bytes + signature_algorithm_size, signature_key_id_size);
    memcpy(key.key, bytes + signature_algorithm_size + signature_key_id_size, ed25519_public_key_size);
    return true;
}

void format_key_id(char text[key_id_text_size], const uint8_t key_id[signature_key_id_size])
{
    static const char digits[] = "0123456789ABCDEF";
    for (size_t i = 0; i < signature_key_id_size; i++) {
        uint8_t byte = key_id[signature_key_id_size - 1 - i];
        text[2 * i] = digits[byte >> 4];
        text[2 * i + 1] = digits[byte & 15];
    }
    text[2 * signature_key_id_size] = '\0';
}
