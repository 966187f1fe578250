// The driver's version and the texts fixed when the program is built: the
// package version shown beside the version number, the configuration line
// of -v, and the copyright and licence lines of --version.
#ifndef XOL_DRIVER_VERSION_H
#define XOL_DRIVER_VERSION_H

// The version of the suite, "9.5.0".
extern const char version_string[];

// The package-version text printed between the program name and the
// version, with its trailing blank: "(XOL) ".
extern const char pkgversion_string[];

// The configuration recorded at build time ("Configured with: ...").
extern const char configuration_arguments[];

// The thread model of the configuration ("Thread model: ...").
extern const char thread_model[];

// The copyright line of --version, without a newline.
extern const char copyright_line[];

// The licence notice of --version: two lines, each ending in a newline.
extern const char licence_notice[];

#endif
