# Compiler and linker flags of the whole project, kept in one place so that a
# second toolchain (a static build against another C library) can be added
# beside the ordinary one without touching the target definitions.

set(CMAKE_CXX_STANDARD 20)
set(CMAKE_CXX_STANDARD_REQUIRED ON)
set(CMAKE_CXX_EXTENSIONS OFF)

# Warnings for every target of the project.
set(VADIDO_WARNINGS -Wall -Wextra)

# The module itself: no exceptions, no run-time type information.
set(VADIDO_MODULE_FLAGS -fno-exceptions -fno-rtti)

option(VADIDO_SANITIZE "Build everything with AddressSanitizer and UndefinedBehaviorSanitizer" OFF)
set(VADIDO_SANITIZE_FLAGS -fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)

# Light optimisation for the sanitizer build: its slowest suites (the
# compressor's, the damage sweeps) take a fraction of their unoptimised time
# while every check and a usable stack trace stay.  At -O1 with the
# sanitizers g++ 12 warns of "maybe uninitialized" members inside the
# standard library's own templates (std::regex), which it does not at -O2.
set(VADIDO_SANITIZE_OPTIMIZATION -O1 -Wno-maybe-uninitialized)

if(VADIDO_SANITIZE)
  add_compile_options(${VADIDO_SANITIZE_FLAGS} ${VADIDO_SANITIZE_OPTIMIZATION})
  add_link_options(${VADIDO_SANITIZE_FLAGS})
endif()

option(VADIDO_FUZZ "Build the fuzz targets (configure with clang)" OFF)

# Fuzz builds instrument every library for the fuzzer and run under the
# sanitizers; the fuzz targets themselves add the fuzzer's main.
if(VADIDO_FUZZ)
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=all
                      -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
endif()

# Every program linked with the module library gathers the module's records
# of one run into one block (common/per_run.h), which reset_module_state
# clears as a whole.
set(VADIDO_RUN_STATE_SCRIPT ${CMAKE_CURRENT_LIST_DIR}/run_state.ld)

if(NOT CMAKE_BUILD_TYPE AND NOT CMAKE_CONFIGURATION_TYPES)
  set(CMAKE_BUILD_TYPE RelWithDebInfo)
endif()

# Offsets and sizes are 64-bit on 32-bit architectures too (musl's off_t
# always is).
add_compile_definitions(_FILE_OFFSET_BITS=64)

# The release module as a small static executable against musl, so that a
# self-extractor runs on any Linux of its architecture.  g++ compiles with
# musl's headers (its specs file), the C++ library's header folders added
# back, and links only the C library and the compiler's support library: the
# module uses no part of the C++ run-time library.  The architecture is the
# building machine's, or the one of a toolchain file of cmake/toolchains/,
# which names its musl specs.
include(${CMAKE_CURRENT_LIST_DIR}/architectures.cmake)
set(VADIDO_HOST_ARCHITECTURE ${CMAKE_SYSTEM_PROCESSOR})
if(NOT DEFINED VADIDO_MUSL_SPECS AND DEFINED VADIDO_ARCH_${VADIDO_HOST_ARCHITECTURE})
  vadido_architecture(${VADIDO_HOST_ARCHITECTURE} VADIDO_HOST)
  set(VADIDO_MUSL_SPECS /usr/lib/${VADIDO_HOST_MUSL}/musl-gcc.specs)
