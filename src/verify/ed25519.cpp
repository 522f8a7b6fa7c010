// Ed25519 verification as RFC 8032 describes it, over the field of integers
// modulo p = 2^255 - 19 and the twisted Edwards curve -x^2 + y^2 = 1 +
// d x^2 y^2.  Field elements are ten limbs in radix 2^25.5: limb i holds
// bits from ceil(25.5 i) on, 26 of them at even i and 25 at odd i, as
// 32-bit words; products of two limbs are 64-bit, so that no wider integer
// type is needed on any machine.  Points are in extended coordinates; [S]B
// and [k](-A) are computed together, one doubling per bit of the scalars
// and one addition of B, -A or B - A where either bit is set.
#include "verify/ed25519.h"

#include "verify/sha512.h"
#include "verify/words.h"

#include <cstring>

static const int limb_count = 10;
static const uint32_t wrap_factor = 19; // 2^255 is 19 modulo p
static const size_t field_size = 32;    // bytes of an encoded element or point
static const uint8_t sign_bit = 0x80;   // of the last byte of an encoded point: x is odd
static const unsigned scalar_top_bit = 252; // scalars below the group order stay below 2^253

// Bits of limb i: 26, 25, 26, ... so that ten limbs hold 255 bits.
static unsigned limb_bits(int i)
{
    return 26 - (i & 1);
}

// An element of the field in ten limbs, least significant first.  Between
// the operations each limb is below 2^26 + 2^17 at even i and 2^25 + 2^17
// at odd i, so that a limb times the factor of a product (below) fits in
// 32 bits.
struct Field {
    uint32_t limb[limb_count];
};

// A point of the curve: x = X/Z, y = Y/Z, x*y = T/Z.
struct Point {
    Field x, y, z, t;
};

static const Field field_zero = {{0, 0, 0, 0, 0, 0, 0, 0, 0, 0}};
static const Field field_one = {{1, 0, 0, 0, 0, 0, 0, 0, 0, 0}};
// 4p, limb by limb: subtraction adds it so that no limb goes below zero.
static const Field four_p = {{0xfffffb4, 0x7fffffc, 0xffffffc, 0x7fffffc, 0xffffffc, 0x7fffffc, 0xffffffc,
                              0x7fffffc, 0xffffffc, 0x7fffffc}};
// The curve's d = -121665/121666.
static const Field curve_d = {{0x35978a3, 0x0d37284, 0x3156ebd, 0x06a0a0e, 0x001c029, 0x179e898, 0x3a03cbb,
                               0x1ce7198, 0x2e2b6ff, 0x1480db3}};
// 2^((p-1)/4), a square root of -1.
static const Field root_of_minus_one = {{0x20ea0b0, 0x186c9d2, 0x08f189d, 0x035697f, 0x0bd0c60, 0x1fbd7a7,
                                         0x2804c9e, 0x1e16569, 0x004fc1d, 0x0ae0c92}};
// The encoding of the base point B: y = 4/5, x even.
static const uint8_t base_first_byte = 0x58, base_other_bytes = 0x66;
// y^2 of the four points of order 8; the other four small-order points
// have y = 0, 1 or -1.
static const Field order_eight_y_squared = {{0x0155291, 0x1e46167, 0x02075c8, 0x1a5a785, 0x1af7e78, 0x0609c05,
                                             0x175e15d, 0x04af858, 0x1b8bd5b, 0x1dae449}};
// The group order L = 2^252 + 27742317777372353535851937790883648493, in
// 64-bit words, least significant first (none of them all ones).
static const uint64_t group_order[4] = {0x5812631a5cf5d3ed, 0x14def9dea2f79cd6, 0, 0x1000000000000000};
// The exponents of the field: p - 2 (inversion) and (p - 5)/8 (square
// roots), each of the form 2^top - 256 + low.
static const unsigned inverse_top = 255, inverse_low = 0xeb;
static const unsigned root_top = 252, root_low = 0xfd;

