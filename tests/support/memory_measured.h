// Whether a test can measure a process's memory: under AddressSanitizer
// every process reserves far more address space and memory than it uses,
// so tests that bound memory skip themselves there.
#pragma once

namespace sfx {

#if defined(__SANITIZE_ADDRESS__)
inline constexpr bool memory_measured = false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
inline constexpr bool memory_measured = false;
#else
inline constexpr bool memory_measured = true;
#endif
#else
inline constexpr bool memory_measured = true;
#endif

} // namespace sfx
