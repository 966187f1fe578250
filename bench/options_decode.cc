// Option decoding: find_opt against a brute-force scan of every row, and
// decoding of long command lines with and without cancelling rings.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "options/generated/options.h"
#include "options/opts.h"

namespace {

// The peer: the longest row whose text the input spells or begins with
// (for a joined row), preferring rows of the language, by scanning them all.
size_t brute_find_opt(const char *input, unsigned mask) {
  size_t len = std::strlen(input), best = OPT_SPECIAL_unknown, best_len = 0, wrong = OPT_SPECIAL_unknown,
         wrong_len = 0;
  for (size_t i = 0; i < cl_options_count; ++i) {
    const cl_option &o = cl_options[i];
    size_t l = o.opt_len;
    if (l > len || std::memcmp(input, o.opt_text + 1, l) != 0 || (l != len && !(o.flags & CLF_JOINED)))
      continue;
    if (o.flags & mask) {
      if (best == OPT_SPECIAL_unknown || l > best_len)
        best = i, best_len = l;
    } else if (wrong == OPT_SPECIAL_unknown || l > wrong_len)
      wrong = i, wrong_len = l;
  }
  return best != OPT_SPECIAL_unknown ? best : wrong;
}

const std::vector<std::string> &lookup_inputs() {
  static std::vector<std::string> in;
  if (in.empty())
    for (size_t i = 0; i < cl_options_count; ++i) {
      std::string t = cl_options[i].opt_text + 1;
      in.push_back(t);
      in.push_back(t + "x");
      in.push_back(t.substr(0, t.size() / 2));
      if (std::strchr("Wfgm", t[0]))
        in.push_back(t.substr(0, 1) + "no-" + t.substr(1));
    }
  return in;
}

void BM_find_opt(benchmark::State &state) {
  const auto &in = lookup_inputs();
  for (auto _ : state)
    for (const std::string &s : in)
      benchmark::DoNotOptimize(find_opt(s.c_str(), CLF_DRIVER));
  state.SetItemsProcessed((int64_t)(state.iterations() * in.size()));
}
BENCHMARK(BM_find_opt);

void BM_find_opt_brute_force(benchmark::State &state) {
  const auto &in = lookup_inputs();
  for (auto _ : state)
    for (const std::string &s : in)
      benchmark::DoNotOptimize(brute_find_opt(s.c_str(), CLF_DRIVER));
  state.SetItemsProcessed((int64_t)(state.iterations() * in.size()));
}
BENCHMARK(BM_find_opt_brute_force);

// A command line of about 100000 words made from PIECES, repeated.
std::vector<const char *> command_line(const std::vector<const char *> &pieces) {
  std::vector<const char *> argv{"xolxx"};
  while (argv.size() < 100000)
    for (const char *p : pieces)
      argv.push_back(p);
  argv.push_back(nullptr);
  return argv;
}

void decode_line(benchmark::State &state, const std::vector<const char *> &argv) {
  for (auto _ : state) {
    cl_decoded_option *d;
    unsigned n;
    decode_cmdline_options_to_array((unsigned)argv.size() - 1, argv.data(), CLF_DRIVER, &d, &n);
    benchmark::DoNotOptimize(n);
    std::free(d);
    obstack_free(&opts_obstack, nullptr);
    init_opts_obstack();
  }
  state.SetItemsProcessed((int64_t)(state.iterations() * (argv.size() - 1)));
}

void BM_decode_mixed(benchmark::State &state) {
  static const auto argv = command_line({"-m32", "-Wall", "-Wno-all", "-DNAME=1", "-fbogus-option", "-MF", "deps.d",
                                         "-I", "include", "-m64", "-fPIC", "-fpie", "a.c", "--unknown"});
  decode_line(state, argv);
}
BENCHMARK(BM_decode_mixed)->Unit(benchmark::kMillisecond);

// Ring members only: every word cancels earlier ones of its ring.
void BM_decode_rings(benchmark::State &state) {
  static const auto argv = command_line({"-m32", "-m64", "-fPIC", "-fpie", "-shared", "-pie", "-Qn", "-Qy"});
  decode_line(state, argv);
}
BENCHMARK(BM_decode_rings)->Unit(benchmark::kMillisecond);

// The same number of words without rings, for comparison.
void BM_decode_no_rings(benchmark::State &state) {
  static const auto argv = command_line({"-c", "-pipe", "-v", "-S", "-E", "-s", "-r", "-t"});
  decode_line(state, argv);
}
BENCHMARK(BM_decode_no_rings)->Unit(benchmark::kMillisecond);

struct setup {
  setup() { init_opts_obstack(); }
} setup_once;

}  // namespace

BENCHMARK_MAIN();
