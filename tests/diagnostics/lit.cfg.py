# lit configuration of the diagnostics' reporting tests through diagtool.
import os
import lit.formats

config.name = "xol-diagnostics"
config.test_format = lit.formats.ShTest(execute_external=True)
config.suffixes = [".test"]
config.excludes = ["Inputs", "CMakeLists.txt"]
config.test_source_root = os.path.dirname(__file__)
config.test_exec_root = config.diag_tool_dir

# An explicit environment: XOL_COLORS, TERM and COLUMNS are unset unless a
# test sets them.
path = os.pathsep.join([config.lit_bin_dir, config.diag_tool_dir, "/usr/bin", "/bin"])
config.environment = {"PATH": path, "LANG": "C", "LC_ALL": "C"}
for keep in ("ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"):
    if keep in os.environ:
        config.environment[keep] = os.environ[keep]

config.substitutions.append(("%python", config.python))
config.substitutions.append(("%diagtool", os.path.join(config.diag_tool_dir, "diagtool")))
