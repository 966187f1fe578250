// cpp-run: the preprocessor library driven from the command line, for its
// tests and for a user who wants to see what the library makes of a file.
//
//   cpp-run [OPTION...] FILE      (FILE "-" is standard input)
//
// The command line is read as a compiler reads it: the tool's own options
// (the test-only views and hooks, spelt with "--", and -h) by the tool, every
// other word decoded with the option table under the C or C++ language
// mask and read through the option handlers, which set the diagnostic
// context, the option record and the reader's warnings.
//
// The reader is set up in a fixed order: a fresh line table, the reader,
// the table options, the target facts from the option record, the field
// settings in command-line order, the hooks, cpp_post_options, the
// converters, then for the preprocessing actions the built-ins, the
// definitions, the main file and the pre-includes; then the action,
// cpp_finish and cpp_destroy.  Table options that would change the text
// but that the tool does not serve are usage errors.
//
// Exit status: 0; 1 after an error, fatal or internal-error message (a
// faulty table option among them, and then nothing is read), a warning
// made an error, or an unreadable main file; 2 for a usage error; 4 when
// the library aborts.
//
// This file holds the run: its sequence in cpp_run_main, the
// definitions before the main file and the dependency options.  The
// command line is read in cpp/command-line.cc, the text printed in
// cpp/text-printer.cc, the test-only views in cpp/views.cc, the include
// chains made in cpp/include-chains.cc, the outputs opened, put in place
// and closed in cpp/outputs.cc.
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "cpp/cpp-run.h"
#include "diagnostics/diagnostic.h"
#include "diagnostics/input.h"
#include "options/generated/options.h"
#include "options/opts.h"
#include "options/params.h"
#include "options/spellcheck.h"
#include "preprocessor/internal.h"
#include "preprocessor/mkdeps.h"
#include "preprocessor/preprocessor.h"
#include "support/lbasename.h"

