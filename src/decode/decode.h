// Turning one entry's data back into its original bytes: the stored copy for
// method 0 and the expansion for every other method.  Both read from the
// archive stream at the entry's data and hand every block they produce to
// the OutputSink, reporting progress as they go.
#pragma once

#include <cstddef>
#include <cstdint>

// The sliding window of the expansion and the read buffer of the stored
// copy; zero at program start and never cleared.
inline constexpr unsigned work_buffer_size = 26624;
using WorkBuffer = uint8_t[work_buffer_size];
extern WorkBuffer work_buffer;

// Index of the password character that ungarbles the next byte of the
// entry's data; set to 0 before each entry.
extern unsigned password_position;

// Copies compressed_size bytes of entry data, ungarbled, to the OutputSink.
void copy_stored();

// Decodes the entry's compressed data until original_size bytes are produced.
void expand_entry();

// The ungarbling rule: XOR with (garble_modifier + password character).
uint8_t ungarble_byte(uint8_t byte);

// Puts every decoder record back to its start state: empty tables, a zero
// work buffer, the bit input and password position at rest.
void reset_decoder();
