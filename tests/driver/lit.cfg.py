# lit configuration of the driver's behaviour tests.
import os
import lit.formats

config.name = "xolxx-driver"
config.test_format = lit.formats.ShTest(execute_external=True)
config.suffixes = [".test"]
config.excludes = ["tools", "Inputs", "CMakeLists.txt", "README.md"]
config.test_source_root = os.path.dirname(__file__)
config.test_exec_root = os.path.join(config.xol_binary_root, "tests", "driver")

# An explicit environment: nothing of the caller's leaks into the tests.
# PATH holds FileCheck, not and count (through a folder of links, so that no
# other program of the LLVM folder can stand in for one of the suite's), the
# test tools, then the system.  XOL_EXEC_PREFIX, COMPILER_PATH, LIBRARY_PATH,
# LPATH, XOL_ROOT, PLIMSK_ROOT, XOL_COMPARE_DEBUG, XOL_COLORS, TERM, COLUMNS,
# SOURCE_DATE_EPOCH, TMPDIR/TMP/TEMP and STANDIN_* are all unset.
path = os.pathsep.join([config.lit_bin_dir, config.xol_tools_dir,
                        config.xol_test_tools_dir, "/usr/bin", "/bin"])
config.environment = {"PATH": path, "LANG": "C", "LC_ALL": "C"}
for keep in ("ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"):
    if keep in os.environ:
        config.environment[keep] = os.environ[keep]

config.substitutions.append(("%python", config.python))
config.substitutions.append(("%src", config.xol_source_root))
config.substitutions.append(("%standin", os.path.join(config.xol_tools_dir, "standin")))
# The spec interpreter's tool, and the runner of its tables.
spec_expand = os.path.join(config.xol_tools_dir, "spec-expand")
config.substitutions.append(("%spec-table", " ".join([
    config.python, os.path.join(config.test_source_root, "spec", "run-table.py"),
    spec_expand, os.path.join(config.xol_tools_dir, "standin")])))
config.substitutions.append(("%spec-expand", spec_expand))
config.substitutions.append(("%make-tree", config.python + " " +
                             os.path.join(config.xol_tools_dir, "make-install-tree")))

# Driver tests need the driver, and a machine on which the driver's
# preferred assembler and linker are not real programs.
xolxx = os.path.join(config.xol_bin_dir, "xolxx")
if os.path.exists(xolxx) and not any(
        os.path.exists(p) for p in ("/usr/bin/kiv-as", "/usr/bin/kiv-ld")):
    config.available_features.add("xolxx")
    config.substitutions.append(("%xolxx", xolxx))

# Tests that run "as" or "ld" through PATH need a machine on which the
# driver's preferred assembler and linker are not real programs.
if not any(os.path.exists(p) for p in ("/usr/bin/kiv-as", "/usr/bin/kiv-ld")):
    config.available_features.add("plain-as-ld")
