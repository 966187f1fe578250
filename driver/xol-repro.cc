// The reproducer for crashed compilers.

#include "driver/xol-internal.h"

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include "diagnostics/diagnostic.h"
#include "support/pex-common.h"

// ---------------------------------------------------------------------------
// The reproducer for crashed compilers.

// Builds the rerun vector for a crashed command: ARGV, then
// "-frandom-seed=0" and "-fdump-noaddr", with the output sent to standard
// output; room is left for "-E" and the terminator.  Null when no attempt
// is to be made: a preprocessing run, a second output argument, no
// "-quiet", "-ftime-report", or no output argument at all ("-o" as the
// last word names none).

const char **repro_command(const char *const *argv) {
  int argc = 0;
  while (argv[argc] != nullptr)
    argc++;

  int out_arg = -1;
  bool quiet = false;
  for (int i = 1; i < argc; i++) {
    if (std::strcmp(argv[i], "-E") == 0)
      return nullptr;
    if (argv[i][0] == '-' && argv[i][1] == 'o') {
      if (out_arg != -1)
        return nullptr;
      out_arg = i;
    }
    if (std::strcmp(argv[i], "-quiet") == 0)
      quiet = true;
    if (std::strcmp(argv[i], "-ftime-report") == 0)
      return nullptr;
  }
  if (out_arg == -1 || !quiet)
    return nullptr;
  bool separate = std::strcmp(argv[out_arg], "-o") == 0;
  if (separate && out_arg + 1 >= argc)
    return nullptr;

  // The arguments, the two extras, "-E" and the terminator.
  const char **new_argv = XNEWVEC(const char *, argc + 4);
  std::memcpy(new_argv, argv, argc * sizeof(const char *));
  if (separate)
    new_argv[out_arg + 1] = "-";
  else
    new_argv[out_arg] = "-o-";
  new_argv[argc] = "-frandom-seed=0";
  new_argv[argc + 1] = "-fdump-noaddr";
  new_argv[argc + 2] = nullptr;
  new_argv[argc + 3] = nullptr;
  return new_argv;
}

attempt_status run_attempt(const char **new_argv, const char *out_temp, const char *err_temp, int emit_system_info,
                           int append) {
  if (emit_system_info) {
    FILE *file_out = std::fopen(err_temp, "a");
    if (file_out != nullptr) {
      print_configuration(file_out);
      std::fputs("\n", file_out);
      std::fclose(file_out);
    }
  }

  int exit_status;
  const char *errmsg;
  int err;
  pex_obj *pex = pex_init(PEXF_USE_PIPES, new_argv[0], nullptr);
  begin_children(1);
  int flags = PEXF_LAST | PEXF_SEARCH;
  if (append)
    flags |= PEXF_STDOUT_APPEND | PEXF_STDERR_APPEND;
  handled_signals_block block;
  errmsg = pex_run(pex, flags, new_argv[0], (char *const *)new_argv, out_temp, err_temp, &err);
  if (errmsg != nullptr) {
    block.end();
    if (err != 0) {
      errno = err;
      fatal_error(UNKNOWN_LOCATION, "cannot execute %qs: %s: %m", new_argv[0], errmsg);
    }
    fatal_error(UNKNOWN_LOCATION, "cannot execute %qs: %s", new_argv[0], errmsg);
  }
  child_started(pex->children[0]);
  block.end();

  attempt_status status;
  bool collected = pex_get_status(pex, 1, &exit_status);
  children_collected();
  if (!collected)
    status = ATTEMPT_STATUS_FAIL_TO_RUN;
  else if (WIFEXITED(exit_status) && WEXITSTATUS(exit_status) == ICE_EXIT_CODE)
    status = ATTEMPT_STATUS_ICE;
  else if (WIFEXITED(exit_status) && WEXITSTATUS(exit_status) == 0)
    status = ATTEMPT_STATUS_SUCCESS;
  else
    status = ATTEMPT_STATUS_FAIL_TO_RUN;
  pex_free(pex);
  return status;
}

// Reads exactly LEN bytes unless the file ends or fails first.
static bool read_block(int fd, char *buf, std::size_t len) {
  std::size_t got = 0;
  while (got < len) {
    ssize_t n = read(fd, buf + got, len - got);
    if (n < 0 && errno == EINTR)
      continue;
    if (n <= 0)
      return false;
    got += (std::size_t)n;
  }
  return true;
}