// The limb sums `sum` (each below 2^63) as an element: each sum's bits
// above its limb's width carried into the next, the carry out of the top
// times `wrap` (19, or 0 to drop it) into the first limb, and that limb's
// carry into the second.
static void field_from_sums(Field& out, const uint64_t sum[limb_count], uint32_t wrap)
{
    uint64_t carry = 0;
    for (int i = 0; i < limb_count; i++) {
        carry += sum[i];
        out.limb[i] = uint32_t(carry) & ((uint32_t(1) << limb_bits(i)) - 1);
        carry >>= limb_bits(i);
    }
    carry = carry * wrap + out.limb[0];
    out.limb[0] = uint32_t(carry) & ((uint32_t(1) << limb_bits(0)) - 1);
    out.limb[1] += uint32_t(carry >> limb_bits(0));
}

static void field_add(Field& out, const Field& a, const Field& b)
{
    uint64_t sum[limb_count];
    for (int i = 0; i < limb_count; i++)
        sum[i] = uint64_t(a.limb[i]) + b.limb[i];
    field_from_sums(out, sum, wrap_factor);
}

static void field_subtract(Field& out, const Field& a, const Field& b)
{
    uint64_t sum[limb_count];
    for (int i = 0; i < limb_count; i++)
        sum[i] = uint64_t(a.limb[i]) + four_p.limb[i] - b.limb[i];
    field_from_sums(out, sum, wrap_factor);
}

// Limb i starts at bit ceil(25.5 i), so that the product of limbs i and j
// counts towards limb i + j, twice where i and j are both odd (their
// starts add up to one bit more than that of i + j), and past the top,
// times 19, towards limb i + j - 10.  A limb times its factor (at most 19
// at even j, 38 at odd j) stays below 2^31, a product below 2^58 and a sum
// of ten of them below 2^62.
static void field_multiply(Field& out, const Field& a, const Field& b)
{
    uint64_t sum[limb_count] = {};
    for (int i = 0; i < limb_count; i++)
        for (int j = 0; j < limb_count; j++) {
            uint32_t factor = (i & j & 1) + 1;
            int k = i + j;
            if (k >= limb_count) {
                k -= limb_count;
                factor *= wrap_factor;
            }
            sum[k] += uint64_t(a.limb[i]) * (b.limb[j] * factor);
        }
    field_from_sums(out, sum, wrap_factor);
}

// Bits 0 to 254 of a 32-byte little-endian number; bit 255 is left out.
static void field_from_bytes(Field& out, const uint8_t bytes[field_size])
{
    uint64_t bits = 0; // read but not yet put into a limb, least significant first
    unsigned bit_count = 0;
    size_t next = 0;
    for (int i = 0; i < limb_count; i++) {
        while (bit_count < limb_bits(i) && next < field_size) {
            bits |= uint64_t(bytes[next++]) << bit_count;
            bit_count += 8;
        }
        out.limb[i] = uint32_t(bits) & ((uint32_t(1) << limb_bits(i)) - 1);
        bits >>= limb_bits(i);
        bit_count -= limb_bits(i);
    }
}

// The element reduced below p, as 32 little-endian bytes.
static void field_to_bytes(uint8_t bytes[field_size], const Field& f)
{
    Field h = f;
    uint64_t sum[limb_count];
    // Two carries leave every limb below its width, so h below 2^255, and
    // a third adds q * 19 and takes off q * 2^255, q = 1 when h >= p, that
    // is when h + 19 reaches 2^255.
    for (int pass = 0; pass < 3; pass++) {
        for (int i = 0; i < limb_count; i++)
            sum[i] = h.limb[i];
        uint32_t wrap = wrap_factor;
        if (pass == 2) {
            uint32_t q = (h.limb[0] + wrap_factor) >> limb_bits(0);
            for (int i = 1; i < limb_count; i++)
                q = (h.limb[i] + q) >> limb_bits(i);
            sum[0] += wrap_factor * q;
            wrap = 0;
        }
        field_from_sums(h, sum, wrap);
    }
    uint64_t bits = 0; // not yet written, least significant first
    unsigned bit_count = 0;
    size_t next = 0;
    for (int i = 0; i < limb_count; i++) {
        bits |= uint64_t(h.limb[i]) << bit_count;
        bit_count += limb_bits(i);
        for (; bit_count >= 8 && next < field_size; bit_count -= 8) {
            bytes[next++] = uint8_t(bits);
            bits >>= 8;
        }
    }
    if (next < field_size)
        bytes[next] = uint8_t(bits); // the last 7 bits
}

static bool field_equal(const Field& a, const Field& b)
{
    uint8_t first[field_size], second[field_size];
    field_to_bytes(first, a);
    field_to_bytes(second, b);
    return memcmp(first, second, field_size) == 0;
}

