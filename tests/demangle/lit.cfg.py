# lit configuration of the demangler's tool tests.
import os
import lit.formats

config.name = "xolxx-demangle"
config.test_format = lit.formats.ShTest(execute_external=True)
config.suffixes = [".test"]
config.excludes = ["Inputs", "CMakeLists.txt"]
config.test_source_root = os.path.dirname(__file__)
config.test_exec_root = os.path.join(config.xol_binary_root, "tests", "demangle")

# An explicit environment: nothing of the caller's leaks into the tests
# except what the tools need to run at all.
path = os.pathsep.join([config.xol_test_tools_dir, config.filecheck_dir,
                        "/usr/bin", "/bin"])
config.environment = {"PATH": path, "LANG": "C", "LC_ALL": "C", "TERM": "dumb"}
for keep in ("ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS", "TMPDIR"):
    if keep in os.environ:
        config.environment[keep] = os.environ[keep]

config.substitutions.append(("%python", config.python))
config.substitutions.append(("%src", config.xol_source_root))
