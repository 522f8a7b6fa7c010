// A second, plain decoder written straight from the format's definition, to
// compare the module with: a window that takes one byte at a time when its
// 16 bits need one, direct tables and trees walked bit by bit, and the work
// buffer copied byte by byte.  Where the format leaves the outcome open
// (counts beyond the alphabet, lengths above 16, single values outside it,
// positions beyond the buffer, walks that leave their code) it stops and
// says so instead.
#pragma once

#include "common/format/block_format.h"
#include "common/format/garble.h"

#include <cstdint>
#include <string>
#include <vector>

namespace decode_model {

// The byte-at-a-time window of the format.
struct ModelWindow {
    std::vector<uint8_t> file;   // the data bytes the file has
    int32_t remaining = 0;       // compressed_size
    size_t next = 0;             // next byte of `file` to read
    std::string password;        // garbled when not empty
    uint8_t modifier = 0;
    size_t password_position = 0;
    uint16_t window = 0;
    uint8_t spare_bits = 0;
    unsigned spare_count = 0;

    uint8_t fetch()
    {
        uint8_t byte = 0;
        if (remaining > 0) {
            remaining--;
            byte = next < file.size() ? file[next++] : 0xFF;
        }
        if (!password.empty()) {
            byte = garble_byte(byte, modifier, static_cast<uint8_t>(password[password_position]));
            if (++password_position == password.size())
                password_position = 0;
        }
        return byte;
    }

    void advance(unsigned n)
    {
        if (n <= spare_count) {
            window = static_cast<uint16_t>((window << n) | (n ? spare_bits >> (8 - n) : 0));
            spare_bits = static_cast<uint8_t>(spare_bits << n);
            spare_count -= n;
            return;
        }
        window = static_cast<uint16_t>((window << spare_count) | (spare_count ? spare_bits >> (8 - spare_count) : 0));
        n -= spare_count;
        for (;;) {
            uint8_t byte = fetch();
            if (n > 8) {
                window = static_cast<uint16_t>((window << 8) | byte);
                n -= 8;
                continue;
            }
            window = static_cast<uint16_t>((window << n) | (byte >> (8 - n)));
            spare_bits = static_cast<uint8_t>(byte << n);
            spare_count = 8 - n;
            return;
        }
    }

    unsigned read(unsigned n)
    {
        unsigned value = n ? window >> (16 - n) : 0;
        advance(n);
        return value;
    }
};


// How a model run ended.
enum class Outcome {
    ok,       // decoded to the end
    bad,      // "Bad file data" as the format defines it (completeness, ranges)
    open,     // a case the format leaves open: the module reports it as damaged
};

struct Stop {
    Outcome outcome;
};

// The decoder; its tables and work buffer carry over from entry to entry
// like the module's.
struct ModelDecoder {
    static constexpr unsigned literal_count = literal_symbols, pre_count = pre_code_symbols;
    static constexpr unsigned position_count = position_symbols;
    static constexpr unsigned children = 2 * literal_symbols - 1, buffer = window_size;

    struct Origin {
        unsigned code = 0;  // symbol count of the code that filled the table
        uint64_t build = 0; // the build that filled it
    };

    ModelWindow in;
    uint16_t literal_table[4096] = {};
    uint8_t literal_lengths[literal_count] = {};
    uint16_t short_table[256] = {};
    uint8_t short_lengths[pre_count] = {};
    uint16_t left[children] = {};
    uint16_t right[children] = {};
    uint64_t node_build[children] = {};
    uint64_t builds = 0;
    Origin literal_origin, short_origin;
    uint16_t block_remaining = 0;
    uint8_t work[buffer] = {};

    unsigned read(unsigned n) { return in.read(n); }

    Origin& origin_of(const uint16_t* table) { return table == literal_table ? literal_origin : short_origin; }

    void build(unsigned n, const uint8_t* len, unsigned b, uint16_t* table, unsigned size)
    {
        unsigned count[17] = {};
        for (unsigned s = 0; s < n; s++) {
            if (len[s] > 16)
                throw Stop{Outcome::open};
            if (len[s])
                count[len[s]]++;
        }
        uint16_t start[18] = {};
        for (unsigned l = 1; l <= 16; l++)
            start[l + 1] = static_cast<uint16_t>(start[l] + count[l] * (1u << (16 - l)));
        if (start[17] != 0)
            throw Stop{Outcome::bad};
        unsigned shift = 16 - b;
        uint16_t weight[17] = {};
        for (unsigned l = 1; l <= b; l++) {
            start[l] = static_cast<uint16_t>(start[l] >> shift);
            weight[l] = static_cast<uint16_t>(1u << (b - l));
        }
        for (unsigned l = b + 1; l <= 16; l++)
            weight[l] = static_cast<uint16_t>(1u << (16 - l));
        unsigned i = start[b + 1] >> shift;
        if (i != 0)
            for (unsigned k = i; k < (1u << b); k++)
                table[k] = 0;
        unsigned next_node = n;
        uint16_t mask = static_cast<uint16_t>(1u << (15 - b));
        uint64_t this_build = ++builds;
        bool any = false;
        for (unsigned s = 0; s < n; s++) {
            unsigned l = len[s];
            if (l == 0)
                continue;
            any = true;
            uint16_t code = start[l];
            uint16_t end = static_cast<uint16_t>(code + weight[l]);
            start[l] = end;
            if (l <= b) {
                if (end > size)
                    throw Stop{Outcome::bad};
                for (unsigned k = code; k < end; k++)
                    table[k] = static_cast<uint16_t>(s);
                continue;
            }
            uint16_t* slot = &table[code >> shift];
            for (unsigned k = 0; k < l - b; k++) {
                if (*slot == 0) {
                    if (next_node >= children)
                        throw Stop{Outcome::open};
                    left[next_node] = right[next_node] = 0;
                    node_build[next_node] = this_build;
                    *slot = static_cast<uint16_t>(next_node++);
                }
                unsigned v = *slot;
                if (v >= children)
                    throw Stop{Outcome::open};
                slot = (code & mask) ? &right[v] : &left[v];
                code = static_cast<uint16_t>(code << 1);
            }
            *slot = static_cast<uint16_t>(s);
        }
        if (any)
            origin_of(table) = {n, this_build};
    }

