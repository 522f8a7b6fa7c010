// The output file being extracted and its name, read by the exit routine.
#include "entries/output_sink.h"

OutFile* output_file = nullptr;
char output_name[output_name_size];
