// The module's parts on their own, for the fuzz targets (module_api.h):
// its program run in process, its command-line readers, its wildcard
// match and its verifier's hashes and signature check.
#include "api/module_api.h"

#include "common/crc32.h"
#include "archive/entry_header.h"
#include "control/command_line.h"
#include "control/entry_point.h"
#include "control/gnu_command_line.h"
#include "entries/selection.h"
#include "platform/platform.h"
#include "verify/blake2b.h"
#include "verify/ed25519.h"
#include "verify/sha512.h"

#include <cstring>

static_assert(module_hash_size == blake2b_digest_size && module_hash_size == sha512_digest_size);
static_assert(module_public_key_size == ed25519_public_key_size &&
              module_signature_size == ed25519_signature_size);

namespace {

// A command line handed to a run in process.
struct Words {
    int count;   // how many
    char** word; // each, the program's name first where there is one
};

int run_program(void* context)
{
    Words* words = static_cast<Words*>(context);
    return program_main(words->count, words->word);
}

// As the entry point reads a command line: the GNU-style form when it is
// one, else argument by argument.
int parse_words(void* context)
{
    Words* words = static_cast<Words*>(context);
    if (is_gnu_command_line(words->count, words->word)) {
        parse_gnu_command_line(words->count, words->word, false);
        return 0;
    }
    for (int i = 0; i < words->count; i++)
        parse_argument(words->word[i]);
    return 0;
}

int apply_builtin(void*)
{
    apply_builtin_command_line(entry_header.entry_comment);
    return 0;
}

} // namespace

void module_fresh_state(bool skip_sleeps)
{
    reset_module_state();
    build_crc_table();
    platform_skip_sleeps(skip_sleeps);
}

int module_run_program(const char* own_file, int argument_count, char** arguments)
{
    platform_set_own_file(own_file);
    Words words = {argument_count, arguments};
    int code = platform_run_in_process(run_program, &words);
    platform_set_own_file(nullptr);
    return code;
}

void module_parse_command_line(int count, const char* const* words)
{
    Words all = {count, const_cast<char**>(words)};
    platform_run_in_process(parse_words, &all);
}

void module_apply_builtin_line(const uint8_t* comment, size_t comment_size)
{
    if (comment_size >= entry_comment_size)
        comment_size = entry_comment_size - 1;
    if (comment_size > 0)
        memcpy(entry_header.entry_comment, comment, comment_size);
    entry_header.entry_comment[comment_size] = '\0';
    platform_run_in_process(apply_builtin, nullptr);
}

bool module_wildcard_match(const char* name, const char* pattern)
{
    return wildcard_match(name, pattern) != 0;
}

int module_folder_part_length(const char* pattern)
{
    return dir_prefix_length(pattern);
}

void module_blake2b(const uint8_t* first, size_t first_size, const uint8_t* second, size_t second_size,
                    uint8_t digest[module_hash_size])
{
    Blake2b state;
    blake2b_init(state);
    blake2b_update(state, first, first_size);
    blake2b_update(state, second, second_size);
    blake2b_final(state, digest);
}

void module_sha512(const uint8_t* first, size_t first_size, const uint8_t* second, size_t second_size,
                   uint8_t digest[module_hash_size])
{
    Sha512 state;
    sha512_init(state);
    sha512_update(state, first, first_size);
    sha512_update(state, second, second_size);
    sha512_final(state, digest);
}

bool module_signature_good(const uint8_t signature[module_signature_size], const uint8_t* message,
                           size_t message_size, const uint8_t public_key[module_public_key_size])
{
    return ed25519_verify(signature, message, message_size, public_key);
}
