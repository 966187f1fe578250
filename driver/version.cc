/*
 * Holds the constant texts about the driver, some written out here and others supplied by
 * build-time macros.
 */
#include "driver/version.h"

#include "driver/version-settings.h"

const char version_string[] = "9.5.0";
const char pkgversion_string[] = "(XOL) ";
const char configuration_arguments[] = XOL_CONFIGURATION_ARGUMENTS;
const char thread_model[] = "posix";
const char copyright_line[] = XOL_COPYRIGHT_LINE;
const char licence_notice[] = XOL_LICENCE_LINE_1 "\n" XOL_LICENCE_LINE_2 "\n";
