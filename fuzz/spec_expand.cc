// The input before its first NUL byte is read as a user specs file; the
// rest is run as a spec under -###, against a small fixed table of
// switches and two inputs.  When a second NUL byte follows the first, the
// spec after it runs under -save-temps with the fixed -o file as the run's
// output, so that the rule that gives out kept names sees the spec's words.
// Nothing runs: commands are only echoed.
//
// Fatal errors come back through the diagnostics' fatal-exit hook, internal
// errors through the context's internal-error hook.  The run happens in a
// private directory that is also the temporary directory; after each input
// the files queued for deletion are removed (only inside that directory,
// whatever names the input made up) and the directory must be empty again.
#include <csetjmp>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <dirent.h>
#include <sys/mman.h>
#include <unistd.h>

#include "diagnostics/diagnostic.h"
#include "driver/xol-internal.h"
#include "tests/driver/kit/interp-kit.h"
#include "options/generated/options.h"
#include "options/opts.h"
#include "options/params.h"

namespace {

jmp_buf fatal_return;

void return_from_fatal(diagnostic_context *, int) { std::longjmp(fatal_return, 1); }

void return_from_internal_error(diagnostic_context *, const char *, va_list *) {
  std::longjmp(fatal_return, 1);
}

// After an error an internal error would end the process as a consequence:
// errors are not counted across messages here.
void end_diagnostic(diagnostic_context *dc, diagnostic_info *d, diagnostic_t kind) {
  default_diagnostic_finalizer(dc, d, kind);
  diagnostic_kind_count(dc, DK_ERROR) = 0;
  diagnostic_kind_count(dc, DK_SORRY) = 0;
}


std::string work_dir;
int input_fd;
char input_path[64];
void *obstack_mark;

struct fixed_switch {
  const char *text;
  const char *arg;
  bool known;
};
const fixed_switch fixed_switches[] = {
    {"-c", nullptr, true},        {"-o", "foo.o", true},   {"-O2", nullptr, true},
    {"-O0", nullptr, true},       {"-fno-x", nullptr, true}, {"-fx", nullptr, true},
    {"-Wall", nullptr, true},     {"-g", nullptr, true},   {"-m32", nullptr, true},
    {"-shared", nullptr, true},   {"-D", "X=1", true},     {"-I", "inc", true},
    {"-MF", "dep.d", true},       {"-myopt", nullptr, false},
};
const char *const input_names[] = {"foo.cc", "bar.o"};

void remove_work_dir() { rmdir(work_dir.c_str()); }

bool set_up() {
  kit_begin_diagnostics();
  kit_begin_options();

  // A private directory for the temporary files.
  char tmpl[] = "/tmp/xol-fuzz-spec-XXXXXX";
  if (mkdtemp(tmpl) == nullptr)
    std::abort();
  work_dir = tmpl;
  setenv("TMPDIR", tmpl, 1);
  std::atexit(remove_work_dir);

  kit_begin_specs();
  take_spec_snapshot();

  for (const fixed_switch &s : fixed_switches)
    save_switch(s.text, s.arg != nullptr ? 1 : 0, &s.arg, false, s.known);
  alloc_switch();
  switches[n_switches].part1 = nullptr;

  for (const char *name : input_names)
    add_infile(name, nullptr);
  for (int k = 0; k < n_infiles; k++)
    infiles[k].incompiler =
        lookup_compiler(infiles[k].name, std::strlen(infiles[k].name), infiles[k].language);
  outfiles = XCNEWVEC(const char *, n_infiles + 1);

  // Echo only.
  verbose_only_flag = 1;
  global_options.x_verbose_flag = 1;

  input_fd = memfd_create("specs", 0);
  if (input_fd < 0)
    std::abort();
  std::snprintf(input_path, sizeof input_path, "/proc/self/fd/%d", input_fd);
  obstack_mark = obstack_alloc(&obstack, 1);
  return true;
}


// Removes the files queued for deletion that lie in the work directory,
// and empties both queues.
void remove_queued_files() {
  temp_file *volatile *queues[] = {&always_delete_queue, &failure_delete_queue};
  for (temp_file *volatile *q : queues) {
    temp_file *list = *q;
    *q = nullptr;
    while (list != nullptr) {
      temp_file *next = list->next;
      if (std::strncmp(list->name, work_dir.c_str(), work_dir.size()) == 0 &&
          list->name[work_dir.size()] == '/')
        unlink(list->name);
      std::free(const_cast<char *>(list->name));
      std::free(list);
      list = next;
    }
  }
}

// Every file the run made must have been queued.
void check_work_dir_empty() {
  DIR *d = opendir(work_dir.c_str());
  if (d == nullptr)
    std::abort();
  while (dirent *e = readdir(d))
    if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0) {
      std::fprintf(stderr, "left behind: %s\n", e->d_name);
      std::abort();
    }
  closedir(d);
}

