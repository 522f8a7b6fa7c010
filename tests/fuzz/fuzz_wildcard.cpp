// Fuzz target: the wildcard matcher and the directory-part length with an
// arbitrary name and pattern (split at the first NUL byte).
#include "tests/fuzz/fuzz_entry.h"

#include "api/module_api.h"

#include <cstring>

FUZZ_ENTRY(wildcard)
{
    const size_t text_size = 512; // names and specifications hold 511 characters
    static char name[text_size], pattern[text_size];
    const uint8_t* split = static_cast<const uint8_t*>(memchr(data, 0, size));
    size_t name_bytes = split != nullptr ? static_cast<size_t>(split - data) : size;
    size_t pattern_bytes = split != nullptr ? size - name_bytes - 1 : 0;
    name_bytes = name_bytes < text_size ? name_bytes : text_size - 1;
    pattern_bytes = pattern_bytes < text_size ? pattern_bytes : text_size - 1;
    memcpy(name, data, name_bytes);
    name[name_bytes] = '\0';
    if (split != nullptr)
        memcpy(pattern, split + 1, pattern_bytes);
    pattern[pattern_bytes] = '\0';
    module_wildcard_match(name, pattern);
    module_folder_part_length(pattern);
    return 0;
}
