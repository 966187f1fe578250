// diagtool's script mode: a location database installed as line_table and
// driven one command per line.  Only diagtool.cc includes this.
#ifndef XOL_TESTS_DIAGNOSTICS_DIAGTOOL_SCRIPT_H
#define XOL_TESTS_DIAGNOSTICS_DIAGTOOL_SCRIPT_H

// Runs the script in PATH; a bad line ends the tool with status 64.
void run_diagtool_script(const char *path);

#endif
