// The marker that tells a VADIDO module from any other program: the module's
// file carries this text followed by the module's version and a NUL byte.
// main.cpp defines it; the packer looks for it before it puts a file in
// front of an archive.
#pragma once

#define VADIDO_MODULE_MARKER_TEXT "VADIDO module, version "

inline constexpr char module_marker_prefix[] = VADIDO_MODULE_MARKER_TEXT;