// A temporary file's name is the directory, "cc", six letters and the
// suffix of its directive; with a suffix too long for a file name the
// product ends the process, as it must.  The suffix that follows %g, %u,
// %U, %j, %| or %m (letters, digits and dots) is cut to this many
// characters, far below NAME_MAX even with a %O after it.
constexpr std::size_t max_temp_suffix = 32;

bool is_suffix_char(char c) {
  return c == '.' || (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// Cuts every suffix in TEXT.  A backslash-newline pair, which the specs
// reader drops, neither ends a suffix nor separates a '%' from its letter.
std::string bound_temp_suffixes(const std::string &text) {
  std::string out;
  out.reserve(text.size());
  std::size_t i = 0;
  auto splice_at = [&](std::size_t k) { return k + 1 < text.size() && text[k] == '\\' && text[k + 1] == '\n'; };
  // Copies the splices at I; returns the position after them.
  auto copy_splices = [&]() {
    while (splice_at(i)) {
      out += "\\\n";
      i += 2;
    }
  };
  while (i < text.size()) {
    char c = text[i++];
    out += c;
    if (c != '%')
      continue;
    copy_splices();
    if (i >= text.size())
      break;
    char d = text[i++];
    out += d;
    if (std::strchr("guUj|m", d) == nullptr)
      continue;  // "%%" is consumed here too
    std::size_t kept = 0;
    for (;;) {
      copy_splices();
      if (i >= text.size() || !is_suffix_char(text[i]))
        break;
      if (kept++ < max_temp_suffix)
        out += text[i];
      i++;
    }
  }
  return out;
}

void reset_run_state() {
  end_spec_run();
  restore_spec_snapshot();
  for (int i = 0; i < n_switches; i++) {
    switches[i].live_cond = 0;
    switches[i].validated = false;
    switches[i].ordering = false;
  }
  for (int k = 0; k < n_infiles; k++) {
    outfiles[k] = infiles[k].name;
    infiles[k].compiled = false;
  }
  input_file_number = 0;
  set_input(infiles[0].name);
  input_file_compiler = infiles[0].incompiler;

  for (char *opt : linker_options)
    std::free(opt);
  linker_options.truncate(0);
  // The flow owns the names of the -fcompare-debug dumps.
  for (char *&name : debug_check_temp_file) {
    std::free(name);
    name = nullptr;
  }

  in_at_file = false;
  argbuf.truncate(0);
  at_file_argbuf.truncate(0);
  obstack_free(&obstack, obstack_mark);
  obstack_mark = obstack_alloc(&obstack, 1);
}

// Runs the specs and the spec under the -save-temps mode MODE.
void run_spec(const std::string &specs, const std::string &spec, save_temps_mode mode) {
  reset_run_state();
  save_temps_flag = mode;
  output_file = mode != SAVE_TEMPS_NONE ? "foo.o" : nullptr;

  if (ftruncate(input_fd, 0) != 0)
    std::abort();
  for (size_t done = 0; done < specs.size();) {
    ssize_t n = pwrite(input_fd, specs.data() + done, specs.size() - done, (off_t)done);
    if (n <= 0)
      std::abort();
    done += (size_t)n;
  }

  global_dc->fatal_exit = return_from_fatal;
  global_dc->internal_error = return_from_internal_error;
  global_dc->end_diagnostic = end_diagnostic;
  if (setjmp(fatal_return) == 0) {
    if (!specs.empty())
      read_specs(input_path, false, true);
    do_spec(spec.c_str());
  } else {
    // The report was cut short: leave the context idle again.
    global_dc->lock = 0;
    global_dc->diagnostic_group_nesting_depth = 0;
    global_dc->diagnostic_group_emission_count = 0;
    diagnostic_kind_count(global_dc, DK_ERROR) = 0;
  }

  remove_queued_files();
  check_work_dir_empty();
  save_temps_flag = SAVE_TEMPS_NONE;
  output_file = nullptr;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  static bool ready = set_up();
  (void)ready;

  const uint8_t *nul = static_cast<const uint8_t *>(std::memchr(data, 0, size));
  size_t specs_size = nul != nullptr ? (size_t)(nul - data) : size;
  std::string spec = nul != nullptr ? std::string((const char *)nul + 1, size - specs_size - 1)
                                    : std::string();
  // A second NUL right after the first, which would leave an empty spec,
  // asks for -save-temps instead.
  save_temps_mode mode = SAVE_TEMPS_NONE;
  if (!spec.empty() && spec[0] == '\0') {
    mode = SAVE_TEMPS_CWD;
    spec.erase(0, 1);
  }
  // The spec is a C string: it ends at its own first NUL.
  spec = bound_temp_suffixes(spec.c_str());
  std::string specs = bound_temp_suffixes(std::string((const char *)data, specs_size));

  run_spec(specs, spec, mode);
  return 0;
}
