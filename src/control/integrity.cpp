// The file's integrity (see integrity.h): the trailer read from the end
// through the archive stream's positioned reads, so that the stream's own
// place and buffer are left as they were.
#include "control/integrity.h"

#include "archive/header_reader.h"
#include "base/run_state.h"
#include "common/format/texts.h"
#include "common/per_run.h"
#include "platform/archive_stream.h"

PER_RUN Integrity integrity;
PER_RUN Trailer file_trailer;

static bool read_own_file(void*, uint64_t offset, uint8_t* buffer, size_t count)
{
    return stream_read_at(offset, buffer, count);
}

void check_file_digest()
{
    integrity.state = find_trailer(file_trailer, stream_file_size(), read_own_file, nullptr);
    integrity.digest_bad = false;
    // A legacy signature is a signature matter; the digest in front of it
    // is checked all the same.
    if (integrity.state == TrailerState::good || integrity.state == TrailerState::legacy)
        integrity.digest_bad = !trailer_digest_matches(file_trailer, read_own_file, nullptr);
}

void refuse_damaged_file()
{
    if (integrity.digest_bad)
        fatal_error("%s", digest_mismatch_message);
    if (integrity.state == TrailerState::damaged ||
        (integrity.state == TrailerState::absent && archive_reader.secured))
        fatal_error("%s", bad_trailer_message);
}

void check_trailer_position()
{
    // A trailer refused already is reported by refuse_damaged_file().
    bool checked = (integrity.state == TrailerState::good || integrity.state == TrailerState::legacy) &&
                   !integrity.digest_bad;
    if (checked && static_cast<uint64_t>(stream_tell()) != file_trailer.start)
        fatal_error("%s", bad_trailer_message);
}
