// Informational output: the configuration text, help, the multilib
// listing and the query printers.

#include "driver/xol-internal.h"

#include <cstring>

#include <unistd.h>

#include "diagnostics/diagnostic.h"
#include "driver/version.h"
#include "options/generated/options.h"
#include "support/concat.h"

// ---------------------------------------------------------------------------
// Informational output.

void print_configuration(FILE *file) {
  fnotice(file, "Target: %s\n", spec_machine);
  fnotice(file, "Configured with: %s\n", configuration_arguments);
  fnotice(file, "Thread model: %s\n", thread_model);
  // The version the specs name (a *version: entry may change it) against
  // the driver's own, up to its first blank.
  const char *compiler = spec_text(compiler_version);
  std::size_t n = std::strcspn(version_string, " ");
  if (std::strncmp(version_string, compiler, n) == 0 && compiler[n] == '\0')
    fnotice(file, "xol version %s %s\n", version_string, pkgversion_string);
  else
    fnotice(file, "xol driver version %s %sexecuting xol version %s\n", version_string, pkgversion_string, compiler);
}

// The usage text, with the program name put in for "%s".
static void display_help() {
  enum usage_when { ALWAYS, QUIET };
  static const struct {
    usage_when when;
    const char *text;
  } usage[] = {
#define USAGE_LINE(WHEN, TEXT) {WHEN, TEXT},
#include "driver/usage.def"
#undef USAGE_LINE
  };
  for (const auto &line : usage) {
    if (line.when == QUIET && verbose_flag)
      continue;
    for (const char *p = line.text; *p != '\0'; p++) {
      if (p[0] == '%' && p[1] == 's') {
        std::fputs(progname, stdout);
        p++;
      } else {
        std::putc(*p, stdout);
      }
    }
  }
}

// The words of a multilib text: runs up to a blank, a ';' or the end.
static inline bool multilib_word_end(char c) { return c == ' ' || c == ';' || c == '\0'; }

// Whether the word [WORD, WORD + LEN) is among the options of the variant
// whose options start at OPTS (and run to its ';').
static bool variant_has_option(const char *opts, const char *word, std::size_t len) {
  const char *q = opts;
  while (*q != ';' && *q != '\0') {
    const char *w = q;
    while (!multilib_word_end(*q))
      q++;
    std::size_t wlen = (std::size_t)(q - w);
    if (wlen == len && std::memcmp(w, word, len) == 0)
      return true;
    if (*q == ' ')
      q++;
  }
  return false;
}

// Whether an exclusion rule matches the variant whose options start at
// OPTS: every word of some rule is among those options or is a default.
static bool variant_excluded(const char *opts) {
  const char *q = multilib_exclusions;
  while (*q != '\0') {
    if (*q == '\n') {
      q++;
      continue;
    }
    bool matched = true;
    while (*q != ';') {
      if (*q == '\0')
        fatal_error(UNKNOWN_LOCATION, "multilib exclusion %qs is invalid", multilib_exclusions);
      const char *w = q;
      while (*q != ' ' && *q != ';') {
        if (*q == '\0')
          fatal_error(UNKNOWN_LOCATION, "multilib exclusion %qs is invalid", multilib_exclusions);
        q++;
      }
      std::size_t len = (std::size_t)(q - w);
      if (matched && !variant_has_option(opts, w, len) && !default_arg(w, (int)len))
        matched = false;
      if (*q == ' ')
        q++;
    }
    q++;
    if (matched)
      return true;
  }
  return false;
}

void print_multilib_info(FILE *out) {
  const char *p = multilib_select;
  const char *last_path = nullptr;
  std::size_t last_path_len = 0;

  while (*p != '\0') {
    if (*p == '\n') {
      p++;
      continue;
    }
    // DIR, up to the blank.
    const char *path = p;
    while (*p != ' ') {
      if (*p == '\0' || *p == ';')
        fatal_error(UNKNOWN_LOCATION, "multilib select %qs is invalid", multilib_select);
      p++;
    }
    std::size_t path_len = (std::size_t)(p - path);
    p++;
    const char *opts = p;
    // The variant's end.
    while (*p != ';') {
      if (*p == '\0')
        fatal_error(UNKNOWN_LOCATION, "multilib select %qs is invalid", multilib_select);
      p++;
    }
    p++;

    // An entry that only names an OS directory.
    bool skip = path_len >= 2 && path[0] == '.' && path[1] == ':' && path[2] != ':';
    if (!skip)
      skip = variant_excluded(opts);
    if (!skip) {
      // The same directory as the previous variant that got this far.
      if (last_path != nullptr && last_path_len == path_len && std::memcmp(last_path, path, path_len) == 0)
        skip = true;
      last_path = path;
      last_path_len = path_len;
    }
    // A variant selected by a default option is the base one.
    for (const char *q = opts; !skip && *q != ';';) {
      const char *w = q;
      while (!multilib_word_end(*q))
        q++;
      if (w[0] != '!' && q > w && default_arg(w, (int)(q - w)))
        skip = true;
      if (*q == ' ')
        q++;
    }
    if (skip)
      continue;

    const char *colon = (const char *)std::memchr(path, ':', path_len);
    std::fwrite(path, 1, colon != nullptr ? (std::size_t)(colon - path) : path_len, out);
    std::putc(';', out);
    for (const char *q = opts; *q != ';';) {
      const char *w = q;
      while (!multilib_word_end(*q))
        q++;
      if (w[0] != '!' && q > w) {
        std::putc('@', out);
        std::fwrite(w, 1, (std::size_t)(q - w), out);
      }
      if (*q == ' ')
        q++;
    }
    for (const char *q = multilib_extra; *q != '\0';) {
      while (*q == ' ')
        q++;
      const char *w = q;
      while (*q != ' ' && *q != '\0')
        q++;
      if (q > w) {
        std::putc('@', out);
        std::fwrite(w, 1, (std::size_t)(q - w), out);
      }
    }
    std::putc('\n', out);
  }
}

