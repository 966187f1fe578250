// Fuzzes command-line decoding and integral_argument.  The first byte
// picks the language mask; the rest is split into words at newlines and
// NUL bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "options/generated/options.h"
#include "options/opts.h"

static void check(bool ok) {
  if (!ok)
    __builtin_trap();
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  static bool started = false;
  if (!started) {
    init_opts_obstack();
    started = true;
  }
  if (size == 0 || size > 4096)
    return 0;
  static const unsigned masks[] = {CLF_DRIVER, CLF_COMMON, CLF_CXX | CLF_COMMON | CLF_TARGET,
                                   CLF_C | CLF_COMMON | CLF_TARGET, CLF_Fortran | CLF_COMMON, 0,
                                   CLF_LANG_ALL | CLF_COMMON | CLF_TARGET | CLF_DRIVER, CLF_TARGET};
  unsigned mask = masks[data[0] % (sizeof masks / sizeof masks[0])];

  std::vector<std::string> words{"xolxx"};
  std::string cur;
  for (size_t i = 1; i < size; ++i) {
    char c = (char)data[i];
    if (c == '\n' || c == '\0') {
      words.push_back(cur);
      cur.clear();
    } else
      cur += c;
  }
  words.push_back(cur);
  if (words.size() > 256)
    return 0;
  std::vector<const char *> argv;
  for (const std::string &w : words)
    argv.push_back(w.c_str());
  argv.push_back(nullptr);
  unsigned argc = (unsigned)words.size();

  // Word by word, as the array decoder does, checking each entry.
  std::vector<cl_decoded_option> entries;
  for (unsigned i = 1; i < argc;) {
    const char *w = argv[i];
    cl_decoded_option d;
    unsigned n;
    if (w[0] != '-' || w[1] == '\0') {
      generate_option_input_file(w, &d);
      n = 1;
    } else
      n = decode_cmdline_option(argv.data() + i, mask, &d);
    check(n >= 1 && n <= 3 && i + n <= argc);
    check(d.opt_index < N_OPTS || (d.opt_index >= OPT_SPECIAL_unknown && d.opt_index <= OPT_SPECIAL_input_file));
    // The typed text is exactly the words taken (an input file is its own
    // word; in an option an empty word shows as "").
    std::string typed;
    if (d.opt_index == OPT_SPECIAL_input_file)
      typed = w;
    else
      for (unsigned k = 0; k < n; ++k) {
        if (k)
          typed += ' ';
        typed += argv[i + k][0] ? argv[i + k] : "\"\"";
      }
    check(typed == d.orig_option_with_args_text);
    check(d.canonical_option_num_elements <= 2);
    for (size_t k = 0; k < d.canonical_option_num_elements; ++k)
      check(d.canonical_option[k] != nullptr);
    entries.push_back(d);
    i += n;
  }

  // Pruning keeps every entry with an error other than the language.
  std::vector<const char *> bad_before, bad_after;
  for (const cl_decoded_option &d : entries)
    if (d.errors & ~CLE_WRONG_LANG)
      bad_before.push_back(d.orig_option_with_args_text);
  std::vector<cl_decoded_option> pruned = entries;
  unsigned n = prune_options(pruned.data(), (unsigned)pruned.size());
  check(n <= entries.size());
  for (unsigned k = 0; k < n; ++k)
    if (pruned[k].errors & ~CLE_WRONG_LANG)
      bad_after.push_back(pruned[k].orig_option_with_args_text);
  check(bad_before == bad_after);

  // The array decoder agrees on the count.
  cl_decoded_option *arr;
  unsigned count;
  decode_cmdline_options_to_array(argc, argv.data(), mask, &arr, &count);
  check(count == n + 1);
  std::free(arr);

  for (unsigned i = 1; i < argc; ++i)
    for (bool bytes : {false, true}) {
      int err = 0;
      int64_t v = integral_argument(argv[i], &err, bytes);
      check(err == 0 || v == -1);
    }

  obstack_free(&opts_obstack, nullptr);
  init_opts_obstack();
  return 0;
}
