// The whole preprocessor through cpp-run's entry function, on raw or
// generated input.  Raw input (the top bit of the second byte) is the main
// file as it stands, after a byte that picks the precision, one -A, one
// deferred pragma or no def_pragma hook, and the __has_include alias; each
// word of a "//deferred " line of it is a --deferred-pragma= operand.
// Generated input: the leading byte picks the dialect and the modes, every further
// byte a line made of a fixed small set of pieces.  Only the directives that are built
// are generated (no #if, #elif, #pragma, #assert, #unassert): #define lines
// with parameters, #, ## and __VA_OPT__, invocations and the built-ins
// among them, whose fixed names cannot form _Pragma.  The second byte picks
// the tracking level and one -D and one -U.  __FILE__ and __BASE_FILE__
// are left out: as include operands they would re-include the main file
// from each of its lines, exponentially within the depth limit.  A test-only budget bounds
// exponential expansion.  A per-process directory holds headers of every
// kind the include code treats apart.  No input may make an internal
// error: one stops the run (trap_internal_error), as fancy_abort does.
// The text goes to a file of the directory through the host's temporary:
// no run may leave the temporary behind, and one that failed must leave
// the file as it was.
#include <dirent.h>
#include <sys/stat.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "cpp/cpp-run.h"
#include "fuzz/cpp-run-harness.h"

using namespace cpp_run_harness;

