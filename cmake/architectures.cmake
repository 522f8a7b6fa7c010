# The Linux architectures the static module is built for, by the names
# `uname -m` prints.  For each: its Debian architecture (whose musl-dev
# holds its C library), the GNU triple of its cross compiler, the folder of
# its musl, its qemu-user emulator and the size budget of its module in
# bytes.  The module of the machine that builds is made by the ordinary
# compiler (flags.cmake); every other one by a build of its own with the
# toolchain file cmake/toolchains/NAME.cmake (modules.cmake).
set(VADIDO_ARCHITECTURES x86_64 aarch64 armv7l i686 ppc64le s390x)

# name      Debian   cross triple          musl folder             emulator
set(VADIDO_ARCH_x86_64  amd64   x86_64-linux-gnu      x86_64-linux-musl       qemu-x86_64-static)
set(VADIDO_ARCH_aarch64 arm64   aarch64-linux-gnu     aarch64-linux-musl      qemu-aarch64-static)
set(VADIDO_ARCH_armv7l  armhf   arm-linux-gnueabihf   arm-linux-musleabihf    qemu-arm-static)
set(VADIDO_ARCH_i686    i386    i686-linux-gnu        i386-linux-musl         qemu-i386-static)
set(VADIDO_ARCH_ppc64le ppc64el powerpc64le-linux-gnu powerpc64le-linux-musl  qemu-ppc64le-static)
set(VADIDO_ARCH_s390x   s390x   s390x-linux-gnu       s390x-linux-musl        qemu-s390x-static)

# Size budgets: each module's file must stay below its figure (checked by
# tests/test_static_module.cpp); the x86-64 one is VADIDO_STATIC_SIZE_LIMIT
# of flags.cmake (98,304, the room the integrity checks, the installer's
# behaviour and the LZMA2 method share), and no other may pass 1.3 times
# that, 127,795, but for ppc64le's (below).  The
# same code takes more room on most other processors: fixed 4-byte
# instructions, and on POWER a table-of-contents set-up in every function.
# Files as built with g++ 12 and musl 1.2.3 when the x86-64 module was
# 78,216 bytes: aarch64 86,440, armv7l 66,268 (Thumb-2), i686 89,576,
# s390x 94,480, ppc64le 114,704 (1.47 times the x86-64 module: no option
# of g++ brought it lower).  Each budget leaves a share of room like the
# x86-64 one's, and each grew by the share the x86-64 one grew from
# 90,112 to 98,304 (12/11, down to whole KiB).  (For a while, with the
# x86-64 one at 102,400, each was 25/24 of that.)
# With the digest check ppc64le's module was 119,568 bytes; the signature
# check took 11,776 more (Ed25519 and SHA-512 alone 6,156 there, the trust
# around them 5,600), past the 1.3 times: 132,368 with the groups of
# entries; with the installer's rules, the parts, the license and --info it
# is 137,864 (the x86-64 one 94,072: 1.47 times, as from the start).  Only
# cutting module code would bring it back within 1.3 times the x86-64
# budget.  With the LZMA2 method it was 144,520 (the x86-64 one 100,728).
# The module's own local time, mkdtemp, mkostemp and calloc took bytes off
# every module (x86-64 4,856, aarch64 4,528, armv7l 2,448, i686 5,516,
# ppc64le 5,144, s390x 3,272), its own ioctl 960 more off armv7l's and
# 1,152 off i686's (the C library's converts the time structures of other
# requests there), its own memcpy and memmove 2,048 off ppc64le's and
# 1,408 off s390x's (the C library's are unrolled C loops there), branch
# targets at 4 bytes 256 more off ppc64le's (flags.cmake), and the zone
# file's reader 0 to 192 more: with the GNU-style help's table aarch64's
# is 107,416, armv7l's 82,772, i686's 109,616, s390x's 118,352 and
# ppc64le's 137,072 (the x86-64 one 95,744: 1.43 times), so ppc64le's budget is 140 KiB until then.  No other option of
# g++ brought it lower: -mcmodel=small 680 bytes more, -fno-inline-small-
# functions 512 more, -fno-jump-tables, -fno-stack-protector and
# -fno-ipa-ra none, -mno-vsx does not build (the C++ headers need its
# 128-bit floating point), -mcpu=power9 768 less but no longer runs on the
# POWER8 that Debian's ppc64el still supports.
set(VADIDO_SIZE_LIMIT_aarch64 108544)
set(VADIDO_SIZE_LIMIT_armv7l 83968)
set(VADIDO_SIZE_LIMIT_i686 113664)
set(VADIDO_SIZE_LIMIT_ppc64le 143360)
set(VADIDO_SIZE_LIMIT_s390x 119808)

# The fields of architecture `name` into the variables PREFIX_DEBIAN,
# PREFIX_TRIPLE, PREFIX_MUSL and PREFIX_EMULATOR.
function(vadido_architecture name prefix)
  if(NOT DEFINED VADIDO_ARCH_${name})
    message(FATAL_ERROR "unknown architecture ${name}; known: ${VADIDO_ARCHITECTURES}")
  endif()
  list(GET VADIDO_ARCH_${name} 0 debian)
  list(GET VADIDO_ARCH_${name} 1 triple)
  list(GET VADIDO_ARCH_${name} 2 musl)
  list(GET VADIDO_ARCH_${name} 3 emulator)
  set(${prefix}_DEBIAN ${debian} PARENT_SCOPE)
  set(${prefix}_TRIPLE ${triple} PARENT_SCOPE)
  set(${prefix}_MUSL ${musl} PARENT_SCOPE)
  set(${prefix}_EMULATOR ${emulator} PARENT_SCOPE)
endfunction()
