#include "support/argv.h"

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "support/safe-ctype.h"
#include "support/xexit.h"
#include "support/xmalloc.h"
#include "support/xstrdup.h"

namespace {

// Response files nested or listed beyond this many "@" words end the run:
// a file that names itself would otherwise expand forever.
const int max_response_files = 2000;

void consume_whitespace(const char **input) {
  while (ISSPACE(**input))
    (*input)++;
}

}  // namespace

char **dupargv(char *const *argv) {
  if (argv == nullptr)
    return nullptr;
  int argc = countargv(argv);
  char **copy = XNEWVEC(char *, argc + 1);
  for (int i = 0; i < argc; i++)
    copy[i] = xstrdup(argv[i]);
  copy[argc] = nullptr;
  return copy;
}

void freeargv(char **vector) {
  if (vector == nullptr)
    return;
  for (char **scan = vector; *scan != nullptr; scan++)
    std::free(*scan);
  std::free(vector);
}

int countargv(char *const *argv) {
  if (argv == nullptr)
    return 0;
  int argc = 0;
  while (argv[argc] != nullptr)
    argc++;
  return argc;
}

char **buildargv(const char *input) {
  if (input == nullptr)
    return nullptr;
  char *copybuf = XNEWVEC(char, std::strlen(input) + 1);
  char **argv = nullptr;
  int maxargc = 0;
  int argc = 0;
  bool squote = false, dquote = false, bsquote = false;
  do {
    consume_whitespace(&input);
    if (maxargc == 0 || argc >= maxargc - 1) {
      // Room for this word and the null after it.
      maxargc = maxargc == 0 ? 8 : maxargc * 2;
      argv = XRESIZEVEC(char *, argv, maxargc);
      argv[argc] = nullptr;
    }
    char *arg = copybuf;
    while (*input != '\0') {
      if (ISSPACE(*input) && !squote && !dquote && !bsquote)
        break;
      if (bsquote) {
        bsquote = false;
        *arg++ = *input;
      } else if (*input == '\\') {
        bsquote = true;
      } else if (squote) {
        if (*input == '\'')
          squote = false;
        else
          *arg++ = *input;
      } else if (dquote) {
        if (*input == '"')
          dquote = false;
        else
          *arg++ = *input;
      } else if (*input == '\'') {
        squote = true;
      } else if (*input == '"') {
        dquote = true;
      } else {
        *arg++ = *input;
      }
      input++;
    }
    *arg = '\0';
    argv[argc++] = xstrdup(copybuf);
    argv[argc] = nullptr;
    consume_whitespace(&input);
  } while (*input != '\0');
  std::free(copybuf);
  return argv;
}

int writeargv(char *const *argv, std::FILE *f) {
  if (f == nullptr)
    return 1;
  for (; *argv != nullptr; argv++) {
    const char *arg = *argv;
    // An empty line would read back as white space and the word would
    // vanish, shifting every later word: write an empty pair of quotes.
    if (*arg == '\0' && (std::fputc('"', f) == EOF || std::fputc('"', f) == EOF))
      return 1;
    for (; *arg != '\0'; arg++) {
      char c = *arg;
      if (ISSPACE(c) || c == '\\' || c == '\'' || c == '"')
        if (std::fputc('\\', f) == EOF)
          return 1;
      if (std::fputc(c, f) == EOF)
        return 1;
    }
    if (std::fputc('\n', f) == EOF)
      return 1;
  }
  return 0;
}

void expandargv(int *argcp, char ***argvp) {
  // The vector the caller gave us; we copy it before the first change.
  char **original_argv = *argvp;
  int iteration_limit = max_response_files;
  int i = 0;
  while (++i < *argcp) {
    const char *arg = (*argvp)[i];
    if (arg[0] != '@')
      continue;
    if (--iteration_limit == 0) {
      std::fprintf(stderr, "%s: error: too many @-files encountered\n", (*argvp)[0]);
      xexit(1);
    }
    const char *filename = arg + 1;
    struct stat sb;
    if (stat(filename, &sb) < 0)
      continue;
    if (S_ISDIR(sb.st_mode)) {
      std::fprintf(stderr, "%s: error: @-file refers to a directory\n", (*argvp)[0]);
      xexit(1);
    }
    // Non-blocking, so that a FIFO without a writer cannot hang the run;
    // a FIFO cannot seek, so it then stays an ordinary word.
    int fd = open(filename, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
      continue;
    std::FILE *f = fdopen(fd, "r");
    if (f == nullptr) {
      close(fd);
      continue;
    }
    if (std::fseek(f, 0L, SEEK_END) == -1) {
      std::fclose(f);
      continue;
    }
    long pos = std::ftell(f);
    if (pos == -1 || std::fseek(f, 0L, SEEK_SET) == -1) {
      std::fclose(f);
      continue;
    }
    std::size_t size = (std::size_t)pos;
    char *buffer = XNEWVEC(char, size + 1);
    std::size_t len = std::fread(buffer, 1, size, f);
    if (len != size && std::ferror(f)) {
      std::free(buffer);
      std::fclose(f);
      continue;
    }
    // Only the bytes actually read: the file may have shrunk meanwhile.
    buffer[len] = '\0';

    // Empty or all-white-space content inserts nothing at all.
    const char *scan = buffer;
    consume_whitespace(&scan);
    char **file_argv;
    if (*scan == '\0')
      file_argv = XCNEWVEC(char *, 1);
    else
      file_argv = buildargv(scan);

    if (*argvp == original_argv)
      *argvp = dupargv(*argvp);
    int file_argc = countargv(file_argv);
    long new_argc = (long)*argcp + file_argc - 1;
    if (new_argc > INT_MAX - 1)
      xmalloc_failed(SIZE_MAX);
    std::free((*argvp)[i]);
    // Big enough both before and after the move: an empty file shrinks it.
    *argvp = XRESIZEVEC(char *, *argvp, (new_argc > *argcp ? new_argc : *argcp) + 1);
    std::memmove(*argvp + i + file_argc, *argvp + i + 1, (*argcp - i) * sizeof(char *));
    std::memcpy(*argvp + i, file_argv, file_argc * sizeof(char *));
    *argcp = (int)new_argc;
    std::free(file_argv);
    std::free(buffer);
    std::fclose(f);
    // Rescan at the same position: the first inserted word comes next.
    --i;
  }
}