endif()
set(VADIDO_CXX_HEADER_DIRECTORIES ${CMAKE_CXX_IMPLICIT_INCLUDE_DIRECTORIES})
list(FILTER VADIDO_CXX_HEADER_DIRECTORIES INCLUDE REGEX "/c\\+\\+/")
list(TRANSFORM VADIDO_CXX_HEADER_DIRECTORIES PREPEND "SHELL:-isystem ")
if(EXISTS "${VADIDO_MUSL_SPECS}" AND NOT VADIDO_SANITIZE AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  set(VADIDO_STATIC_DEFAULT ON)
else()
  set(VADIDO_STATIC_DEFAULT OFF)
endif()
option(VADIDO_STATIC_MODULE "Also build vadido-static, the module linked statically against musl"
       ${VADIDO_STATIC_DEFAULT})
# The executable is static, so its code need not be position-independent
# (1,280 bytes less on x86-64, 5,300 on i686); without unwind tables, which
# nothing reads (no exceptions), aarch64's is 8,900 bytes smaller.  -Oz
# rather than -Os where the time does not go (the files that handle every
# byte of the data are listed below).
set(VADIDO_MUSL_COMPILE_FLAGS
    -specs=${VADIDO_MUSL_SPECS} ${VADIDO_CXX_HEADER_DIRECTORIES}
    "-D__GLIBC_PREREQ(a,b)=0"
    -Oz -fno-asynchronous-unwind-tables -fno-unwind-tables -fno-pie -ffunction-sections
    -fdata-sections)
# On ppc64le g++ puts the targets of branches on 16-byte boundaries even
# for size; on the instructions' own 4 the module is 256 bytes smaller
# (loops, jumps and labels together: none of the three alone changed it).
if(CMAKE_SYSTEM_PROCESSOR STREQUAL "ppc64le")
  list(APPEND VADIDO_MUSL_COMPILE_FLAGS -falign-loops=4 -falign-jumps=4 -falign-labels=4)
endif()
# No read-only-after-relocation segment: in a static musl executable nothing
# makes it read-only at run time (its pages are mapped writable all the
# same), and it made the linker start the data segment on a page of its own,
# so that the file grew by whole pages.  Without it ld still starts the data
# segment on a page of its own in the file unless the common page size is
# small; with both the file grows with the code, byte for byte.
set(VADIDO_MUSL_LINK_FLAGS
    -specs=${VADIDO_MUSL_SPECS} -static -nodefaultlibs -Wl,--gc-sections -s
    -Wl,-z,noseparate-code -Wl,-z,norelro -Wl,-z,common-page-size=64 -Wl,--build-id=none)
# As a group: on ARM the compiler's support library calls back into the C
# library (its division by zero raises a signal).
set(VADIDO_MUSL_LINK_LIBRARIES -Wl,--start-group c gcc -Wl,--end-group)
# The size budget of vadido-static in bytes: the file must stay below it
# (checked by tests/test_static_module.cpp, which also prints each object's
# part of the file from the linker map, vadido-static.map in the build
# folder).  72 KiB since it passed the 64 KiB of before with Unix blocks
# and links; 76 KiB since the setup command runs only what no other user
# can change: the checks of the folders on the way and of the entries'
# folders, the program started from its file with vfork, and the removal of
# the temporary folder from its parent took 2,912 bytes (73,672 to 76,584).
# The table of extended blocks and the needs block took 608 bytes (77,064,
# with the extraction's later changes, to 77,672): the table about 210
# bytes, the needs block's rule and record about 220, the check against the
# words the module understands and its message about 100.
# 77 KiB since extraction holds the folders of one path open for the next
# (the walk's chain of descriptors, cut where a path differs, handed to the
# open output file, let go before another program runs), does not look up
# again the folders it found for the last path and reads the umask once a
# run: 608 bytes (77,672 to 78,280).
# 88 KiB, shared with the integrity checks: the room before writing (a
# pass over the headers, statvfs and the temporary place passed over) took
# 1,344 bytes (78,280 to 79,624).  Holes kept in output files took 320
# more: the cut of the data at the file's 4 KiB blocks with the test for
# zeros, the seek over them and the file's size set before its time and at
# its close; the sizes' limit took none.
# The digest check, which every self-extractor now ends with and the module
# runs before it writes or runs anything, took about 3,300 more (81,864 as
# the static code is built now, without PIE): BLAKE2b-512 about 1,650, the
# trailer's reader about 1,000, the check and its place in the run about
# 450, the positioned read and the file size about 200.
# 96 KiB from here on, the room the integrity checks, the installer's
# behaviour and the LZMA2 method share.
# Groups of entries packed as one stream took 448 bytes (81,864 to 82,312):
# the group block's reader and its row in the table, each entry's place
# among the groups, and the pass-over that decodes a member the later ones
# depend on (with the copy of the work buffer around a test decoded again).
# The installer's rules took 1,408 bytes of it (82,312 to 83,720): the
# tally of what became of each entry and the setup command's decision with
# its lines about 900, the marks of the classic specifications that matched
# and the hint for one that names a folder about 360, the existing folder
# taken about 80 and the fatal lines also on standard error about 40.
# Files stored as parts took 1,280 bytes (82,312 to 83,592): the part
# block's reader and the check that each part follows the one before it
# about 700, the output file kept open from part to part with the first
# part's Unix block, the later parts' selection and test, the percentage
# over the whole file and the GNU listing's line about 580.
# The display program started with vfork as the setup command is, where
# posix_spawn brought in 1,550 bytes of the C library: 1,952 bytes less
# (82,312 to 80,360).
# -Oz but for the files that handle every byte of the data: 544 bytes less
# (80,360 to 79,816).
# snprintf and vsnprintf of the module's own, on its formatter straight
# into the buffer: 448 bytes less (79,816 to 79,368).
# Ed25519's base point made from its encoding and 2d as d + d: 142 bytes
# less of its object (3,507 to 3,365), for under a tenth more of a check
# that takes under a millisecond.
# The compilers' .comment taken out of the linked file: 144 bytes less
# (79,368 to 79,224).
# The license and --info took 3,424 bytes (81,864 to 85,288): --info's
# The license and --info took 3,456 bytes (82,312 to 85,768): --info's
# report about 1,500, the license's display and question about 830, the
# pager about 420, the license blocks' reader and checks about 340, the
# terminal's key and size about 210 (with musl's tcsetattr and ioctl), the
# rest in the driver and the option table.
# The signature check took 9,120 more (90,984): Ed25519 verification 3,571
# and SHA-512 1,447 (at -Os, no precomputed multiples), the trailer's
# signature and global signature checked 156, the trusted keys (their
# one-line form, the files read with their owner and mode checked, the
# verdict and its lines) about 2,500, the private copy of a file another
# user can write about 720 with the C library's mkostemps and sendfile,
# and --verify and --verify-key about 350.  One check takes about 1 ms.
# The LZMA2 method took 6,400 bytes (81,864 to 88,264, measured without
# the groups, the installer's rules and the parts): the decoder's chunk layer 1,024 and LZMA coder 4,624,
# the entry's decoding with its checks about 450, the dictionary set aside
# and refused about 240 with the memory's mapping, its block about 100.
# The LZMA2 method, groups and all, took 6,336 bytes past the groups'
# 82,312 (to 88,648, measured without the installer's rules and the
# parts): the decoder's chunk layer about 1,020 and LZMA coder 4,620, the
# entry's decoding and its checks about 420, the dictionary set aside and
# refused, its block and the dispatch about 270.  (On ppc64le the
# decoder's helpers are not forced inline, see decode/lzma2_range.h: there
# they took 2 KB more, past that module's budget.)
# With all of it the module is 100,728 bytes, 2,424 past the 96 KiB the
# three were given even after the cuts above; the budget is 100 KiB until
# more is cut (musl's time-zone code, about 4.4 KB, brought in by
# localtime_r and mktime, is the largest piece left).
# The module's local time of its own in place of the C library's time-zone
# code, localtime_r and mktime (6,464 bytes): 3,600 bytes less (100,728 to
# 97,128).  Its object takes 3,120: the zone file's reader and checks about
# 800, the rule's reader about 820, the offset at a moment (by the table
# or the rule), the days of a date and back and the two conversions about
# 1,450.
# mkdtemp and mkostemp of the module's own, the names drawn from the
# kernel's random source, where the C library's drew them from the clock
# with its vDSO code: 1,064 bytes less (97,128 to 96,064).
# calloc of its own for the C library's directory streams: 192 bytes less
# (96,064 to 95,872).  (ioctl on armv7l and i686, memcpy and memmove on
# ppc64le and s390x of its own took none here: see architectures.cmake.)
# The zone file's headers read in one step and the file in one loop: 32
# bytes less (95,872 to 95,840; the local time's object 3,075).
# So the budget is 96 KiB again: the module is 95,744 bytes with the shared
# core of common/ and the GNU-style help's table, 2,560 bytes of room.
# Fewer system calls per extracted file took 512 bytes (measured before
# the cuts above, 100,600 to 101,112): files made with their mode and the
# folders' default ACL looked at once (about 250), folders given only their
# time where they have their mode (about 120), O_EXCL first, one write of a
# small file's messages and fewer looks (the rest).  The list of made
# folders, when full, giving the folders the walk has left their mode and
# time to make room, where before a folder past it got its own at once:
# 288 bytes (96,256 to 96,544).
set(VADIDO_STATIC_SIZE_LIMIT 98304)
# The few module files where the time goes, compiled for speed in the static
# module: expand.cpp alone; fast_tables.cpp and huffman.cpp as well saved
# under 1% of the instructions for the room they took.
set(VADIDO_MUSL_HOT_SOURCES ${CMAKE_SOURCE_DIR}/src/decode/expand.cpp)
set(VADIDO_MUSL_HOT_FLAGS -O2)
# The other files that handle every byte of the data, at -Os: -Oz trades
# speed for its last bytes (calls kept where -Os puts a body inline,
# constants loaded in longer sequences), which is worth it everywhere else.
file(GLOB VADIDO_MUSL_SPEED_SOURCES ${CMAKE_SOURCE_DIR}/src/decode/*.cpp)
list(REMOVE_ITEM VADIDO_MUSL_SPEED_SOURCES ${VADIDO_MUSL_HOT_SOURCES})
list(APPEND VADIDO_MUSL_SPEED_SOURCES ${CMAKE_SOURCE_DIR}/src/verify/blake2b.cpp
     ${CMAKE_SOURCE_DIR}/common/crc32.cpp ${CMAKE_SOURCE_DIR}/common/crc32_carryless.cpp
     ${CMAKE_SOURCE_DIR}/src/platform/files.cpp)
set(VADIDO_MUSL_SPEED_FLAGS -Os)
# The expansion loop keeps the bit reader's fields in general registers; the
# vectorizer would pack them in pairs into vector registers and unpack them
# again for every symbol, which costs a third of the speed.  In every build.
set(VADIDO_NO_VECTORIZER_SOURCES ${CMAKE_SOURCE_DIR}/src/decode/expand.cpp)
set(VADIDO_NO_VECTORIZER_FLAGS -fno-tree-vectorize -fno-tree-slp-vectorize)
