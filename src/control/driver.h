// The run driver: one run from opening the own executable to the totals.
#pragma once

void run_driver();

void reset_driver();