namespace cpp_run {

run *the_run;
FILE *out_stream;

namespace {

time_t fixed_epoch(cpp_reader *) { return the_run->epoch; }

// Days from 1 January of the year 1 to 1 January of YEAR, in the
// Gregorian calendar carried back.
constexpr long long days_before_year(long long year) {
  year--;
  return 365 * year + year / 4 - year / 100 + year / 400;
}

// The last second __DATE__ prints right: the end of the last year that
// the broken-down time holds (its year is an int counted from 1900).
constexpr long long last_epoch = (days_before_year(1LL + INT_MAX + 1900) - days_before_year(1970)) * 86400 - 1;
static_assert(sizeof(time_t) >= 8, "the epoch range needs a 64-bit time_t");

// The build time that the environment gives a compiler (the driver sets
// it for the two compilations of -fcompare-debug); unset, the time of the
// run.  The variable is read when __DATE__ or __TIME__ first needs it.
time_t environment_epoch(cpp_reader *pfile) {
  const char *text = std::getenv("SOURCE_DATE_EPOCH");
  if (text == nullptr)
    return -1;
  long long value = 0;
  bool ok = *text != '\0';
  for (const char *p = text; ok && *p != '\0'; p++) {
    int digit = *p - '0';
    ok = digit >= 0 && digit <= 9 && value <= (last_epoch - digit) / 10;
    if (ok)
      value = value * 10 + digit;
  }
  if (!ok) {
    cpp_error(pfile, CPP_DL_ERROR, "environment variable %qs is not a decimal number from 0 to %s: %qs",
              "SOURCE_DATE_EPOCH", std::to_string(last_epoch).c_str(), text);
    return -1;
  }
  return (time_t)value;
}

// --file-prefix-map: the first OLD that prefixes the name is replaced.
const char *remap_filename(const char *name) {
  static std::string remapped;
  for (const auto &m : the_run->prefix_maps)
    if (std::strncmp(name, m.first.c_str(), m.first.size()) == 0) {
      remapped = m.second + (name + m.first.size());
      return remapped.c_str();
    }
  return name;
}

const char *cb_get_suggestion(cpp_reader *, const char *goal, const char *const *candidates) {
  std::size_t n = 0;
  while (candidates[n])
    n++;
  return find_closest_string(goal, candidates, n);
}

void set_deps_options(cpp_reader *pfile, const run &r) {
  cpp_options *o = cpp_get_options(pfile);
  if (!r.deps_wanted)
    return;
  o->deps.style = r.deps_user_only ? DEPS_USER : DEPS_SYSTEM;
  o->deps.missing_files = r.deps_missing;
  o->deps.phony_targets = r.deps_phony;
  o->deps.need_preprocessor_output = !r.deps_only;
  deps *d = cpp_get_deps(pfile);
  for (const run::target &t : r.deps_targets)
    deps_add_target(d, t.name, t.quote);
  for (const char *v : r.deps_vpaths)
    deps_add_vpath(d, v);
}

// Before the main file's first line: the built-ins, then -D, -U and
// -imacros in command-line order, all outside the main file, so that none
// of them counts as a main-file macro and no line marker is printed.
// Already-preprocessed input gets none of them: its definitions were
// applied when it was made.
void define_macros(cpp_reader *pfile, run *r, const char *main_name) {
  cpp_callbacks *cb = cpp_get_callbacks(pfile);
  cpp_options *o = cpp_get_options(pfile);
  if (o->preprocessed)
    return;
  void (*file_change)(cpp_reader *, const line_map_ordinary *) = cb->file_change;
  void (*line_change)(cpp_reader *, const cpp_token *, int) = cb->line_change;
  // The -imacros files print nothing, but count among the files read.
  cb->file_change = note_entered_file;
  cb->line_change = nullptr;
  unsigned char warn_unused = o->warn_unused_macros;
  o->warn_unused_macros = 0;
  cpp_change_file(pfile, LC_RENAME, "<built-in>");
  if (r->builtins == BUILTINS_ALL) {
    cpp_init_builtins(pfile, r->hosted);
    // A strict ISO dialect is marked as a compiler marks it: the C
    // library's headers hide their extensions then.
    if (o->std)
      cpp_define(pfile, "__STRICT_ANSI__");
    // The operators' spellings as a compiler front end defines them
    // among its own macros, so that -U removes them.
    cpp_define(pfile, "__has_include(STR)=__has_include__(STR)");
    cpp_define(pfile, "__has_include_next(STR)=__has_include_next__(STR)");
  } else if (r->builtins == BUILTINS_SPECIAL)
    cpp_init_special_builtins(pfile);
  cpp_change_file(pfile, LC_RENAME, "<command-line>");
  start_command_line_dump();
  for (const auto &op : r->macro_ops) {
    if (op.first == 'D')
      cpp_define(pfile, op.second);
    else if (op.first == 'U')
      cpp_undef(pfile, op.second);
    else if (op.first == 'A' && op.second[0] == '-')
      cpp_unassert(pfile, op.second + 1);
    else if (op.first == 'A')
      cpp_assert(pfile, op.second);
    else if (cpp_push_include(pfile, op.second))
      cpp_scan_nooutput(pfile);
  }
  end_command_line_dump();
  if (r->has_include_alias) {
    cpp_define(pfile, "__has_include(STR)=__has_include__(STR)");
    cpp_define(pfile, "__has_include_next(STR)=__has_include_next__(STR)");
  }
  if (r->lazy) {
    cpp_hashnode *node = cpp_lookup(pfile, (const unsigned char *)r->lazy, (unsigned int)std::strlen(r->lazy));
    if (cpp_user_macro_p(node))
      cpp_define_lazily(pfile, node, 7);
  }
  if (r->conditional) {
    cpp_hashnode *node =
        cpp_lookup(pfile, (const unsigned char *)r->conditional, (unsigned int)std::strlen(r->conditional));
    node->flags |= NF_CONDITIONAL;
  }
  o->warn_unused_macros = warn_unused;
  cpp_change_file(pfile, LC_RENAME, main_name);
  cb->file_change = file_change;
  cb->line_change = line_change;
}

// Preprocessed input had its pre-includes read when it was made, and a
// file pushed now would be entered after the first token of the main
// file, splitting its first line: the -include and -imacros files are not
// read, and one warning says so for all of them.
void warn_unread_preincludes(const run &r) {
  bool imacros = false;
  for (const auto &op : r.macro_ops)
    imacros = imacros || op.first == 'i';
  if (!r.includes.empty() && imacros)
    warning(0, "%<-include%> and %<-imacros%> ignored for preprocessed input");
  else if (!r.includes.empty() || imacros)
    warning(0, "%<%s%> ignored for preprocessed input", imacros ? "-imacros" : "-include");
}

}  // namespace

// A run that ends early through the context (the error limit, a fatal
// error, -Wfatal-errors) still writes what the context keeps to the end,
// and its text so far is flushed and checked; the output files stay as
// they were, as after any run that fails.
[[noreturn]] void end_run_early(diagnostic_context *context, int status) {
  note_postponed_options();
  diagnostic_finish(context);
  if (out_stream != nullptr && out_stream != stdout)
    close_output(out_stream, the_run->output);
  out_stream = nullptr;
  close_open_outputs();
  close_output(stdout, nullptr);
  close_output(stderr, nullptr);
  discard_outputs();
  std::exit(status);
}

namespace {

// The messages the context keeps to the end of every run (the patch, the
// JSON array, the -Werror summary).  They name files by the reader's
// texts, so they come before the reader goes.
void finish_messages() {
  delete open_group;
  open_group = nullptr;
  note_postponed_options();
  diagnostic_finish(global_dc);
}

// The end of every run, after finish_messages and the reader: the check
// of the standard streams, then the run's option and location state.
// True when a write to a standard stream failed.
bool end_run() {
  bool failed = close_output(stdout, nullptr);
  failed = close_output(stderr, nullptr) || failed;
  delete line_table;
  line_table = nullptr;
  finalize_options_struct(&global_options);
  finalize_options_struct(&global_options_set);
  obstack_free(&opts_obstack, nullptr);
  proposer = nullptr;
  return failed;
}

}  // namespace

}  // namespace cpp_run

