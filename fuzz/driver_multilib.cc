// The input gives the multilib strings and the switches: fields separated
// by NUL bytes, in the order select, matches, exclusions, reuse, defaults,
// options, extra, then the switches, one per line (a leading '<' marks a
// switch removed by %<).  The choice runs over them, then the walk of
// -print-multi-lib; a fatal error about a malformed string comes back here
// through the diagnostics' fatal-exit hook.
#include <csetjmp>
#include <cstddef>
#include <cstdio>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "diagnostics/diagnostic.h"
#include "driver/xol-internal.h"
#include "support/obstack.h"

namespace {

jmp_buf fatal_return;

void return_from_fatal(diagnostic_context *, int) { std::longjmp(fatal_return, 1); }

void *mark;
FILE *sink;

bool set_up() {
  progname = "xolxx";
  sink = std::fopen("/dev/null", "w");
  diagnostic_initialize(global_dc, 0);
  build_multilib_strings();
  mark = obstack_alloc(&multilib_obstack, 1);
  return true;
}

void free_results() {
  if (multilib_os_dir != multilib_dir)
    std::free(const_cast<char *>(multilib_os_dir));
  std::free(const_cast<char *>(multilib_dir));
  std::free(const_cast<char *>(multiarch_dir));
  multilib_dir = multilib_os_dir = multiarch_dir = nullptr;
}

}  // namespace

// A fatal error leaves the diagnostics' buffers as they were.
extern "C" const char *__asan_default_options() { return "detect_leaks=0"; }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  static bool ready = set_up();
  (void)ready;

  std::string input(reinterpret_cast<const char *>(data), size);
  std::vector<std::string> fields;
  std::size_t start = 0;
  while (fields.size() < 7) {
    std::size_t nul = input.find('\0', start);
    if (nul == std::string::npos) {
      fields.push_back(input.substr(start));
      start = input.size();
      break;
    }
    fields.push_back(input.substr(start, nul - start));
    start = nul + 1;
  }
  while (fields.size() < 7)
    fields.push_back("");
  std::string rest = start < input.size() ? input.substr(start) : "";

  multilib_select = fields[0].c_str();
  multilib_matches = fields[1].c_str();
  multilib_exclusions = fields[2].c_str();
  multilib_reuse = fields[3].c_str();
  multilib_defaults = fields[4].c_str();
  multilib_options = fields[5].c_str();
  multilib_extra = fields[6].c_str();

  // The switches, each as an option with its '-'.
  std::vector<std::string> words;
  for (std::size_t p = 0; p <= rest.size() && words.size() < 64;) {
    std::size_t nl = rest.find('\n', p);
    if (nl == std::string::npos)
      nl = rest.size();
    words.push_back(rest.substr(p, nl - p));
    p = nl + 1;
  }
  std::vector<std::string> texts;
  texts.reserve(words.size());
  n_switches = 0;
  for (const std::string &w : words) {
    bool ignored = !w.empty() && w[0] == '<';
    texts.push_back("-" + (ignored ? w.substr(1) : w));
    save_switch(texts.back().c_str(), 0, nullptr, false, true);
    if (ignored)
      switches[n_switches - 1].live_cond |= LIVE_COND_IGNORE;
  }
  alloc_switch();
  switches[n_switches].part1 = nullptr;

  used_arg.finalize();
  global_dc->fatal_exit = return_from_fatal;
  if (setjmp(fatal_return) == 0) {
    set_multilib_dir();
    used_arg("m64", 3);
    default_arg("m32", 3);
  } else {
    global_dc->lock = 0;
    global_dc->diagnostic_group_nesting_depth = 0;
    global_dc->diagnostic_group_emission_count = 0;
  }
  // The walk reads the defaults the choice split (none when it failed
  // before) and fails on its own malformed strings.
  if (setjmp(fatal_return) == 0) {
    print_multilib_info(sink);
  } else {
    global_dc->lock = 0;
    global_dc->diagnostic_group_nesting_depth = 0;
    global_dc->diagnostic_group_emission_count = 0;
  }
  global_dc->fatal_exit = nullptr;
  mdswitches = nullptr;
  n_mdswitches = 0;

  free_results();
  used_arg.finalize();
  obstack_free(&multilib_obstack, mark);
  mark = obstack_alloc(&multilib_obstack, 1);
  return 0;
}