int driver::maybe_print_and_exit() const {
  if (global_options.x_print_search_dirs) {
    std::printf("install: %s%s\n", xol_exec_prefix ? xol_exec_prefix : "/usr/lib64/xol/",
                xol_exec_prefix ? "" : machine_suffix);
    std::printf("programs: %s\n", build_search_list(&exec_prefixes, "", false, false));
    std::printf("libraries: %s\n", build_search_list(&startfile_prefixes, "", false, true));
    return 0;
  }

  if (global_options.x_print_file_name) {
    char *path = find_a_file(&startfile_prefixes, global_options.x_print_file_name, R_OK, true);
    std::printf("%s\n", path != nullptr ? path : global_options.x_print_file_name);
    return 0;
  }

  if (global_options.x_print_prog_name) {
    const char *name = global_options.x_print_prog_name;
    if (use_ld != nullptr && std::strcmp(name, "ld") == 0) {
      // The default linker, with the chosen linker's suffix.
      char *linker = concat("/usr/bin/kiv-ld", use_ld, (const char *)nullptr);
      if (access(linker, X_OK) == 0) {
        std::printf("%s\n", linker);
        return 0;
      }
      free(linker);
      name = concat("ld", use_ld, (const char *)nullptr);
    }
    char *path = find_a_file(&exec_prefixes, name, X_OK, false);
    std::printf("%s\n", path != nullptr ? path : name);
    return 0;
  }

  if (global_options.x_print_multi_lib) {
    print_multilib_info(stdout);
    return 0;
  }

  if (global_options.x_print_multi_directory) {
    std::printf("%s\n", multilib_dir != nullptr ? multilib_dir : ".");
    return 0;
  }

  if (global_options.x_print_multiarch) {
    std::printf("%s\n", multiarch_dir != nullptr ? multiarch_dir : "");
    return 0;
  }

  if (global_options.x_print_sysroot) {
    if (target_system_root != nullptr) {
      std::fputs(target_system_root, stdout);
      if (target_sysroot_suffix != nullptr)
        std::fputs(target_sysroot_suffix, stdout);
      std::putc('\n', stdout);
    }
    return 0;
  }

  if (global_options.x_print_multi_os_directory) {
    std::printf("%s\n", multilib_os_dir != nullptr ? multilib_os_dir : ".");
    return 0;
  }

  if (global_options.x_print_sysroot_headers_suffix) {
    if (*sysroot_hdrs_suffix_spec != '\0') {
      std::printf("%s\n", target_sysroot_hdrs_suffix != nullptr ? target_sysroot_hdrs_suffix : "");
      return 0;
    }
    fatal_error(UNKNOWN_LOCATION, "not configured with sysroot headers suffix");
  }

  if (print_help_list) {
    display_help();
    if (!verbose_flag) {
      std::printf("\nFor bug reporting instructions, please see:\n");
      std::printf("%s.\n", bug_report_url);
      return 0;
    }
    // The subprocesses print their own help on the dummy input.
    std::fputc('\n', stdout);
    std::fflush(stdout);
  }

  if (print_version) {
    std::printf("%s %s%s\n", progname, pkgversion_string, version_string);
    std::printf("%s\n", copyright_line);
    std::fputs(licence_notice, stdout);
    std::fputc('\n', stdout);
    if (!verbose_flag)
      return 0;
    std::fputc('\n', stdout);
    std::fflush(stdout);
  }

  if (verbose_flag) {
    print_configuration(stderr);
    if (n_infiles == 0)
      return 0;
  }

  return 1;
}
