// Symbolic links: an entry whose Unix block says "link" holds the link's
// target as its data.  The target is decoded into a fixed buffer (never
// more than link_buffer_size bytes of it are kept, whatever the data
// produces) and checked by the rule the packer uses too before the link is
// made.
#pragma once

// True when the entry's size could be a link's target (1 to 1,023 bytes);
// checked before anything is decoded.
bool link_size_acceptable();

// Decodes the entry's data as a link target, silently; true when its CRC
// matches.
bool decode_link();

// The target decoded last, NUL-terminated, when it is safe for a link at
// `archive_part` (the archive's part of the output path); else nullptr.
const char* safe_link_target(const char* archive_part);

// For a listing: decodes the entry's data as a link target and returns it
// when it decoded whole, its CRC is right and it holds no NUL (nullptr
// otherwise); the data of an entry too long to be a target, or garbled
// with no password given, is passed over undecoded.  The stream ends at
// the entry's data end either way.
const char* listed_link_target();
