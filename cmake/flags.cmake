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

if(VADIDO_SANITIZE)
  add_compile_options(${VADIDO_SANITIZE_FLAGS})
  add_link_options(${VADIDO_SANITIZE_FLAGS})
endif()

if(NOT CMAKE_BUILD_TYPE AND NOT CMAKE_CONFIGURATION_TYPES)
  set(CMAKE_BUILD_TYPE RelWithDebInfo)
endif()
