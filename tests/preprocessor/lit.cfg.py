# lit configuration of the preprocessor's behaviour tests through cpp-run.
import os
import lit.formats

config.name = "xol-preprocessor"
config.test_format = lit.formats.ShTest(execute_external=True)
config.suffixes = [".test"]
config.excludes = ["Inputs", "CMakeLists.txt"]
config.test_source_root = os.path.dirname(__file__)
config.test_exec_root = config.exec_dir

# An explicit environment: no colours unless a test asks for them.
path = os.pathsep.join([config.lit_bin_dir, config.tool_dir, "/usr/bin", "/bin"])
config.environment = {"PATH": path, "LANG": "C", "LC_ALL": "C"}
for keep in ("ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"):
    if keep in os.environ:
        config.environment[keep] = os.environ[keep]

config.substitutions.append(("%python", config.python))
config.substitutions.append(("%token-lines", "%s %s" % (config.python, os.path.join(config.test_source_root, "token-lines.py"))))
config.substitutions.append(("%cpp-run", os.path.join(config.tool_dir, "cpp-run")))
config.substitutions.append(
    ("%cpp-table", "%s %s %s" % (config.python, os.path.join(config.test_source_root, "run-table.py"),
                                 os.path.join(config.tool_dir, "cpp-run"))))
