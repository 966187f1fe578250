// The input is a user specs file, directives included, read over the
// built-in list.  Every spec and every compilers row is then scanned for
// the switches it names, and the list is written in the -dumpspecs form.
// A fatal error of the reader comes back here through the diagnostic
// context's fatal-exit hook.
#include <csetjmp>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <sys/mman.h>
#include <unistd.h>

#include "diagnostics/diagnostic.h"
#include "driver/xol-internal.h"
#include "tests/driver/kit/interp-kit.h"

namespace {

jmp_buf fatal_return;

void return_from_fatal(diagnostic_context *, int) { std::longjmp(fatal_return, 1); }

// The input lives in a memory file, read back through its /proc name.
int input_fd;
char path[64];
FILE *devnull;

const char *const switch_words[] = {"-O2",     "-O0",      "-fno-x",  "-fx",   "-Wall",
                                    "-Wno-all", "-mcpu=cell", "-m64", "-c",    "-o",
                                    "-shared", "-static",  "-v",      "-E",    "-pthread"};
const char *const unknown_words[] = {"-myopt", "-zz", "-fno-strange"};

void validate_text(const char *text, bool user_p);

bool set_up() {
  progname = "xolxx";
  diagnostic_initialize(global_dc, 0);
  devnull = std::fopen("/dev/null", "w");
  begin_argument_obstack();
  copy_default_compilers();
  init_spec();

  take_spec_snapshot();

  for (const char *w : switch_words)
    save_switch(w, 0, nullptr, false, true);
  for (const char *w : unknown_words)
    save_switch(w, 0, nullptr, false, false);
  alloc_switch();
  switches[n_switches].part1 = nullptr;

  for (spec_list *sl = specs; sl != nullptr; sl = sl->next)
    validate_text(*sl->ptr_spec, sl->user_p);
  for (compiler *cp = compilers; cp->spec != nullptr; cp++)
    validate_text(cp->spec, false);
  validate_text(link_command_spec, false);

  input_fd = memfd_create("specs", 0);
  if (input_fd < 0)
    std::abort();
  std::snprintf(path, sizeof path, "/proc/self/fd/%d", input_fd);
  return true;
}

void restore() {
  end_spec_run();
  restore_spec_snapshot();
  for (int i = 0; i < n_switches; i++) {
    switches[i].validated = false;
    switches[i].live_cond = 0;
  }
}

// Marks the switches each test of TEXT names.
void validate_text(const char *text, bool user_p) {
  if (text == nullptr)
    return;
  const char *p = text;
  while ((p = std::strchr(p, '%')) != nullptr) {
    p++;
    if (*p == '{')
      p = validate_switches(p + 1, user_p);
    else if (*p == '<')
      p = validate_switches(p + 1, user_p, false);
    else if ((*p == 'W' || *p == '@') && p[1] == '{')
      p = validate_switches(p + 2, user_p);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  static bool ready = set_up();
  (void)ready;
  restore();

  if (ftruncate(input_fd, 0) != 0)
    std::abort();
  for (size_t done = 0; done < size;) {
    ssize_t n = pwrite(input_fd, data + done, size - done, (off_t)done);
    if (n <= 0)
      std::abort();
    done += (size_t)n;
  }

  global_dc->fatal_exit = return_from_fatal;
  if (setjmp(fatal_return) == 0) {
    read_specs(path, false, true);
  } else {
    // The report was cut short at its end: leave the context idle again.
    global_dc->lock = 0;
    global_dc->diagnostic_group_nesting_depth = 0;
    global_dc->diagnostic_group_emission_count = 0;
  }

  // The built-in texts were scanned once at start-up; what the input
  // brought is scanned every time.
  // New specs only ever go to the head, so the built-in ones follow in
  // their saved order.
  int next_saved = 0;
  for (spec_list *sl = specs; sl != nullptr; sl = sl->next) {
    if (next_saved < n_saved && saved[next_saved].sl == sl) {
      if (*sl->ptr_spec == saved[next_saved++].value)
        continue;
    }
    validate_text(*sl->ptr_spec, sl->user_p);
  }
  for (compiler *cp = compilers + n_default_compilers; cp->spec != nullptr; cp++)
    validate_text(cp->spec, false);
  if (link_command_spec != saved_link_command)
    validate_text(link_command_spec, false);
  for (int i = 0; i < n_switches; i++)
    check_live_switch(i, -1);

  dump_specs(devnull);
  std::fflush(devnull);
  return 0;
}
