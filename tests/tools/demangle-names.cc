// demangle-names: demangle the names given as arguments, or else each line
// of standard input, one output line per name.
//
//   demangle-names [--no-params] [--types] [--verbose] [--java]
//                  [--ret-postfix] [--no-ret] [--no-limits] [--options=MASK]
//                  [--callback | --pieces | --ctor-dtor] [--] [NAME...]
//
// The option mask starts at DEMANGLE_OPT_PARAMS; the flags clear or set
// their bit, and --options=MASK (decimal or 0x-hex) sets the exact mask.
// A name that does not demangle is printed unchanged.  The text comes
// through the callback entry point straight into one output buffer that
// every name reuses and that is written out each time it holds 64 KiB, so
// that a long list costs no allocation per name; --callback collects the
// pieces of each name afresh and joins them, --pieces prints their lengths
// (or FAIL), --ctor-dtor the constructor and destructor kinds.

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>

#include "demangle/demangle.h"

namespace {

enum class Mode { kString, kCallback, kPieces, kCtorDtor };

struct Pieces {
  std::string text;
  std::string lengths;
  bool bad_piece = false;
};

void CollectPiece(const char *s, size_t len, void *opaque) {
  Pieces *p = static_cast<Pieces *>(opaque);
  p->text.append(s, len);
  if (!p->lengths.empty()) p->lengths += ',';
  p->lengths += std::to_string(len);
  if (len > 255 || s[len] != '\0') p->bad_piece = true;
}

// The output lines of the default mode, written out in chunks of at least
// kOutputChunk bytes.
constexpr size_t kOutputChunk = 1 << 16;

void AppendPiece(const char *s, size_t len, void *opaque) {
  static_cast<std::string *>(opaque)->append(s, len);
}

void WriteOut(std::string *out) {
  fwrite(out->data(), 1, out->size(), stdout);
  out->clear();
}

void Usage(const char *message, const char *arg) {
  fprintf(stderr, "demangle-names: %s%s\n", message, arg);
  exit(2);
}

bool ParseMask(const char *text, int *mask) {
  char *end = nullptr;
  unsigned long value;
  if (text[0] == '0' && (text[1] == 'x' || text[1] == 'X'))
    value = strtoul(text + 2, &end, 16);
  else
    value = strtoul(text, &end, 10);
  if (end == text || *end != '\0' || value > 0x7fffffffUL) return false;
  *mask = static_cast<int>(value);
  return true;
}

void DemangleOne(const char *name, int mask, Mode mode, std::string *out) {
  switch (mode) {
    case Mode::kString: {
      size_t start = out->size();
      if (!cplus_demangle_v3_callback(name, mask, AppendPiece, out)) {
        // What a failed print delivered goes.
        out->resize(start);
        out->append(name);
      }
      out->push_back('\n');
      if (out->size() >= kOutputChunk) WriteOut(out);
      return;
    }
    case Mode::kCallback: {
      Pieces p;
      if (cplus_demangle_v3_callback(name, mask, CollectPiece, &p))
        fwrite(p.text.data(), 1, p.text.size(), stdout);
      else
        fputs(name, stdout);
      break;
    }
    case Mode::kPieces: {
      Pieces p;
      if (cplus_demangle_v3_callback(name, mask, CollectPiece, &p) &&
          !p.bad_piece)
        fputs(p.lengths.c_str(), stdout);
      else
        fputs("FAIL", stdout);
      break;
    }
    case Mode::kCtorDtor:
      printf("ctor=%d dtor=%d", static_cast<int>(is_zub_v3_mangled_ctor(name)),
             static_cast<int>(is_zub_v3_mangled_dtor(name)));
      break;
  }
  putchar('\n');
}

}  // namespace

int main(int argc, char **argv) {
  static char outbuf[1 << 16];
  setvbuf(stdout, outbuf, _IOFBF, sizeof outbuf);

  int mask = DEMANGLE_OPT_PARAMS;
  int exact_mask = -1;
  Mode mode = Mode::kString;
  bool mode_given = false;
  int i = 1;
  for (; i < argc; i++) {
    const char *arg = argv[i];
    if (strcmp(arg, "--") == 0) {
      i++;
      break;
    }
    if (arg[0] != '-' || arg[1] == '\0') break;
    Mode new_mode;
    if (strcmp(arg, "--callback") == 0)
      new_mode = Mode::kCallback;
    else if (strcmp(arg, "--pieces") == 0)
      new_mode = Mode::kPieces;
    else if (strcmp(arg, "--ctor-dtor") == 0)
      new_mode = Mode::kCtorDtor;
    else {
      if (strcmp(arg, "--no-params") == 0)
        mask &= ~DEMANGLE_OPT_PARAMS;
      else if (strcmp(arg, "--types") == 0)
        mask |= DEMANGLE_OPT_TYPES;
      else if (strcmp(arg, "--verbose") == 0)
        mask |= DEMANGLE_OPT_VERBOSE;
      else if (strcmp(arg, "--java") == 0)
        mask |= DEMANGLE_OPT_JAVA;
      else if (strcmp(arg, "--ret-postfix") == 0)
        mask |= DEMANGLE_OPT_RETURN_LAST;
      else if (strcmp(arg, "--no-ret") == 0)
        mask |= DEMANGLE_OPT_NO_RETURN;
      else if (strcmp(arg, "--no-limits") == 0)
        mask |= DEMANGLE_OPT_NO_LIMITS;
      else if (strncmp(arg, "--options=", 10) == 0) {
        if (!ParseMask(arg + 10, &exact_mask))
          Usage("bad option mask: ", arg + 10);
      } else
        Usage("unknown option: ", arg);
      continue;
    }
    if (mode_given && new_mode != mode)
      Usage("only one of --callback, --pieces and --ctor-dtor may be given",
            "");
    mode = new_mode;
    mode_given = true;
  }
  if (exact_mask >= 0) mask = exact_mask;

  std::string out;
  out.reserve(2 * kOutputChunk);
  if (i < argc) {
    for (; i < argc; i++) DemangleOne(argv[i], mask, mode, &out);
  } else {
    char *line = nullptr;
    size_t cap = 0;
    ssize_t n;
    while ((n = getline(&line, &cap, stdin)) >= 0) {
      if (n > 0 && line[n - 1] == '\n') line[n - 1] = '\0';
      DemangleOne(line, mask, mode, &out);
    }
    free(line);
  }
  WriteOut(&out);
  fflush(stdout);
  return 0;
}
