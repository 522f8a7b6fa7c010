// The run driver: one run from opening the own executable to the totals.
#pragma once

void run_driver();

// Switch B: confirms the target directory or reads the install directory
// from standard input (trimmed, '\\' turned into '/', '/' added at its end).
void settle_install_directory();
