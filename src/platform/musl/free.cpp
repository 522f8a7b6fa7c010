// The static module's free: it gives nothing back.  The C library's
// allocator then stays its smallest form, which hands out memory from a
// growing region and never reuses it, instead of the full allocator (about
// 6 KB of the module's file) that free would bring in.  The module itself
// allocates nothing; the library allocates for directory listings (about
// 2 KB for each folder the removal of a temporary folder walks), so what is
// never given back stays small and ends with the process.  Built into the static module only.
#include <cstdlib>

extern "C" void free(void*) {}
