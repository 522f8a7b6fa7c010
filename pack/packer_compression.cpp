// The packer's way into the compressor (see packer_compression.h).  The
// block compressor is not part of the library yet, so every method stores:
// the archives are valid and the self-extractor reads them, only larger.
#include "pack/packer_compression.h"

namespace packer {

CompressedData compress_entry_data(std::span<const uint8_t> content, int method)
{
    (void)content;
    (void)method;
    return {};
}

} // namespace packer
