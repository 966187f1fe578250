#include "driver/version.h"

const char version_string[] = "9.5.0";
const char pkgversion_string[] = "(XOL) ";
const char configuration_arguments[] = "--machine=kiv --languages=c++ --threads=posix";
const char thread_model[] = "posix";
const char copyright_line[] = "Copyright (C) 2024 The XOL developers.";
const char licence_notice[] =
    "You may copy, change and share this program under the terms stated in its\n"
    "sources.  It comes with no warranty of any kind, as far as the law allows.\n";
