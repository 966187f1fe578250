// The C++ language driver.  One pass collects what the command line asks
// for; a second builds the new decoded-option array: C sources, preprocessed
// C sources and C headers wrapped in "-x c++..." / "-x none", the C++
// library (statically with -static-libfornel) and the math library added to
// links, the math, time and C libraries kept behind the C++ library, and
// -shared-libxol unless a static runtime is asked for.

#include "driver/cp/xolxxspec.h"

#include <cstring>

#include "options/generated/options.h"
#include "options/opts-common.h"
#include "support/xmalloc.h"

int lang_specific_extra_outfiles = 0;

namespace {

// What the first pass found out about one record.
enum : unsigned char {
  LANGSPEC = 1 << 0,   // an input to wrap in a language option
  MATHLIB = 1 << 1,    // -lm
  WITHLIBC = 1 << 2,   // -lc
  SKIPOPT = 1 << 3,    // left out of the new array
  TIMELIB = 1 << 4,    // -l with the (empty) name of the time library
};

// The math library of this configuration, and its time library, which has
// no name at all.
const char MATH_LIBRARY[] = "m";
const char TIME_LIBRARY[] = "";

bool ends_with(const char *name, std::size_t len, const char *suffix) {
  std::size_t slen = std::strlen(suffix);
  return len > slen && std::memcmp(name + len - slen, suffix, slen) == 0;
}

// A header suffix keeps an input from asking for the C++ library.
bool header_name_p(const char *name, std::size_t len) {
  static const char *const suffixes[] = {".H", ".h", ".hpp", ".hp", ".hxx",
                                         ".h++", ".HPP", ".tcc", ".hh"};
  for (const char *s : suffixes)
    if (ends_with(name, len, s))
      return true;
  return false;
}

bool cxx_language_p(const char *lang) {
  return std::strcmp(lang, "c++") == 0 || std::strcmp(lang, "c++-cpp-output") == 0 ||
         std::strcmp(lang, "objective-c++") == 0 ||
         std::strcmp(lang, "objective-c++-cpp-output") == 0;
}

// The new array, grown whenever a record does not fit, so that no count
// computed in advance has to be trusted.
struct option_array {
  cl_decoded_option *v;
  unsigned int n;
  unsigned int alloc;

  cl_decoded_option *slot() {
    if (n == alloc) {
      alloc = alloc ? alloc * 2 : 4;
      v = XRESIZEVEC(cl_decoded_option, v, alloc);
    }
    return &v[n++];
  }
  void copy(const cl_decoded_option &d) { *slot() = d; }
  void generate(std::size_t opt_index, const char *arg) {
    generate_option(opt_index, arg, 1, CLF_DRIVER, slot());
  }
};

}  // namespace