// The whole program, callable more than once in a process (the fuzz target
// runs it per input): the state of one run starts afresh here and is
// released at its end.
int cpp_run_main(int argc, char **argv) {
  using namespace cpp_run;
  open_closed_standard_descriptors();
  progname = lbasename(argv[0]);
  static bool params_ready = false;
  if (!params_ready) {
    global_init_params();
    finish_params();
    params_ready = true;
  }
  init_opts_obstack();
  init_options_struct(&global_options, &global_options_set);
  start_diagnostic_context();
  option_proposer suggestions;
  proposer = &suggestions;
  raw_error_count = 0;
  raw_message_count = 0;
  postponed_options.clear();
  reset_byte_count();
  fatal_seen = false;
  reset_printer();

  run r;
  the_run = &r;
  read_command_line(&r, argc, argv);

  // A fresh line table with five range bits per location.
  line_table = new line_maps();
  linemap_init(line_table, BUILTINS_LOCATION);
  line_table->default_range_bits = 5;

  cpp_reader *pfile = cpp_create_reader(r.lang, nullptr, line_table);
  cpp_options *o = cpp_get_options(pfile);
  read_table_options(&r, o);

  // A faulty command line preprocesses nothing.
  out_stream = stdout;
  int status = seen_error() ? 1 : 0;
  if (status == 0 && !start_outputs(r))
    status = 1;
  if (status != 0) {
    finish_messages();
    cpp_destroy(pfile);
    end_run();
    return end_outputs(status);
  }
  start_patch();

  apply_settings(r, o);

  cpp_callbacks *cb = cpp_get_callbacks(pfile);
  cb->diagnostic = r.raw_diagnostics ? raw_diagnostic : context_diagnostic;
  // The tool's own --epoch= wins over the environment.
  cb->get_source_date_epoch = r.have_epoch ? fixed_epoch : environment_epoch;
  cb->get_suggestion = cb_get_suggestion;
  if (!r.prefix_maps.empty())
    cb->remap_filename = remap_filename;
  set_text_hooks(cb, r);
  set_view_hooks(cb, r);
  watch_entered_files(cb);

  set_include_chains(pfile, r);
  set_deps_options(pfile, r);

  cpp_post_options(pfile);
  for (std::size_t i = 0; i < r.deferred.size(); i++) {
    const deferred_pragma &d = r.deferred[i];
    cpp_register_deferred_pragma(pfile, d.space.empty() ? nullptr : d.space.c_str(), d.name.c_str(),
                                 (unsigned int)i, d.expand, d.name_expand);
  }
  // -C and -CC change the option after the reader was made: the lexer
  // reads its own copy of it.
  pfile->state.save_comments = !o->discard_comments;

  if (r.act == ACT_PRINT_OPTIONS) {
    // The settled options; the converters are not needed for them.
    action_print_options(pfile);
  } else {
    // Neither are they for the reader's state alone.
    if (r.act != ACT_NONE)
      cpp_init_iconv(pfile);
    if (r.act == ACT_NONE) {
      // With no file there is no map yet, and the built-ins are lexed.
      if (r.builtins == BUILTINS_ALL) {
        cpp_change_file(pfile, LC_ENTER, "<built-in>");
        cpp_init_builtins(pfile, r.hosted);
      } else if (r.builtins == BUILTINS_SPECIAL) {
        cpp_init_special_builtins(pfile);
      }
    }
    switch (r.act) {
      case ACT_TEXT: {
        const char *fname = std::strcmp(r.file, "-") == 0 ? "" : r.file;
        std::size_t pushed = 0;
        if (r.pch_restore) {
          FILE *f = std::fopen(r.pch_restore, "rb");
          bool ok = f && _cpp_read_file_entries(pfile, f);
          if (f)
            std::fclose(f);
          if (!ok) {
            std::fprintf(stderr, "cpp-run: %s: not a file list\n", r.pch_restore);
            status = 1;
            break;
          }
        }
        if (r.push_buffer) {
          if (!push_file_buffer(pfile, r.file, &pushed)) {
            status = 1;
            break;
          }
        } else if (!cpp_read_main_file(pfile, fname)) {
          status = 1;
          break;
        }
        // -H: each header as it is entered, the main file not among them.
        line_table->trace_includes = o->print_include_names != 0;
        define_macros(pfile, &r, fname);
        // Pre-includes are read before the main text, in order: the last
        // pushed is read first.
        if (o->preprocessed)
          warn_unread_preincludes(r);
        else
          for (std::size_t k = r.includes.size(); k-- > 0;)
            cpp_push_include(pfile, r.includes[k]);
        for (std::size_t k = r.default_includes.size(); k-- > 0;)
          cpp_push_default_include(pfile, r.default_includes[k]);
        FILE *text_stream = out_stream;
        if (r.deps_only)
          out_stream = std::fopen("/dev/null", "w");
        if (r.classify)
          status = action_classify(pfile);
        else if (r.tokens || r.count)
          status = action_tokens(pfile, pushed);
        else if (CPP_OPTION(pfile, traditional))
          status = action_text_trad(pfile);
        else
          status = action_text(pfile);
        if (r.deps_only) {
          std::fclose(out_stream);
          out_stream = text_stream;
        }
        break;
      }
      case ACT_INTERPRET:
        status = action_interpret(pfile, &r);
        break;
      case ACT_CHARCONST:
        status = action_charconst(pfile, &r);
        break;
      case ACT_CONVERT_INPUT:
        status = action_convert_input(pfile, r.file);
        break;
      case ACT_PRINT_OPTIONS:
      case ACT_NONE:
        break;
    }
  }

  if (r.dump_macros && r.act == ACT_TEXT)
    print_user_macros(pfile);
  if (r.ht_stats)
    ht_dump_statistics(pfile->hash_table);

  // The list is written through a buffer: a full device or a failing
  // disk shows only when it is flushed and closed, and is reported as any
  // unwritable output is, with the reason.
  if (r.pch_save) {
    FILE *f = open_pch_stream(r.pch_save);
    if (f == nullptr) {
      status = 1;
    } else {
      bool saved = _cpp_save_file_entries(pfile, f);
      if (close_output(f, r.pch_save)) {
        status = 1;
      } else if (!saved) {
        std::fprintf(stderr, "cpp-run: %s: cannot save the file list\n", r.pch_save);
        status = 1;
      }
    }
  }

  FILE *deps_stream = nullptr;
  std::string deps_name;
  if (r.deps_wanted && r.act == ACT_TEXT && status == 0) {
    deps_stream = open_deps_stream(r, &deps_name);
    if (deps_stream == nullptr)
      status = 1;
  }
  cpp_finish(pfile, deps_stream);
  keep_write_error(deps_stream);
  // A rule on standard output or in the -o file is checked with them.
  if (deps_stream && deps_stream != out_stream && deps_stream != stdout && close_output(deps_stream, deps_name.c_str()))
    status = 1;

  if (out_stream != stdout && close_output(out_stream, r.output))
    status = 1;
  out_stream = nullptr;
  if (raw_error_count > 0 || seen_error() || diagnostic_kind_count(global_dc, DK_WERROR) > 0 ||
      diagnostic_kind_count(global_dc, DK_ICE) > 0 || diagnostic_kind_count(global_dc, DK_FATAL) > 0)
    status = status ? status : 1;
  // Checked while messages may still come: the JSON array and the patch
  // are written at the context's finish.
  if (status == 0 && !outputs_clear_of_files_read())
    status = 1;
  finish_messages();
  cpp_destroy(pfile);
  free_include_chains();
  if (end_run())
    status = status ? status : 1;
  // Last, once every stream is checked: a run that failed in any way
  // leaves the output files as they were.
  return end_outputs(status);
}

#ifndef CPP_RUN_NO_MAIN
int main(int argc, char **argv) { return cpp_run_main(argc, argv); }
#endif
