// Dependency output: the collector of targets, dependencies and vpaths,
// the make rule, and the saved dependency list.
#include "preprocessor/mkdeps.h"
#include "diagnostics/diagnostic.h"

#include <sys/stat.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "support/filename_cmp.h"
#include "support/lbasename.h"
#include "support/xmalloc.h"
#include "support/xstrdup.h"

deps *deps_init() { return XCNEW(deps); }

void deps_free(deps *d) {
  for (unsigned int i = 0; i < d->ntargets; i++)
    std::free((void *)d->targetv[i]);
  std::free(d->targetv);
  for (unsigned int i = 0; i < d->ndeps; i++)
    std::free((void *)d->depv[i]);
  std::free(d->depv);
  for (unsigned int i = 0; i < d->nvpaths; i++)
    std::free((void *)d->vpathv[i]);
  std::free(d->vpathv);
  std::free(d->vpathlv);
  std::free(d);
}

// The name quoted for make: n backslashes before a blank become 2n + 1,
// '$' is doubled and '#' gets a backslash.
static char *munge(const char *filename) {
  std::size_t len = 0;
  for (const char *p = filename; *p; p++) {
    switch (*p) {
      case ' ':
      case '\t':
        // The backslashes before the blank were counted once already.
        for (const char *q = p - 1; q >= filename && *q == '\\'; q--)
          len++;
        len++;
        break;
      case '$':
      case '#':
        len++;
        break;
      default:
        break;
    }
    len++;
  }

  char *buffer = XNEWVEC(char, len + 1);
  char *dst = buffer;
  for (const char *p = filename; *p; p++) {
    switch (*p) {
      case ' ':
      case '\t':
        for (const char *q = p - 1; q >= filename && *q == '\\'; q--)
          *dst++ = '\\';
        *dst++ = '\\';
        break;
      case '$':
        *dst++ = '$';
        break;
      case '#':
        *dst++ = '\\';
        break;
      default:
        break;
    }
    *dst++ = *p;
  }
  *dst = '\0';
  return buffer;
}

// The name without its first matching vpath prefix (never one followed by
// "/../", which would change what the name means) and without leading
// "./" pieces.
static const char *apply_vpath(const deps *d, const char *t) {
  for (unsigned int i = 0; i < d->nvpaths; i++) {
    std::size_t len = d->vpathlv[i];
    if (filename_ncmp(d->vpathv[i], t, len) == 0 && t[len] == '/' && std::strncmp(t + len, "/../", 4) != 0) {
      t += len + 1;
      break;
    }
  }
  while (t[0] == '.' && t[1] == '/') {
    t += 2;
    while (*t == '/')
      t++;
  }
  return t;
}

static void append_string(const char ***vec, unsigned int *count, unsigned int *size, unsigned int extra,
                          const char *s) {
  if (*count == *size) {
    *size = *size * 2 + extra;
    *vec = XRESIZEVEC(const char *, *vec, *size);
  }
  (*vec)[(*count)++] = s;
}

void deps_add_target(deps *d, const char *t, int quote) {
  t = apply_vpath(d, t);
  char *copy = quote ? munge(t) : xstrdup(t);
  append_string(&d->targetv, &d->ntargets, &d->targets_size, 4, copy);
}

void deps_add_default_target(deps *d, const char *tgt) {
  if (d->ntargets != 0)
    return;
  if (tgt[0] == '\0') {
    deps_add_target(d, "-", 1);
    return;
  }
  const char *start = lbasename(tgt);
  const char *dot = std::strrchr(start, '.');
  std::size_t stem = dot != nullptr ? (std::size_t)(dot - start) : std::strlen(start);
  char *o = XNEWVEC(char, stem + 3);
  std::memcpy(o, start, stem);
  std::memcpy(o + stem, ".o", 3);
  deps_add_target(d, o, 1);
  std::free(o);
}

void deps_add_dep(deps *d, const char *t) {
  append_string(&d->depv, &d->ndeps, &d->deps_size, 8, munge(apply_vpath(d, t)));
}

void deps_add_vpath(deps *d, const char *vpath) {
  const char *elem = vpath;
  for (;;) {
    const char *end = std::strchr(elem, ':');
    std::size_t len = end != nullptr ? (std::size_t)(end - elem) : std::strlen(elem);
    char *copy = XNEWVEC(char, len + 1);
    std::memcpy(copy, elem, len);
    copy[len] = '\0';
    if (d->nvpaths == d->vpaths_size) {
      d->vpaths_size = d->vpaths_size * 2 + 8;
      d->vpathv = XRESIZEVEC(const char *, d->vpathv, d->vpaths_size);
      d->vpathlv = XRESIZEVEC(std::size_t, d->vpathlv, d->vpaths_size);
    }
    d->vpathv[d->nvpaths] = copy;
    d->vpathlv[d->nvpaths] = len;
    d->nvpaths++;
    if (end == nullptr)
      break;
    elem = end + 1;
  }
}

