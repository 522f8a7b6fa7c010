// The trusted keys and the signature's verdict (see trust.h).  Files of keys
// hold one key a line; blank lines, lines that begin with '#' and the
// "untrusted comment:" line of a .pub file are passed over.
#include "control/trust.h"

#include "base/run_state.h"
#include "base/shown_text.h"
#include "common/per_run.h"
#include "control/integrity.h"
#include "platform/archive_stream.h"
#include "platform/platform.h"

#include <cstdio>
#include <cstring>

static const char bad_signature_message[] = "Bad signature";
static const char legacy_message[] = "legacy signature: sign again with a current minisign";
static const char untrusted_message[] = "Not signed by a trusted key";
static const char refused_file_message[] = "Trusted keys refused: %s: %s";
static const char no_copy_message[] = "Can't make a private copy of the file: tried %s";
static const char comment_line_start[] = "untrusted comment:";
static const unsigned reason_size = 128;
static const unsigned tried_size = 1024; // the places a private copy was tried in

PER_RUN Trust trust;

PER_RUN static char key_text[key_file_limit]; // a file of keys as read, untrusted

static bool blank(char c)
{
    return c == ' ' || c == '\t' || c == '\r';
}

// Adds the keys of the `length_read` bytes at `text`; false with the reason when
// a line is not a key (a NUL byte in it included) or there are too many.
static bool add_key_lines(const char* text, size_t length_read, char* reason, size_t reason_size)
{
    unsigned line = 0;
    const char* end_of_text = text + length_read;
    for (const char* at = text; at < end_of_text;) {
        line++;
        const char* end = static_cast<const char*>(memchr(at, '\n', static_cast<size_t>(end_of_text - at)));
        const char* next = end != nullptr ? end + 1 : end_of_text;
        const char* stop = end != nullptr ? end : next;
        while (at < stop && blank(*at))
            at++;
        while (stop > at && blank(stop[-1]))
            stop--;
        size_t length = static_cast<size_t>(stop - at);
        bool passed_over = length == 0 || at[0] == '#' ||
                           (length >= sizeof comment_line_start - 1 &&
                            memcmp(at, comment_line_start, sizeof comment_line_start - 1) == 0);
        if (!passed_over && trust.key_count == trusted_key_limit) {
            snprintf(reason, reason_size, "more than %u trusted keys", trusted_key_limit);
            return false;
        }
        if (!passed_over && !parse_public_key(trust.keys[trust.key_count], at, length)) {
            snprintf(reason, reason_size, "line %u is not a public key", line);
            return false;
        }
        trust.key_count += passed_over ? 0 : 1;
        at = next;
    }
    return true;
}

bool add_verify_key(const char* value, char* reason, size_t reason_size)
{
    if (trust.key_count < trusted_key_limit && parse_public_key(trust.keys[trust.key_count], value, strlen(value))) {
        trust.key_count++;
        return true;
    }
    unsigned before = trust.key_count;
    int length = platform_read_key_file(value, false, key_text, sizeof key_text, reason, reason_size);
    if (length == key_file_missing)
        snprintf(reason, reason_size, "neither a public key nor a file");
    if (length < 0 || !add_key_lines(key_text, static_cast<size_t>(length), reason, reason_size))
        return false;
    if (trust.key_count == before)
        snprintf(reason, reason_size, "holds no public key");
    return trust.key_count > before;
}

// One file of trusted keys; a missing one holds none.
static void load_key_file(const char* path)
{
    char reason[reason_size];
    int length = platform_read_key_file(path, true, key_text, sizeof key_text, reason, sizeof reason);
    if (length == key_file_missing)
        return;
    if (length < 0 || !add_key_lines(key_text, static_cast<size_t>(length), reason, sizeof reason))
        fatal_error(refused_file_message, shown(path), reason);
}

void load_trusted_key_files()
{
    load_key_file(system_trusted_keys);
    char path[own_path_size];
    if (platform_user_trusted_keys(path, sizeof path))
        load_key_file(path);
}

void use_private_copy_when_needed()
{
    if (trust.key_count == 0 || !stream_changeable_by_others())
        return;
    char tried[tried_size];
    if (!stream_switch_to_private_copy(tried, sizeof tried))
        fatal_error(no_copy_message, shown(tried));
}

void check_signature()
{
    trust.status = SignatureStatus::none;
    bool checked = (integrity.state == TrailerState::good || integrity.state == TrailerState::legacy) &&
                   !integrity.digest_bad;
    if (!checked || !file_trailer.has_signature)
        return;
    if (integrity.state == TrailerState::legacy) {
        trust.status = SignatureStatus::legacy;
        return;
    }
    trust.status = SignatureStatus::unchecked;
    for (unsigned i = 0; i < trust.key_count && trust.status != SignatureStatus::trusted; i++) {
        SignatureCheck check = check_trailer_signature(file_trailer, trust.keys[i].key_id, trust.keys[i].key);
        if (check == SignatureCheck::good)
            trust.status = SignatureStatus::trusted;
        else if (check == SignatureCheck::bad)
            trust.status = SignatureStatus::bad; // another trusted key of the same id may still be good
    }
}

void refuse_bad_signature()
{
    if (trust.status == SignatureStatus::legacy)
        fatal_error("%s", legacy_message);
    if (trust.status == SignatureStatus::bad)
        fatal_error("%s", bad_signature_message);
}

void refuse_untrusted_file(bool writes)
{
    if (trust.key_count > 0 && (writes || trust.verify_run) && trust.status != SignatureStatus::trusted)
        fatal_error("%s", untrusted_message);
}

void print_signature_report()
{
    if (trust.status == SignatureStatus::none) {
        printf("Signature: unsigned\n");
        return;
    }
    char id[key_id_text_size];
    format_key_id(id, file_trailer.key_id);
    const char* verdict = trust.status == SignatureStatus::trusted ? "trusted"
                          : trust.status == SignatureStatus::bad   ? bad_signature_message
                          : trust.status == SignatureStatus::legacy
                              ? legacy_message
                              : "not checked, key not trusted";
    printf("Signed by key %s: %s\n", id, verdict);
    printf("%s: %s\n", trust.status == SignatureStatus::trusted ? "Trusted comment" : "Trusted comment (not checked)",
           shown(file_trailer.trusted_comment));
}

void print_signature_line()
{
    char id[key_id_text_size];
    format_key_id(id, file_trailer.key_id);
    if (trust.status == SignatureStatus::trusted)
        printf("Signed by key %s: trusted\n", id);
    else if (trust.status == SignatureStatus::unchecked)
        printf("Signed by key %s: not checked, key not trusted\n", id);
    else if (trust.status == SignatureStatus::none && trust.verify_run)
        printf("Signature: unsigned\n");
}
