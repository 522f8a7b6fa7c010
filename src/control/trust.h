// Trust in a signed file: the public keys the user trusts (each
// --verify-key, /etc/vadido/trusted-keys and the user's own file), the
// file's signature checked against them, and what a run may do with what
// that found: a bad or legacy signature ends every run before anything is
// written, and once any key is trusted, a run that writes or runs anything
// or verifies needs a good signature by one of them.
#pragma once

#include "verify/public_key.h"

#include <cstddef>

inline constexpr unsigned trusted_key_limit = 64;
inline constexpr size_t key_file_limit = 32768; // bytes of one file of keys

// What the file's signature is, as far as the trusted keys tell.
enum class SignatureStatus {
    none,      // unsigned, or not looked at (a damaged file)
    unchecked, // signed by a key that is not trusted: nothing to check it with
    trusted,   // good by a trusted key, the trusted comment too
    bad,       // by a trusted key's id, but not good
    legacy,    // the legacy kind of signature, refused
};

// The trust of the run.
struct Trust {
    PublicKey keys[trusted_key_limit]; // the trusted keys: --verify-key's first, then the files'
    unsigned key_count;                // how many of keys are used
    bool verify_run;                   // --verify: the signature line is shown unsigned too, and
                                       // the verdict needs a trusted signature
    SignatureStatus status;            // set by check_signature
};

extern Trust trust;

// --verify-key's untrusted value: a key in its one-line form, or a file
// holding keys (a .pub file).  False with the reason (at most reason_size
// - 1 characters) when it is neither.
bool add_verify_key(const char* value, char* reason, size_t reason_size);

// Reads the system's and the user's files of trusted keys; a file that is
// refused ends the run with a message naming it.
void load_trusted_key_files();

// When trust is configured and another user could change the own file,
// reads a private copy of it from now on (before anything is checked).
void use_private_copy_when_needed();

// Checks the signature of a file whose digest matched (integrity.h).
void check_signature();

// Ends the run on a bad or legacy signature.
void refuse_bad_signature();

// Ends the run, when a key is trusted, unless the signature is good by one
// of them: for a run that `writes` (or runs), and for --verify.
void refuse_untrusted_file(bool writes);

// The signature line behind the comment: "Signed by key ID: trusted", or
// "...: not checked, key not trusted"; "Signature: unsigned" for --verify.
void print_signature_line();

// The signature as --info reports it, in vadido-unpack's words: "Signature:
// unsigned", or "Signed by key ID: VERDICT" and the trusted comment, which
// only a trusted key's good signature vouches for.
void print_signature_report();
