# lit configuration of the option machinery's tests, driven through
# optprobe.
import os
import lit.formats

config.name = "xol-options"
config.test_format = lit.formats.ShTest(execute_external=True)
config.suffixes = [".test"]
config.excludes = ["fixtures", "lit-bin", "CMakeLists.txt"]
config.test_source_root = os.path.dirname(__file__)
config.test_exec_root = os.path.join(config.xol_binary_root, "tests", "options")

# An explicit environment: FileCheck, not and count first, then the system.
# COLUMNS, TERM and XOL_COLORS are unset unless a test sets them.
path = os.pathsep.join([config.lit_bin_dir, "/usr/bin", "/bin"])
config.environment = {"PATH": path, "LANG": "C", "LC_ALL": "C"}
for keep in ("ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"):
    if keep in os.environ:
        config.environment[keep] = os.environ[keep]

config.substitutions.append(("%optprobe", os.path.join(config.optprobe_dir, "optprobe")))
config.substitutions.append(("%python", config.python))
