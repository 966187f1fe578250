// The preprocessor from its reader to its output, on generated input: the
// leading byte picks the dialect and the modes, every further byte a line
// made of a fixed small set of pieces.  Only the directives that are built
// are generated (no #define, #if, #elif, #pragma, #assert, #unassert), and
// nothing that reaches macro expansion.  A per-process directory holds
// headers of every kind the include code treats apart.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "diagnostics/input.h"
#include "diagnostics/line-map.h"
#include "preprocessor/cpplib.h"
#include "preprocessor/internal.h"
#include "support/xstrdup.h"

namespace {

std::string root;  // the per-process directory, with a trailing "/"
unsigned long messages;

void write_file(const std::string &rel, const std::string &text) {
  FILE *f = std::fopen((root + rel).c_str(), "wb");
  if (f == nullptr)
    std::abort();
  std::fwrite(text.data(), 1, text.size(), f);
  std::fclose(f);
}

void make_headers() {
  char tmpl[] = "/tmp/cpp-fuzz-XXXXXX";
  if (mkdtemp(tmpl) == nullptr)
    std::abort();
  root = std::string(tmpl) + "/";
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

bool count_message(cpp_reader *, cpp_diagnostic_level, cpp_warning_reason, rich_location *, const char *, va_list *) {
  messages++;
  return true;
}

int valid_pch(cpp_reader *, const char *, int fd) {
  char head[8];
  return read(fd, head, sizeof head) == (ssize_t)sizeof head && std::memcmp(head, "XPHVALID", 8) == 0;
}

void read_pch(cpp_reader *, const char *, int fd, const char *) { close(fd); }

const char *const identifiers[] = {"x", "y", "GUARD", "abc", "defined", "_x1"};
const char *const numbers[] = {"0", "1", "12", "4294967296", "2147483648", "0x1f", "1e3", "007"};
const char *const literals[] = {"\"plain.h\"", "\"guard.h\"", "\"\"",       "'a'",        "\"s p\"",
                                "u8\"x\"",     "R\"(raw)\"",  "\"self.h\"", "\"next.h\"", "\"/dev/null\""};
const char *const punctuators[] = {"<", ">", "(", ")", "+",        "-",         "*", "/",   "##",    "#",
                                   ",", ";", "{", "}", "<next.h>", "<plain.h>", "<", "//c", "/*c*/", "..."};
const char *const directives[] = {"include", "include_next", "import",  "ifdef", "ifndef", "else", "endif", "undef",
                                  "line",    "error",        "warning", "ident", "sccs",   "",     "foo",   "defien"};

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
        src += pick(directives, b);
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

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  if (root.empty()) {
    make_headers();
    _cpp_input_size_limit = (std::size_t)16 << 20;
  }
  if (size == 0)
    return 0;
  std::uint8_t mode = data[0];
  write_file("main.c", build_source(data + 1, size - 1));

  line_maps maps;
  linemap_init(&maps, BUILTINS_LOCATION);
  line_table = &maps;
  static const c_lang langs[] = {CLK_ZUBC17, CLK_STDC89, CLK_CXX17, CLK_ASM};
  cpp_reader *pfile = cpp_create_reader(langs[mode & 3], nullptr, &maps);
  cpp_options *o = cpp_get_options(pfile);
  o->preprocessed = (mode >> 2) & 1;
  o->directives_only = (mode >> 3) & 1;
  if (mode & 0x10) {
    o->deps.style = DEPS_USER;
    o->deps.missing_files = true;
  }
  o->cpp_pedantic = (mode >> 5) & 1;
  o->discard_comments = !((mode >> 7) & 1);
  cpp_callbacks *cb = cpp_get_callbacks(pfile);
  cb->diagnostic = count_message;
  if (mode & 0x40) {
    cb->valid_pch = valid_pch;
    cb->read_pch = read_pch;
  }

  cpp_dir a{}, b{};
  std::string a_name = root + "a", b_name = root + "b";
  a.name = xstrdup(a_name.c_str());
  b.name = xstrdup(b_name.c_str());
  b.sysp = 1;
  a.next = &b;
  cpp_set_include_chains(pfile, &a, &a, 0);
  cpp_post_options(pfile);
  cpp_init_iconv(pfile);

  if (cpp_read_main_file(pfile, (root + "main.c").c_str())) {
    for (;;) {
      const cpp_token *token = cpp_get_token(pfile);
      if (token->type == CPP_EOF)
        break;
    }
  }
  FILE *devnull = std::fopen("/dev/null", "w");
  cpp_finish(pfile, devnull);
  std::fclose(devnull);
  cpp_destroy(pfile);
  std::free(a.name);
  std::free(b.name);
  line_table = nullptr;
  return 0;
}