// Narrower limits than this would leave no room for a name on a line.
static const unsigned int DEPS_MIN_COLMAX = 34;

// One name of the rule, after a blank (when spaced) or, when it would pass
// colmax, after a continued line break; *column counts the line so far.
static void write_name(FILE *fp, const char *name, bool spaced, unsigned int colmax, unsigned int *column) {
  std::size_t len = std::strlen(name);
  *column += (unsigned int)len;
  if (spaced) {
    if (colmax != 0 && *column > colmax) {
      std::fputs(" \\\n ", fp);
      *column = 1 + (unsigned int)len;
    } else {
      std::putc(' ', fp);
      (*column)++;
    }
  }
  std::fputs(name, fp);
}

void deps_write(const deps *d, FILE *fp, unsigned int colmax) {
  if (colmax != 0 && colmax < DEPS_MIN_COLMAX)
    colmax = DEPS_MIN_COLMAX;

  unsigned int column = 0;
  for (unsigned int i = 0; i < d->ntargets; i++)
    write_name(fp, d->targetv[i], i != 0, colmax, &column);
  std::putc(':', fp);
  column++;
  for (unsigned int i = 0; i < d->ndeps; i++)
    write_name(fp, d->depv[i], true, colmax, &column);
  std::putc('\n', fp);
}

void deps_phony_targets(const deps *d, FILE *fp) {
  for (unsigned int i = d->first_dep_is_main ? 1 : 0; i < d->ndeps; i++) {
    std::putc('\n', fp);
    std::fputs(d->depv[i], fp);
    std::putc(':', fp);
    std::putc('\n', fp);
  }
}

int deps_save(deps *d, FILE *f) {
  std::uint32_t count = d->ndeps;
  if (std::fwrite(&count, sizeof(count), 1, f) != 1)
    return -1;
  for (unsigned int i = 0; i < d->ndeps; i++) {
    std::uint64_t num = std::strlen(d->depv[i]);
    if (std::fwrite(&num, sizeof(num), 1, f) != 1)
      return -1;
    // An empty name is written as its length alone.
    if (num != 0 && std::fwrite(d->depv[i], (std::size_t)num, 1, f) != 1)
      return -1;
  }
  return 0;
}

// The bytes a regular file still holds after the position, or UINT64_MAX
// when that cannot be known (a pipe).
static std::uint64_t bytes_left(FILE *f) {
  struct stat st;
  long pos = std::ftell(f);
  if (pos < 0 || fstat(fileno(f), &st) != 0 || !S_ISREG(st.st_mode))
    return UINT64_MAX;
  return st.st_size > pos ? (std::uint64_t)(st.st_size - pos) : 0;
}

// Room a restored name's buffer starts with.
static const std::size_t DEPS_RESTORE_ROOM = 512;
// Bytes read at a time when the file's size is unknown, so that a length
// no file holds allocates no more than the bytes that actually came.
static const std::size_t DEPS_RESTORE_CHUNK = 65536;

int deps_restore(deps *d, FILE *fd, const char *self) {
  std::uint32_t count;
  if (std::fread(&count, sizeof(count), 1, fd) != 1)
    return -1;

  std::size_t buf_size = DEPS_RESTORE_ROOM;
  char *buf = XNEWVEC(char, buf_size);
  for (std::uint32_t i = 0; i < count; i++) {
    std::uint64_t num;
    if (std::fread(&num, sizeof(num), 1, fd) != 1 || num > bytes_left(fd) || num >= SIZE_MAX - DEPS_RESTORE_CHUNK) {
      std::free(buf);
      return -1;
    }
    // The length comes from the file: the buffer grows only as far as the
    // bytes that are really there.
    std::size_t got = 0;
    while (got < num) {
      std::size_t want = (std::size_t)num - got;
      if (want > DEPS_RESTORE_CHUNK)
        want = DEPS_RESTORE_CHUNK;
      if (got + want + 1 > buf_size) {
        buf_size = got + want + 128;
        buf = XRESIZEVEC(char, buf, buf_size);
      }
      if (std::fread(buf + got, 1, want, fd) != want) {
        std::free(buf);
        return -1;
      }
      got += want;
    }
    buf[num] = '\0';
    if (self != nullptr && filename_cmp(buf, self) != 0)
      deps_add_dep(d, buf);
  }
  std::free(buf);
  return 0;
}
