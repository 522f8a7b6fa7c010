// The static module's own formatting of printf-style texts (see
// formatted_output.cpp): the conversions the module's texts use, written
// piece by piece to a sink.
#pragma once

#include <cstdarg>
#include <cstddef>

// Receives the formatted text piece by piece.
using FormatSink = void (*)(void* context, const char* bytes, size_t length);

// Formats `format` with `values` as vfprintf does for the conversions
// d, i, u, x, X, o, c, s, p and %%, the flags '-', '0', '+', ' ' and '#', a
// width and a precision (digits or '*') and the lengths hh, h, l, ll, z, j
// and t.  Anything else after a '%' is written as it stands.  Returns the
// number of bytes handed to the sink.
int format_text(FormatSink sink, void* context, const char* format, va_list values);