void lang_specific_driver(cl_decoded_option **in_decoded_options,
                          unsigned int *in_decoded_options_count, int *in_added_libraries) {
  unsigned int argc = *in_decoded_options_count;
  cl_decoded_option *decoded = *in_decoded_options;
  int added_libraries = *in_added_libraries;

  // -1: never link the C++ library; 0: not known yet; 1: link it;
  // 2: link it statically.
  int library = 0;
  // An -x was seen: the next input is not examined.
  bool saw_speclang = false;
  bool need_math = MATH_LIBRARY[0] != '\0';
  bool static_link = false;
  bool shared_libxol = true;
  unsigned int added = 0;
  unsigned char *args = XCNEWVEC(unsigned char, argc ? argc : 1);

  for (unsigned int i = 1; i < argc; i++) {
    const cl_decoded_option &d = decoded[i];
    if (d.errors & CLE_MISSING_ARG)
      continue;
    const char *arg = d.arg;

    switch (d.opt_index) {
      case OPT_c:
      case OPT_S:
      case OPT_E:
      case OPT_M:
      case OPT_MM:
      case OPT_fsyntax_only:
      case OPT_r:
      case OPT_nostdlib:
      case OPT_nodefaultlibs:
        library = -1;
        break;

      case OPT_l:
        if (std::strcmp(arg, MATH_LIBRARY) == 0) {
          args[i] |= MATHLIB;
          need_math = false;
        } else if (std::strcmp(arg, TIME_LIBRARY) == 0) {
          args[i] |= TIMELIB;
        } else if (std::strcmp(arg, "c") == 0) {
          args[i] |= WITHLIBC;
        } else if (library == 0) {
          library = 1;
        }
        break;

      case OPT_Wl_:
      case OPT_Xlinker:
        if (library == 0)
          library = 1;
        break;

      case OPT_x:
        if (library == 0 && cxx_language_p(arg))
          library = 1;
        saw_speclang = true;
        break;

      case OPT_static:
        static_link = true;
        break;

      case OPT_static_libxol:
        shared_libxol = false;
        break;

      case OPT_static_libfornel:
        args[i] |= SKIPOPT;
        if (library != -1)
          library = 2;
        break;

      case OPT_SPECIAL_input_file: {
        std::size_t len = std::strlen(arg);
        if (len < 2)
          break;
        if (saw_speclang) {
          saw_speclang = false;
          break;
        }
        if (len >= 3 && arg[len - 2] == '.' &&
            (arg[len - 1] == 'c' || arg[len - 1] == 'i' || arg[len - 1] == 'h')) {
          args[i] |= LANGSPEC;
          added += 2;
        }
        if (library == 0 && !header_name_p(arg, len))
          library = 1;
        break;
      }

      default:
        break;
    }
  }

  option_array out = {nullptr, 0, 0};
  // The size the rewrite is expected to need; slot() grows beyond it.
  out.alloc = argc + added + (library > 0 ? need_math + 4 : 0) + 1;
  out.v = XNEWVEC(cl_decoded_option, out.alloc);

  out.copy(decoded[0]);

  int saw_math = 0, saw_time = 0, saw_libc = 0;  // indexes of held-back records
  for (unsigned int i = 1; i < argc; i++) {
    if (library > 0) {
      if ((args[i] & MATHLIB) && !saw_math) {
        saw_math = (int)i;
        continue;
      }
      if ((args[i] & TIMELIB) && !saw_time) {
        saw_time = (int)i;
        continue;
      }
      if ((args[i] & WITHLIBC) && !saw_libc) {
        saw_libc = (int)i;
        continue;
      }
    }
    if (args[i] & SKIPOPT)
      continue;
    if (args[i] & LANGSPEC) {
      const char *name = decoded[i].arg;
      const char *lang;
      switch (name[std::strlen(name) - 1]) {
        case 'c': lang = "c++"; break;
        case 'i': lang = "c++-cpp-output"; break;
        default: lang = "c++-header"; break;
      }
      out.generate(OPT_x, lang);
      out.copy(decoded[i]);
      out.generate(OPT_x, "none");
      continue;
    }
    out.copy(decoded[i]);
  }

  if (library > 0) {
    bool wrap_static = library > 1 && !static_link;
    if (wrap_static)
      out.generate(OPT_Wl_, "-Bstatic");
    out.generate(OPT_l, "fornel");
    added_libraries++;
    if (wrap_static)
      out.generate(OPT_Wl_, "-Bdynamic");
  }

  if (saw_math) {
    out.copy(decoded[saw_math]);
  } else if (library > 0 && need_math) {
    out.generate(OPT_l, MATH_LIBRARY);
    added_libraries++;
  }

  if (saw_time)
    out.copy(decoded[saw_time]);
  if (saw_libc)
    out.copy(decoded[saw_libc]);

  if (shared_libxol && !static_link)
    out.generate(OPT_shared_libxol, nullptr);

  XDELETEVEC(args);
  *in_decoded_options_count = out.n;
  *in_decoded_options = out.v;
  *in_added_libraries = added_libraries;
}

int lang_specific_pre_link() { return 0; }
