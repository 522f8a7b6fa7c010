// The time of one Ed25519 check of the verifier: a key pair and a signature
// of a 64-byte message made by libsodium, then the module's ed25519_verify
// over them COUNT times (default 200); prints the processor time of one
// check and fails unless every check passed and libsodium agrees.
//
//   g++ -Os -std=c++20 -Isrc bench/verify/ed25519_driver.cpp \
//       src/verify/ed25519.cpp src/verify/sha512.cpp -lsodium -o ed25519_driver
//   taskset -c 1 ./ed25519_driver [COUNT]
#include "verify/ed25519.h"

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <sodium.h>

static double processor_seconds()
{
    timespec now;
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

int main(int argc, char** argv)
{
    int count = argc > 1 ? atoi(argv[1]) : 200;
    if (sodium_init() < 0 || count <= 0)
        return 1;
    unsigned char public_key[crypto_sign_PUBLICKEYBYTES], secret_key[crypto_sign_SECRETKEYBYTES];
    unsigned char signature[crypto_sign_BYTES], message[64];
    randombytes_buf(message, sizeof message);
    crypto_sign_keypair(public_key, secret_key);
    crypto_sign_detached(signature, nullptr, message, sizeof message, secret_key);
    if (crypto_sign_verify_detached(signature, message, sizeof message, public_key) != 0)
        return 1;
    int passed = 0;
    double start = processor_seconds();
    for (int i = 0; i < count; i++)
        passed += ed25519_verify(signature, message, sizeof message, public_key);
    double each = (processor_seconds() - start) / count;
    printf("%d of %d checks passed, %.3f ms each\n", passed, count, each * 1e3);
    return passed == count ? 0 : 1;
}