static bool field_is_odd(const Field& f)
{
    uint8_t bytes[field_size];
    field_to_bytes(bytes, f);
    return bytes[0] & 1;
}

// base^(2^top - 256 + low): first run = base^(2^length - 1) with length
// growing to top - 8 along the bits of that number from the top (doubled
// by squaring run length times and multiplying by it, then one more where
// the bit is set), then squared 8 times, times base for each bit of low.
static void field_power(Field& out, const Field& base, unsigned top, unsigned low)
{
    unsigned ones = top - 8;
    int bit = 0;
    while ((ones >> (bit + 1)) != 0)
        bit++;
    Field run = base;
    unsigned length = 1;
    for (bit--; bit >= 0; bit--) {
        Field before = run;
        for (unsigned i = 0; i < length; i++)
            field_multiply(run, run, run);
        field_multiply(run, run, before);
        length *= 2;
        if ((ones >> bit) & 1) {
            field_multiply(run, run, run);
            field_multiply(run, run, base);
            length++;
        }
    }
    for (bit = 7; bit >= 0; bit--) {
        field_multiply(run, run, run);
        if ((low >> bit) & 1)
            field_multiply(run, run, base);
    }
    out = run;
}

// The addition of RFC 8032, complete on this curve, so that it doubles as
// well: a doubling of its own would be faster by a fifth of the check and
// take 280 bytes more.  `out` may be `p` or `q`.
static void point_add(Point& out, const Point& p, const Point& q)
{
    Field a, b, c, d, e, f, g, h, other;
    field_subtract(a, p.y, p.x);
    field_subtract(other, q.y, q.x);
    field_multiply(a, a, other);
    field_add(b, p.y, p.x);
    field_add(other, q.y, q.x);
    field_multiply(b, b, other);
    field_multiply(c, p.t, q.t);
    field_multiply(c, c, curve_d);
    field_add(c, c, c);
    field_multiply(d, p.z, q.z);
    field_add(d, d, d);
    field_subtract(e, b, a);
    field_subtract(f, d, c);
    field_add(g, d, c);
    field_add(h, b, a);
    field_multiply(out.x, e, f);
    field_multiply(out.y, g, h);
    field_multiply(out.t, e, h);
    field_multiply(out.z, f, g);
}

// The point of an encoding (its y taken below p by the caller): x^2 =
// (y^2 - 1)/(d y^2 + 1), whose root is found as u v^3 (u v^7)^((p-5)/8)
// for u/v, times the root of -1 where that gives -u/v instead.  False when
// x^2 has no root.  x = 0 with the sign bit set is not refused here: it
// needs y = 1 or -1, of small order, which the caller has refused before.
static bool point_from_bytes(Point& out, const uint8_t bytes[field_size])
{
    Field y, u, v, v3, x, check;
    field_from_bytes(y, bytes);
    field_multiply(u, y, y);
    field_multiply(v, u, curve_d);
    field_subtract(u, u, field_one);
    field_add(v, v, field_one);
    field_multiply(v3, v, v);
    field_multiply(v3, v3, v);
    field_multiply(x, v3, v3);
    field_multiply(x, x, v);
    field_multiply(x, x, u);
    field_power(x, x, root_top, root_low);
    field_multiply(x, x, v3);
    field_multiply(x, x, u);
    field_multiply(check, x, x);
    field_multiply(check, check, v);
    if (!field_equal(check, u)) {
        field_subtract(u, field_zero, u);
        if (!field_equal(check, u))
            return false;
        field_multiply(x, x, root_of_minus_one);
    }
    if (field_is_odd(x) != ((bytes[field_size - 1] & sign_bit) != 0))
        field_subtract(x, field_zero, x);
    out.x = x;
    out.y = y;
    out.z = field_one;
    field_multiply(out.t, x, y);
    return true;
}

static void point_to_bytes(uint8_t bytes[field_size], const Point& p)
{
    Field inverse, x, y;
    field_power(inverse, p.z, inverse_top, inverse_low);
    field_multiply(x, p.x, inverse);
    field_multiply(y, p.y, inverse);
    field_to_bytes(bytes, y);
    if (field_is_odd(x))
        bytes[field_size - 1] |= sign_bit;
}

