// The module's views of a file and its texts for the inspector
// (module_api.h): the digest trailer, masked texts, dates and the mode an
// entry is given.
#include "api/module_api.h"

#include "base/shown_text.h"
#include "entries/date_time.h"
#include "entries/line_listing.h"
#include "platform/platform.h"
#include "verify/trailer.h"

static_assert(module_date_time_text_size == date_time_text_size);

namespace {

// The last trailer found; large, and untrusted but for its checked layout.
Trailer found_trailer;

} // namespace

ModuleTrailerState module_find_trailer(uint64_t file_size, ModuleFileRead read, void* context,
                                       ModuleTrailer* trailer)
{
    const Trailer& t = found_trailer;
    TrailerState state = find_trailer(found_trailer, file_size, read, context);
    if (state == TrailerState::absent)
        return ModuleTrailerState::absent;
    if (state == TrailerState::damaged)
        return ModuleTrailerState::damaged;
    *trailer = {t.start, t.digest, t.has_signature, t.key_id, t.signature,
                t.trusted_comment, t.trusted_comment_size, t.global_signature,
                t.untrusted_comment, t.untrusted_comment_size};
    return state == TrailerState::legacy ? ModuleTrailerState::legacy : ModuleTrailerState::good;
}

const char* module_shown(const char* text)
{
    return shown(text);
}

void module_print_shown(FILE* stream, const char* text)
{
    print_shown(stream, text);
}

unsigned module_mask_text(const char* text, char* out, unsigned room)
{
    return mask_text(text, out, room);
}

unsigned module_high_piece(const unsigned char* text, bool* control)
{
    return high_piece(text, control);
}

void module_format_date_time(char buffer[module_date_time_text_size], uint32_t packed)
{
    format_date_time(buffer, packed);
}

unsigned module_extraction_mode(uint16_t file_type, uint8_t host_os, uint16_t attributes)
{
    return extraction_mode(file_type, host_os, attributes);
}

void module_install_break()
{
    platform_install_break();
}
