// The C++ language driver: the rewriting of the decoded command line that
// makes C sources and headers compile as C++ and adds the C++ and math
// libraries to links, and the language's hooks for the link step.
#ifndef XOL_DRIVER_CP_XOLXXSPEC_H
#define XOL_DRIVER_CP_XOLXXSPEC_H

struct cl_decoded_option;

// Replaces *IN_DECODED_OPTIONS (record 0 is the program name) and its
// count *IN_DECODED_OPTIONS_COUNT by a new array; the old one is not
// freed.  Adds the number of libraries generated to *IN_ADDED_LIBRARIES.
void lang_specific_driver(cl_decoded_option **in_decoded_options,
                          unsigned int *in_decoded_options_count, int *in_added_libraries);

// Runs before the link step; non-zero is a failure.  Nothing to do here.
int lang_specific_pre_link();

// Output files the language needs beyond one per input.
extern int lang_specific_extra_outfiles;

#endif