// Whether the encoding's y (bits 0 to 254, taken modulo p) is that of a
// point of small order, whatever the sign bit: y^2 is 0, 1 or that of the
// points of order 8.
static bool has_small_order(const uint8_t bytes[field_size])
{
    Field y;
    field_from_bytes(y, bytes);
    field_multiply(y, y, y);
    return field_equal(y, field_zero) || field_equal(y, field_one) || field_equal(y, order_eight_y_squared);
}

// Whether the encoding's y is below p.
static bool is_canonical(const uint8_t bytes[field_size])
{
    Field y;
    uint8_t reduced[field_size];
    field_from_bytes(y, bytes);
    field_to_bytes(reduced, y);
    return memcmp(reduced, bytes, field_size - 1) == 0 &&
           reduced[field_size - 1] == (bytes[field_size - 1] & ~sign_bit);
}

static bool below_group_order(const uint64_t words[4])
{
    for (int i = 3; i >= 0; i--)
        if (words[i] != group_order[i])
            return words[i] < group_order[i];
    return false;
}

static void subtract_group_order(uint64_t words[4])
{
    uint64_t borrow = 0;
    for (int i = 0; i < 4; i++) {
        uint64_t taken = group_order[i] + borrow; // cannot wrap: no word of L is all ones
        uint64_t next_borrow = words[i] < taken;
        words[i] -= taken;
        borrow = next_borrow;
    }
}

static unsigned bit_of(const uint8_t* bytes, unsigned bit)
{
    return (bytes[bit / 8] >> (bit % 8)) & 1;
}

// Bit by bit from the top: r = 2r + bit, less L when that reaches L, so
// that r stays below L < 2^253.
void ed25519_reduce_scalar(uint8_t scalar[ed25519_scalar_size], const uint8_t wide[64])
{
    uint64_t r[4] = {0, 0, 0, 0};
    for (int bit = 511; bit >= 0; bit--) {
        for (int i = 3; i > 0; i--)
            r[i] = (r[i] << 1) | (r[i - 1] >> 63);
        r[0] = (r[0] << 1) | bit_of(wide, bit);
        if (!below_group_order(r))
            subtract_group_order(r);
    }
    for (int i = 0; i < 4; i++)
        store_little_endian(scalar + 8 * i, r[i]);
}

bool ed25519_verify(const uint8_t signature[ed25519_signature_size], const uint8_t* message,
                    size_t message_size, const uint8_t public_key[ed25519_public_key_size])
{
    const uint8_t* r_bytes = signature;
    const uint8_t* s_bytes = signature + field_size;
    uint64_t s_words[4];
    for (int i = 0; i < 4; i++)
        s_words[i] = load_little_endian(s_bytes + 8 * i);
    if (!below_group_order(s_words) || has_small_order(r_bytes))
        return false;
    Point minus_a;
    if (!is_canonical(public_key) || has_small_order(public_key) || !point_from_bytes(minus_a, public_key))
        return false;
    field_subtract(minus_a.x, field_zero, minus_a.x);
    field_subtract(minus_a.t, field_zero, minus_a.t);

    // k = SHA-512(R, A, message) modulo L.
    uint8_t digest[sha512_digest_size], k[ed25519_scalar_size];
    Sha512 hash;
    sha512_init(hash);
    sha512_update(hash, r_bytes, field_size);
    sha512_update(hash, public_key, ed25519_public_key_size);
    sha512_update(hash, message, message_size);
    sha512_final(hash, digest);
    ed25519_reduce_scalar(k, digest);

    // [S]B + [k](-A), to be R.
    Point table[3]; // B, -A, B - A: added for the bits of S, of k, of both
    uint8_t base[field_size];
    memset(base, base_other_bytes, sizeof base);
    base[0] = base_first_byte;
    point_from_bytes(table[0], base);
    table[1] = minus_a;
    point_add(table[2], table[0], table[1]);
    Point sum = {field_zero, field_one, field_one, field_zero};
    for (int bit = scalar_top_bit; bit >= 0; bit--) {
        point_add(sum, sum, sum);
        unsigned pick = bit_of(s_bytes, bit) | (bit_of(k, bit) << 1);
        if (pick != 0)
            point_add(sum, sum, table[pick - 1]);
    }
    uint8_t encoded[field_size];
    point_to_bytes(encoded, sum);
    return memcmp(encoded, r_bytes, field_size) == 0;
}
