// Copying a match inside the work buffer with the result of a copy made
// byte after byte in increasing order: where the source runs into the bytes
// being written (a distance shorter than the length), bytes written early in
// the match are copied again later in it.  Nothing is written outside the
// destination range, since the bytes beyond it are older output that later
// matches may still refer to.
#pragma once

#include <cstdint>
#include <cstring>

inline constexpr unsigned copy_word_bytes = 8;

inline void copy_word(uint8_t* destination, const uint8_t* source)
{
    uint64_t word;
    memcpy(&word, source, copy_word_bytes);
    memcpy(destination, &word, copy_word_bytes);
}

inline void copy_half_word(uint8_t* destination, const uint8_t* source)
{
    uint32_t word;
    memcpy(&word, source, copy_word_bytes / 2);
    memcpy(destination, &word, copy_word_bytes / 2);
}

inline void copy_quarter_word(uint8_t* destination, const uint8_t* source)
{
    uint16_t word;
    memcpy(&word, source, copy_word_bytes / 4);
    memcpy(destination, &word, copy_word_bytes / 4);
}

// Copies `count` bytes by words, for a source at least one word before the
// destination (every word read then lies wholly before the bytes still to
// be written) or apart from it.  The last word is taken flush with the end
// and may write again some bytes that already hold their value.
inline void copy_words(uint8_t* destination, const uint8_t* source, unsigned count)
{
    if (count >= copy_word_bytes) {
        unsigned done = 0;
        for (; count - done > copy_word_bytes; done += copy_word_bytes)
            copy_word(destination + done, source + done);
        copy_word(destination + count - copy_word_bytes, source + count - copy_word_bytes);
    } else if (count >= copy_word_bytes / 2) {
        copy_half_word(destination, source);
        copy_half_word(destination + count - copy_word_bytes / 2, source + count - copy_word_bytes / 2);
    } else if (count >= copy_word_bytes / 4) {
        copy_quarter_word(destination, source);
        copy_quarter_word(destination + count - copy_word_bytes / 4, source + count - copy_word_bytes / 4);
    } else if (count == 1) {
        destination[0] = source[0];
    }
}

// Copies `count` bytes to `destination` from `distance` (at least 1) bytes
// before it.
inline void copy_match(uint8_t* destination, unsigned distance, unsigned count)
{
    if (distance >= copy_word_bytes) {
        copy_words(destination, destination - distance, count);
    } else if (distance == 1) {
        memset(destination, destination[-1], count);
    } else {
        // The bytes repeat with the distance, so they also repeat with its
        // smallest multiple of a word or more: copy singly until that far
        // back lies inside what is already there, then by words.
        static constexpr uint8_t word_multiple[copy_word_bytes] = {0, 8, 8, 9, 8, 10, 12, 14};
        unsigned far = word_multiple[distance];
        unsigned head = far - distance < count ? far - distance : count;
        const uint8_t* source = destination - distance;
        for (unsigned i = 0; i < head; i++)
            destination[i] = source[i];
        if (count > head)
            copy_words(destination + head, destination + head - far, count - head);
    }
}

// A run of a match that reaches neither end of the buffer: from a source
// behind the destination as above; from a source at or ahead of it (output
// of the previous pass through the buffer), every byte is read before it
// can be written, as a move does it.
inline void copy_run(uint8_t* destination, const uint8_t* source, unsigned count)
{
    if (source < destination)
        copy_match(destination, static_cast<unsigned>(destination - source), count);
    else if (source >= destination + count)
        copy_words(destination, source, count);
    else if (source != destination)
        memmove(destination, source, count);
}