bool files_equal_p(const char *file1, const char *file2) {
  const std::size_t block = 4096;
  bool equal = false;
  char *buf1 = nullptr, *buf2 = nullptr;
  struct stat st1, st2;
  int fd1 = open(file1, O_RDONLY | O_CLOEXEC);
  int fd2 = open(file2, O_RDONLY | O_CLOEXEC);
  if (fd1 < 0 || fd2 < 0 || fstat(fd1, &st1) < 0 || fstat(fd2, &st2) < 0 || st1.st_size != st2.st_size)
    goto done;
  buf1 = XNEWVEC(char, block);
  buf2 = XNEWVEC(char, block);
  for (off_t left = st1.st_size; left > 0;) {
    std::size_t len = left < (off_t)block ? (std::size_t)left : block;
    if (!read_block(fd1, buf1, len) || !read_block(fd2, buf2, len) || std::memcmp(buf1, buf2, len) != 0)
      goto done;
    left -= (off_t)len;
  }
  equal = true;
done:
  XDELETEVEC(buf1);
  XDELETEVEC(buf2);
  if (fd1 >= 0)
    close(fd1);
  if (fd2 >= 0)
    close(fd2);
  return equal;
}

void write_commented(FILE *in, FILE *out) {
  // Pieces of at most 255 bytes, each ending early after a newline; "// "
  // goes before every piece that begins a line.  Bytes are copied as they
  // are, NULs included.
  const std::size_t piece_max = 255;
  char piece[piece_max];
  bool line_start = true;
  for (;;) {
    std::size_t len = 0;
    int c = EOF;
    while (len < piece_max && (c = std::getc(in)) != EOF) {
      piece[len++] = (char)c;
      if (c == '\n')
        break;
    }
    if (len == 0)
      break;
    if (line_start)
      std::fputs("// ", out);
    std::fwrite(piece, 1, len, out);
    line_start = piece[len - 1] == '\n';
    if (c == EOF)
      break;
  }
}

// Rewrites FILE_OUT with the content of FILE_IN as comment lines.
static void insert_comments(const char *file_in, const char *file_out) {
  FILE *in = std::fopen(file_in, "rb");
  if (in == nullptr)
    return;
  FILE *out = std::fopen(file_out, "wb");
  if (out != nullptr) {
    write_commented(in, out);
    std::fclose(out);
  }
  std::fclose(in);
}

void try_generate_repro(const char **argv) {
  if (xol_input_filename == nullptr || std::strcmp(xol_input_filename, "-") == 0)
    return;
  const char **new_argv = repro_command(argv);
  if (new_argv == nullptr)
    return;

  // Attempts 1 to 3, each with an output and an error file.  The files are
  // queued for deletion at once, so that a fatal error or a signal during
  // the reproduction leaves none of them.
  const int attempts = 3;
  char *temp_stdout_files[attempts] = {};
  char *temp_stderr_files[attempts] = {};
  const char *report = nullptr;
  int made = 0;
  bool reproduced = true;
  for (int attempt = 0; attempt < attempts; attempt++) {
    temp_stdout_files[attempt] = make_recorded_temp_file(".out", true, false);
    temp_stderr_files[attempt] = make_recorded_temp_file(".err", true, false);
    made++;
    bool last = attempt == attempts - 1;
    if (run_attempt(new_argv, temp_stdout_files[attempt], temp_stderr_files[attempt], last, last) !=
        ATTEMPT_STATUS_ICE) {
      reproduced = false;
      break;
    }
  }

  if (reproduced && (!files_equal_p(temp_stdout_files[0], temp_stdout_files[1]) ||
                     !files_equal_p(temp_stderr_files[0], temp_stderr_files[1])))
    reproduced = false;
  if (!reproduced) {
    fnotice(stderr, "The bug is not reproducible, so it is likely a hardware or OS problem.\n");
    goto cleanup;
  }

  {
    const char *out = temp_stdout_files[attempts - 1];
    const char *err = temp_stderr_files[attempts - 1];
    // The error output, configuration first, as comments.
    insert_comments(err, out);

    // The command line.
    FILE *file_out = std::fopen(out, "a");
    if (file_out == nullptr)
      goto cleanup;
    std::fputs("\n//", file_out);
    for (int i = 0; new_argv[i] != nullptr; i++) {
      std::fputs(" ", file_out);
      std::fputs(new_argv[i], file_out);
    }
    std::fputs("\n\n", file_out);
    std::fclose(file_out);

    // The preprocessed source.
    int argc = 0;
    while (new_argv[argc] != nullptr)
      argc++;
    new_argv[argc] = "-E";
    new_argv[argc + 1] = nullptr;
    if (run_attempt(new_argv, out, err, 0, 1) == ATTEMPT_STATUS_SUCCESS) {
      fnotice(stderr, "Preprocessed source stored into %s file, please attach this to your bugreport.\n", out);
      report = out;
    }
  }

cleanup:
  for (int i = 0; i < made; i++) {
    for (char *name : {temp_stdout_files[i], temp_stderr_files[i]}) {
      forget_temp_file(name);
      if (name != report)
        delete_if_ordinary(name);
    }
  }
  // The report's name was printed; its storage may go with the others.
  for (int i = 0; i < made; i++) {
    free(temp_stdout_files[i]);
    free(temp_stderr_files[i]);
  }
  XDELETEVEC(new_argv);
}
