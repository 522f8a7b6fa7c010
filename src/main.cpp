// The vadido executable: the module's entry point, and the marker that names
// the file a VADIDO module of this version and tells what it understands.
#include "control/entry_point.h"
#include "common/module_marker.h"

// Nothing reads the marker at run time: `retain` keeps it through the
// static link's section garbage collection, `used` through the compiler.
[[gnu::used, gnu::retain]] extern const char module_marker[] =
    VADIDO_MODULE_MARKER_TEXT VADIDO_VERSION "\0" VADIDO_MODULE_KNOWS_TEXT VADIDO_MODULE_KNOWN_NEEDS;

int main(int argument_count, char** arguments)
{
    return program_main(argument_count, arguments);
}