    // The walk of a direct table and its tree; a walk that reaches a node
    // not made for this code by the build that filled the table, or that
    // goes deeper than 16 bits, is left open.
    unsigned walk(const uint16_t* table, unsigned b, unsigned n, const Origin& origin)
    {
        unsigned window = in.window;
        unsigned j = table[window >> (16 - b)];
        unsigned mask = 1u << (15 - b);
        for (unsigned steps = 0; j >= n; steps++) {
            bool own = j < children && origin.code == n && node_build[j] == origin.build;
            if (!own || steps == 16 - b)
                throw Stop{Outcome::open};
            j = (window & mask) ? right[j] : left[j];
            mask >>= 1;
        }
        return j;
    }

    void fill_single(uint16_t* table, unsigned size, uint8_t* lengths, unsigned n, unsigned v)
    {
        if (v >= n)
            throw Stop{Outcome::open};
        for (unsigned k = 0; k < n; k++)
            lengths[k] = 0;
        for (unsigned k = 0; k < size; k++)
            table[k] = static_cast<uint16_t>(v);
        origin_of(table) = {n, ++builds};
    }

    void read_short_lengths(unsigned n, unsigned run_after)
    {
        unsigned count = read(5);
        if (count == 0) {
            fill_single(short_table, 256, short_lengths, n, read(5));
            return;
        }
        if (count > n)
            throw Stop{Outcome::open};
        unsigned i = 0;
        while (i < count) {
            unsigned c = in.window >> 13;
            if (c == 7)
                for (unsigned mask = 1u << 12; mask && (in.window & mask); mask >>= 1)
                    c++;
            in.advance(c < 7 ? 3 : c - 3);
            if (c > 16)
                throw Stop{Outcome::open};
            short_lengths[i++] = static_cast<uint8_t>(c);
            if (i == run_after) {
                unsigned z = read(2);
                for (unsigned k = 0; k < z; k++)
                    short_lengths[i++] = 0;
            }
        }
        for (; i < n; i++)
            short_lengths[i] = 0;
        build(n, short_lengths, 8, short_table, 256);
    }

    void read_literal_lengths()
    {
        unsigned count = read(9);
        if (count == 0) {
            fill_single(literal_table, 4096, literal_lengths, literal_count, read(9));
            return;
        }
        if (count > literal_count)
            throw Stop{Outcome::open};
        unsigned i = 0;
        while (i < count) {
            unsigned c = walk(short_table, 8, pre_count, short_origin);
            in.advance(short_lengths[c]);
            if (c >= 3) {
                literal_lengths[i++] = static_cast<uint8_t>(c - 2);
                continue;
            }
            unsigned z = c == 0 ? 1 : c == 1 ? read(4) + 3 : read(9) + 20;
            if (i + z > literal_count)
                throw Stop{Outcome::open};
            for (unsigned k = 0; k < z; k++)
                literal_lengths[i++] = 0;
        }
        for (; i < literal_count; i++)
            literal_lengths[i] = 0;
        build(literal_count, literal_lengths, 12, literal_table, 4096);
    }

    unsigned decode_literal_length()
    {
        if (block_remaining == 0) {
            block_remaining = static_cast<uint16_t>(read(16));
            read_short_lengths(pre_count, 3);
            read_literal_lengths();
            read_short_lengths(position_count, 0);
        }
        block_remaining--;
        unsigned j = walk(literal_table, 12, literal_count, literal_origin);
        in.advance(literal_lengths[j]);
        return j;
    }

    unsigned decode_position()
    {
        unsigned j = walk(short_table, 8, position_count, short_origin);
        in.advance(short_lengths[j]);
        return j == 0 ? 0 : (1u << (j - 1)) + read(j - 1);
    }

    // Expands one entry; `out` gets every byte handed over.
    Outcome expand(ModelWindow window, int32_t original_size, std::vector<uint8_t>& out)
    {
        in = std::move(window);
        block_remaining = 0;
        in.advance(16);
        try {
            int64_t produced = 0;
            unsigned r = 0;
            while (produced < original_size) {
                unsigned c = decode_literal_length();
                if (c < 256) {
                    work[r++] = static_cast<uint8_t>(c);
                    produced++;
                    if (r == buffer) {
                        r = 0;
                        out.insert(out.end(), work, work + buffer);
                    }
                    continue;
                }
                unsigned length = c - 253;
                produced += length;
                unsigned p = decode_position();
                if (p >= buffer)
                    throw Stop{Outcome::open};
                unsigned src = (r + buffer - p - 1) % buffer;
                for (unsigned k = 0; k < length; k++) {
                    work[r++] = work[src++];
                    if (r == buffer) {
                        r = 0;
                        out.insert(out.end(), work, work + buffer);
                    }
                    if (src == buffer)
                        src = 0;
                }
            }
            out.insert(out.end(), work, work + r);
        } catch (const Stop& stop) {
            return stop.outcome;
        }
        return Outcome::ok;
    }
};

} // namespace decode_model