namespace {

void make_headers() {
  for (const char *d : {"a", "b", "p.h.xph"})
    mkdir((root + d).c_str(), 0755);
  write_file("guard.h", "#ifndef GUARD\nint guard;\n#endif\n");
  write_file("plain.h", "int plain;\n#ident \"plain\"\n");
  write_file("self.h", "#include \"self.h\"\n");
  write_file("a/next.h", "a\n#include_next <next.h>\n");
  write_file("b/next.h", "b\n#include_next <next.h>\n");
  write_file("once.h", "#import \"plain.h\"\nonce\n");
  write_file("cand.h", "cand\n");
  write_file("cand.h.xph", "XPHVALID");
  write_file("p.h", "p\n");
  write_file("p.h.xph/bad", "not valid");
  write_file("marker.h", "# 3 \"marker.h\" 3 4\nsys\n");
}

const char *const identifiers[] = {"x",           "y",        "GUARD",    "abc",      "defined",
                                   "_x1",         "F",        "G",        "V",        "F(",
                                   "G(x,",        "V(1,",     "__LINE__", "__STDC__", "__COUNTER__",
                                   "__VA_ARGS__", "__VA_OPT__(", "__INCLUDE_LEVEL__", "__TIME__", "__DATE__"};
const char *const definitions[] = {"F(x) [x] #x", "G(a, b) a ## b", "V(...) f(0 __VA_OPT__(,) __VA_ARGS__)",
                                   "F F", "G(x,...) x ## __VA_ARGS__ #x", "V(a, ...) __VA_OPT__(a ## a) ## b",
                                   "GUARD", "x y"};
const char *const numbers[] = {"0", "1", "12", "4294967296", "2147483648", "0x1f", "1e3", "007"};
const char *const literals[] = {"\"plain.h\"", "\"guard.h\"", "\"\"",       "'a'",        "\"s p\"",
                                "u8\"x\"",     "R\"(raw)\"",  "\"self.h\"", "\"next.h\"", "\"/dev/null\""};
const char *const punctuators[] = {"<", ">", "(", ")", "+",        "-",         "*", "/",   "##",    "#",
                                   ",", ";", "{", "}", "<next.h>", "<plain.h>", "<", "//c", "/*c*/", "..."};
const char *const directives[] = {"include", "include_next", "import",  "ifdef", "ifndef", "else", "endif", "undef",
                                  "line",    "error",        "warning", "ident", "sccs",   "",     "foo",   "defien",
                                  "define",  "define",       "define",  "define"};

template <std::size_t N>
const char *pick(const char *const (&table)[N], std::uint8_t b) {
  return table[b % N];
}

// One operand piece from a byte.
void piece(std::string &out, std::uint8_t b) {
  switch (b & 3) {
    case 0:
      out += pick(identifiers, b >> 2);
      break;
    case 1:
      out += pick(numbers, b >> 2);
      break;
    case 2:
      out += pick(literals, b >> 2);
      break;
    default:
      out += pick(punctuators, b >> 2);
      break;
  }
}

// The main file from the bytes: a byte's top bit makes a directive line,
// the next byte or two its operands.
std::string build_source(const std::uint8_t *data, std::size_t size) {
  std::string src;
  std::size_t i = 0;
  while (i < size && src.size() < (1u << 16)) {
    std::uint8_t b = data[i++];
    if (b & 0x80) {
      if (b & 0x40)
        src += ' ';
      src += '#';
      if ((b & 0x20) && i < size) {
        src += ' ';
        src += pick(numbers, data[i++]);  // a line marker
      } else {
        const char *d = pick(directives, b);
        src += d;
        if (std::strcmp(d, "define") == 0 && i < size) {
          src += ' ';
          src += pick(definitions, data[i++]);
        }
      }
    } else if (i < size) {
      piece(src, data[i++]);
    }
    for (unsigned n = b & 3; n > 0 && i < size; n--) {
      src += ' ';
      piece(src, data[i++]);
    }
    src += '\n';
  }
  return src;
}

// The most operands taken from the file: enough to clash every way.
const std::size_t max_deferred = 8;

// The --deferred-pragma= options of TEXT's "//deferred " lines, each kept
// only when the host's check takes it after the ones before (FIRST, the
// operand of an option given earlier, or null): one it refuses would end
// the process as a usage error.  What is tested is that the reader
// registers every operand the check takes without an internal error.
// *OPTIONS holds the option texts, reserved so that they stay put.
void deferred_options(const std::string &text, const char *first, std::vector<std::string> *options) {
  static const char marker[] = "//deferred ";
  std::vector<cpp_run::deferred_pragma> taken;
  if (first != nullptr) {
    taken.emplace_back();
    if (cpp_run::read_deferred_pragma({}, first, &taken.back()) != nullptr)
      std::abort();
  }
  options->reserve(max_deferred);
  for (std::size_t at = text.find(marker); at != std::string::npos; at = text.find(marker, at + 1)) {
    std::size_t end = text.find('\n', at);
    std::size_t pos = at + sizeof marker - 1;
    std::string line = text.substr(pos, end == std::string::npos ? std::string::npos : end - pos);
    for (std::size_t w = 0; w < line.size() && options->size() < max_deferred;) {
      std::size_t blank = line.find(' ', w);
      std::string word = line.substr(w, blank == std::string::npos ? std::string::npos : blank - w);
      w = blank == std::string::npos ? line.size() : blank + 1;
      cpp_run::deferred_pragma d;
      if (cpp_run::read_deferred_pragma(taken, word.c_str(), &d) != nullptr)
        continue;
      taken.push_back(d);
      options->push_back("--deferred-pragma=" + std::string(word.c_str()));
    }
  }
}

const char old_output[] = "old\n";

[[noreturn]] void wrong_output(const char *what) {
  std::fprintf(stderr, "cpp_fuzz: %s\n", what);
  std::fflush(stderr);
  std::abort();
}

// After a run that ended with STATUS: no temporary of out.i is left, and
// a failed run left out.i as it was.
void check_output(int status) {
  DIR *d = opendir(root.c_str());
  if (d == nullptr)
    std::abort();
  while (dirent *e = readdir(d))
    if (std::strncmp(e->d_name, ".out.i.", 7) == 0)
      wrong_output("a temporary left behind");
  closedir(d);
  if (status == 0)
    return;
  FILE *f = std::fopen((root + "out.i").c_str(), "rb");
  char buf[sizeof old_output] = {};
  std::size_t n = f ? std::fread(buf, 1, sizeof buf, f) : 0;
  if (f)
    std::fclose(f);
  if (n != sizeof old_output - 1 || std::memcmp(buf, old_output, n) != 0)
    wrong_output("a failed run changed its output");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  if (start("cpp_fuzz"))
    make_headers();
  if (size == 0)
    return 0;
  if (size < 2)
    return 0;
  std::uint8_t mode = data[0];
  std::uint8_t macros = data[1];
  // The top bit of the second byte picks raw input: the rest is the main
  // file as it stands, after a byte of expression and pragma options.
  bool raw = (macros & 0x80) != 0;
  std::uint8_t extra = 0;
  std::string raw_text;
  if (raw && size >= 3) {
    extra = data[2];
    raw_text.assign((const char *)data + 3, size - 3);
    write_file("main.c", raw_text);
  } else {
    write_file("main.c", build_source(data + 2, size - 2));
  }
  // Small enough that the slowest input (traditional text doubling at each
  // of its 20 levels) stays well inside the run's 10-second timeout under
  // the sanitizers on a loaded machine.
  _cpp_macro_token_budget = 1ul << 19;

  std::string a = root + "a", b = root + "b", main_c = root + "main.c", out_i = root + "out.i";
  write_file("out.i", old_output);
  std::vector<std::string> deferred;
  std::vector<const char *> args = {"cpp-run", "--raw-diagnostics", "-o", out_i.c_str(), "-I", a.c_str(), "-isystem",
                                    b.c_str(), "--epoch=0"};
  static const char *const trackings[] = {"--opt=track_macro_expansion=0", "--opt=track_macro_expansion=1",
                                          "--opt=track_macro_expansion=2", "--opt=track_macro_expansion=2"};
  static const char *const defines[] = {"-DF(x)=x", "-Dx=1", "-DGUARD", "-DV(...)=__VA_ARGS__",
                                        "-Dy=",     "-DG=G", "-Dabc=F(", "-D_x1=__LINE__"};
  static const char *const undefs[] = {"-UF", "-Ux", "-UGUARD", "-U__FILE__"};
  args.push_back(trackings[macros & 3]);
  args.push_back(defines[(macros >> 2) & 7]);
  args.push_back(undefs[(macros >> 5) & 3]);
  static const char *const langs[] = {"--lang=CLK_ZUBC17", "--lang=CLK_STDC89", "--lang=CLK_CXX17", "--lang=CLK_ASM"};
  args.push_back(langs[mode & 3]);
  if (mode & 0x04)
    args.push_back("-fpreprocessed");
  if (mode & 0x08)
    args.push_back("--opt=directives_only=1");
  if (mode & 0x10)
    args.insert(args.end(), {"-MM", "-MG", "-MF", "/dev/null"});
  if (mode & 0x20)
    args.push_back("-pedantic");
  if (mode & 0x40)
    args.push_back("--pch-hooks");
  if (mode & 0x80)
    args.push_back("-C");
  if (raw) {
    static const char *const precisions[] = {"--opt=precision=64", "--opt=precision=32", "--opt=precision=128",
                                             "--opt=precision=64"};
    static const char *const asserts[] = {"-Acpu=x86", "-A-cpu", "-Amachine=vax", "-A-machine=vax"};
    static const char *const pragmas[] = {"--deferred-pragma=omp:parallel:expand:name-expand", "--deferred-pragma=foo",
                                          "--deferred-pragma=bar:expand", "--no-def-pragma"};
    args.push_back(precisions[extra & 3]);
    args.push_back(asserts[(extra >> 2) & 3]);
    const char *pragma = pragmas[(extra >> 4) & 3];
    args.push_back(pragma);
    if (extra & 0x40)
      args.push_back("--has-include-alias");
    if (extra & 0x80)
      args.push_back("-traditional");
    const char *operand = std::strchr(pragma, '=');
    deferred_options(raw_text, operand ? operand + 1 : nullptr, &deferred);
    for (const std::string &d : deferred)
      args.push_back(d.c_str());
  }
  args.push_back(main_c.c_str());
  args.push_back(nullptr);

  check_output(run(args));
  return 0;
}
