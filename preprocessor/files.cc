// Include search, the file cache and precompiled-header file lists.
//
// State owned here: the reader's include chains, the three cache tables
// (file name -> entries, directory name -> made directory, paths known to
// be missing), the entry pools, every _cpp_file on all_files, and the
// process-wide list of files a precompiled header was made from.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "diagnostics/diagnostic.h"
#include "diagnostics/input.h"
#include "preprocessor/internal.h"
#include "support/filename_cmp.h"
#include "support/hashtab.h"
#include "support/lrealpath.h"
#include "support/md5.h"
#include "support/safe-ctype.h"
#include "support/xmalloc.h"
#include "support/xstrdup.h"

// One file as named from one starting point.
struct _cpp_file {
  const char *name;
  const char *path;
  const char *pchname;
  const char *dir_name;
  _cpp_file *next_file;
  const unsigned char *buffer;
  const unsigned char *buffer_start;
  const cpp_hashnode *cmacro;
  cpp_dir *dir;
  struct stat st;
  int fd;
  int err_no;
  unsigned short stack_count;
  bool once_only;
  bool dont_read;
  bool main_file;
  bool buffer_valid;
  // The text from buffer_start is the file's bytes as read, unconverted.
  bool text_as_read;
  // LENT is lent to the source-line cache; PATCHES (N_PATCHES of CAP) hold
  // the lines of it rewritten since, as they were.
  bool lent_out;
  lent_source_text lent;
  source_text_patch *patches;
  std::size_t n_patches, patches_cap;
  bool implicit_preinclude;
  // The failed open was met by a silent lookup (__has_include__, the
  // dependency pragma) and never reported; the first include that finds
  // this record in the cache reports it.
  bool failure_unreported;
};

// A cache entry: a file found from start_dir, or with no start_dir a
// directory.
struct cpp_file_hash_entry {
  cpp_file_hash_entry *next;
  cpp_dir *start_dir;
  location_t location;
  union {
    _cpp_file *file;
    cpp_dir *dir;
  } u;
};

// Entries per pool; pools live until the cache is cleaned up.
static const unsigned int FILE_HASH_POOL_SIZE = 127;

struct file_hash_entry_pool {
  unsigned int file_hash_entries_used;
  file_hash_entry_pool *next;
  cpp_file_hash_entry pool[FILE_HASH_POOL_SIZE];
};

// Slots each table of the cache starts with.
static const std::size_t FILE_TABLE_SLOTS = 127;

static const char *entry_name(const cpp_file_hash_entry *entry) {
  return entry->start_dir != nullptr ? entry->u.file->name : entry->u.dir->name;
}

static hashval_t file_hash_hash(const void *p) { return htab_hash_string(entry_name((const cpp_file_hash_entry *)p)); }

// Lookups pass the name itself as the key.
static int file_hash_eq(const void *p, const void *q) {
  return filename_cmp(entry_name((const cpp_file_hash_entry *)p), (const char *)q) == 0;
}

static int nonexistent_file_hash_eq(const void *p, const void *q) {
  return std::strcmp((const char *)p, (const char *)q) == 0;
}

static void allocate_file_hash_entries(cpp_reader *pfile) {
  file_hash_entry_pool *pool = XNEW(file_hash_entry_pool);
  pool->file_hash_entries_used = 0;
  pool->next = pfile->file_hash_entries;
  pfile->file_hash_entries = pool;
}

// Ends FILE's loan of TEXT, if it is the text lent, before TEXT is freed.
static void end_loan(_cpp_file *file, const unsigned char *text) {
  if (!file->lent_out || text != (const unsigned char *)file->lent.text)
    return;
  diagnostic_file_cache_forget_text(&file->lent);
  for (std::size_t i = 0; i < file->n_patches; i++)
    std::free((void *)file->patches[i].bytes);
  std::free(file->patches);
  file->patches = nullptr;
  file->n_patches = file->patches_cap = 0;
  file->lent_out = false;
}

// The end of the text the line reader may rewrite for the logical line at
// P: past the physical line's end (a LF, a CR LF or a lone CR, where the
// source-line cache ends its lines too), and past the next one's while a
// line ends in a backslash or ??/ before blanks; at most LIMIT.
static const unsigned char *line_as_read_end(const unsigned char *p, const unsigned char *limit) {
  while (p < limit) {
    const unsigned char *q = p;
    while (q < limit && *q != '\n' && *q != '\r')
      q++;
    if (q == limit)
      return limit;
    const unsigned char *next = q + 1;
    if (*q == '\r' && next < limit && *next == '\n')
      next++;
    const unsigned char *r = q;
    while (r > p && IS_NVSPACE(r[-1]))
      r--;
    bool goes_on = (r > p && r[-1] == '\\') || (r - p >= 3 && r[-1] == '/' && r[-2] == '?' && r[-3] == '?');
    if (!goes_on)
      return next < limit ? next : limit;
    p = next;
  }
  return limit;
}

void _cpp_save_line_as_read(cpp_buffer *buffer, const unsigned char *line_start) {
  _cpp_file *f = buffer->file;
  if (f == nullptr || !f->lent_out || buffer->to_free != (const unsigned char *)f->lent.text)
    return;
  const unsigned char *text = (const unsigned char *)f->lent.text;
  const unsigned char *limit = text + f->lent.length;
  if (line_start < text || line_start >= limit)
    return;
  std::size_t from = (std::size_t)(line_start - text);
  std::size_t to = (std::size_t)(line_as_read_end(line_start, limit) - text);
  // A line that the last patch reaches is saved by growing that patch: the
  // bytes after its end have not been rewritten.
  if (f->n_patches != 0) {
    source_text_patch &last = f->patches[f->n_patches - 1];
    std::size_t last_end = last.offset + last.length;
    if (from <= last_end) {
      if (to > last_end) {
        char *bytes = (char *)xrealloc((void *)last.bytes, to - last.offset);
        std::memcpy(bytes + last.length, text + last_end, to - last_end);
        last.bytes = bytes;
        last.length = to - last.offset;
      }
      return;
    }
  }
  if (f->n_patches == f->patches_cap) {
    f->patches_cap = f->patches_cap == 0 ? 16 : f->patches_cap * 2;
    f->patches = XRESIZEVEC(source_text_patch, f->patches, f->patches_cap);
  }
  source_text_patch &p = f->patches[f->n_patches++];
  p.offset = from;
  p.length = to - from;
  char *bytes = XNEWVEC(char, to - from);
  std::memcpy(bytes, text + from, to - from);
  p.bytes = bytes;
  f->lent.patches = f->patches;
  f->lent.n_patches = f->n_patches;
}

// The source-line cache asks for the text of PATH, which it has opened
// with status ST, rather than read the file again.  A text is lent when it
// is that file's bytes (the same file, size and time, not converted), the
// line reader has rewritten none of it yet, and at most one buffer reads
// it; from then on each line is saved before its first rewrite, and the
// loan ends before the text is freed.
static const lent_source_text *lend_file_text(void *context, const char *path, const struct stat *st) {
  cpp_reader *pfile = static_cast<cpp_reader *>(context);
  for (_cpp_file *f = pfile->all_files; f; f = f->next_file) {
    if (f->path == nullptr || f->buffer_start == nullptr || !f->text_as_read || f->lent_out ||
        std::strcmp(f->path, path) != 0)
      continue;
    std::size_t text_len = (std::size_t)(f->buffer - f->buffer_start) + (std::size_t)f->st.st_size;
    if (f->st.st_dev != st->st_dev || f->st.st_ino != st->st_ino || f->st.st_mtime != st->st_mtime ||
        st->st_size < 0 || (std::size_t)st->st_size != text_len)
      return nullptr;
    cpp_buffer *reader = nullptr;
    for (cpp_buffer *b = pfile->buffer; b != nullptr; b = b->prev) {
      if (b->file != f)
        continue;
      if (reader != nullptr || b->to_free != f->buffer_start || b->text_edited)
        return nullptr;
      reader = b;
    }
    if (reader == nullptr && !f->buffer_valid)
      return nullptr;
    if (reader != nullptr)
      reader->save_edits = true;
    f->lent.text = (const char *)f->buffer_start;
    f->lent.length = text_len;
    f->lent.patches = nullptr;
    f->lent.n_patches = 0;
    f->lent_out = true;
    return &f->lent;
  }
  return nullptr;
}

void _cpp_init_files(cpp_reader *pfile) {
  pfile->file_hash = htab_create_alloc(FILE_TABLE_SLOTS, file_hash_hash, file_hash_eq, nullptr, xcalloc, std::free);
  pfile->dir_hash = htab_create_alloc(FILE_TABLE_SLOTS, file_hash_hash, file_hash_eq, nullptr, xcalloc, std::free);
  allocate_file_hash_entries(pfile);
  pfile->nonexistent_file_hash =
      htab_create_alloc(FILE_TABLE_SLOTS, htab_hash_string, nonexistent_file_hash_eq, nullptr, xcalloc, std::free);
  obstack_specify_allocation(&pfile->nonexistent_file_ob, 0, 0, xmalloc, std::free);
  diagnostic_file_cache_set_lender(lend_file_text, pfile);
}

static void destroy_cpp_file(_cpp_file *file) {
  if (file->fd != -1)
    close(file->fd);
  end_loan(file, file->buffer_start);
  std::free((void *)file->buffer_start);
  // After a failed search the path is the name itself.
  if (file->path != file->name)
    std::free((void *)file->path);
  std::free((void *)file->name);
  std::free((void *)file->pchname);
  std::free((void *)file->dir_name);
  std::free(file);
}

static void free_name_map(cpp_dir *dir) {
  if (dir->name_map == nullptr)
    return;
  for (const char **p = dir->name_map; *p; p++)
    std::free((void *)*p);
  std::free(dir->name_map);
  dir->name_map = nullptr;
}

// Directories made on demand belong to the cache.
static int free_made_dirs(void **slot, void *) {
  for (cpp_file_hash_entry *entry = (cpp_file_hash_entry *)*slot; entry; entry = entry->next)
    if (entry->start_dir == nullptr) {
      free_name_map(entry->u.dir);
      std::free(entry->u.dir->name);
      std::free(entry->u.dir);
    }
  return 1;
}

void _cpp_cleanup_files(cpp_reader *pfile) {
  htab_traverse_noresize(pfile->dir_hash, free_made_dirs, nullptr);
  for (cpp_dir *dir = pfile->quote_include; dir; dir = dir->next)
    free_name_map(dir);
  free_name_map(&pfile->no_search_path);
  htab_delete(pfile->file_hash);
  htab_delete(pfile->dir_hash);
  htab_delete(pfile->nonexistent_file_hash);
  obstack_free(&pfile->nonexistent_file_ob, nullptr);
  for (file_hash_entry_pool *pool = pfile->file_hash_entries, *next; pool; pool = next) {
    next = pool->next;
    std::free(pool);
  }
  pfile->file_hash_entries = nullptr;
  for (_cpp_file *file = pfile->all_files, *next; file; file = next) {
    next = file->next_file;
    destroy_cpp_file(file);
  }
  pfile->all_files = nullptr;
  diagnostic_file_cache_drop_lender(pfile);
}

std::size_t _cpp_input_size_limit = (std::size_t)1 << 30;

// The precompiled-header file list: one entry per file the header was made
// from.  Entries are compared byte by byte as stored, so sorting and
// searching agree whatever the host's byte order.
struct pchf_entry {
  off_t size;
  unsigned char sum[16];
  unsigned char once_only;
  unsigned char padding[7];
};
static_assert(sizeof(pchf_entry) == 32, "a file-list entry is 32 bytes");

// The list's head as saved: count, the once-only flag, padding.
static const std::size_t PCHF_HEAD_SIZE = 16;

// The process-wide list that _cpp_read_file_entries replaces and the
// stacking check consults; entries sorted, count of them.
static pchf_entry *pchf_entries;
static std::uint64_t pchf_count;
static bool pchf_have_once_only;

static cpp_file_hash_entry *new_file_hash_entry(cpp_reader *pfile) {
  if (pfile->file_hash_entries->file_hash_entries_used == FILE_HASH_POOL_SIZE)
    allocate_file_hash_entries(pfile);
  file_hash_entry_pool *pool = pfile->file_hash_entries;
  return &pool->pool[pool->file_hash_entries_used++];
}

void cpp_clear_file_cache(cpp_reader *pfile) {
  _cpp_cleanup_files(pfile);
  pfile->main_file = nullptr;
  _cpp_init_files(pfile);
}

void cpp_set_include_chains(cpp_reader *pfile, cpp_dir *quote, cpp_dir *bracket, int quote_ignores_source_dir) {
  pfile->quote_include = quote;
  pfile->bracket_include = quote;
  pfile->quote_ignores_source_dir = quote_ignores_source_dir != 0;
  for (; quote; quote = quote->next) {
    quote->name_map = nullptr;
    quote->len = (unsigned int)std::strlen(quote->name);
    if (quote == bracket)
      pfile->bracket_include = bracket;
  }
}

static _cpp_file *make_cpp_file(cpp_dir *dir, const char *fname) {
  _cpp_file *file = XCNEW(_cpp_file);
  file->dir = dir;
  file->fd = -1;
  file->name = xstrdup(fname);
  return file;
}

// The directory of that name, made once per cache with the quote chain
// after it.
static cpp_dir *make_cpp_dir(cpp_reader *pfile, const char *dir_name, int sysp) {
  void **slot = htab_find_slot_with_hash(pfile->dir_hash, dir_name, htab_hash_string(dir_name), INSERT);
  for (cpp_file_hash_entry *entry = (cpp_file_hash_entry *)*slot; entry; entry = entry->next)
    if (entry->start_dir == nullptr)
      return entry->u.dir;

  cpp_dir *dir = XCNEW(cpp_dir);
  dir->next = pfile->quote_include;
  dir->name = xstrdup(dir_name);
  dir->len = (unsigned int)std::strlen(dir_name);
  dir->sysp = (unsigned char)sysp;
  dir->construct = nullptr;

  cpp_file_hash_entry *entry = new_file_hash_entry(pfile);
  entry->next = (cpp_file_hash_entry *)*slot;
  entry->start_dir = nullptr;
  entry->location = pfile->line_table->highest_location;
  entry->u.dir = dir;
  *slot = entry;
  return dir;
}

static cpp_file_hash_entry *search_cache(cpp_file_hash_entry *head, const cpp_dir *start_dir) {
  while (head && head->start_dir != start_dir)
    head = head->next;
  return head;
}

// Only the main file, named "" and given without a search, is standard
// input: an empty path anywhere else (an empty remapping, a directory's
// construct, a host's hook) would read descriptor 0 and so is missing.
static bool is_standard_input(cpp_reader *pfile, const _cpp_file *file) {
  return file->path[0] == '\0' && file->name[0] == '\0' && file->main_file && file->dir == &pfile->no_search_path;
}

// Opens the file's path.  A directory, or a path through something that is
// not a directory, is missing, so that the search goes on.  A FIFO waits
// for its writer, as any reader of one does.
static bool open_file(cpp_reader *pfile, _cpp_file *file) {
  if (is_standard_input(pfile, file)) {
    file->fd = 0;
  } else if (file->path[0] == '\0') {
    file->fd = -1;
    errno = ENOENT;
  } else {
    file->fd = open(file->path, O_RDONLY | O_NOCTTY, 0666);
  }

  if (file->fd != -1) {
    if (fstat(file->fd, &file->st) == 0) {
      if (!S_ISDIR(file->st.st_mode)) {
        file->err_no = 0;
        return true;
      }
      errno = ENOENT;
    }
    int saved = errno;
    close(file->fd);
    file->fd = -1;
    errno = saved;
  } else if (errno == ENOTDIR) {
    errno = ENOENT;
  }
  file->err_no = errno;
  return false;
}

static void open_file_failed(cpp_reader *pfile, _cpp_file *file, int angle_brackets, location_t loc) {
  if (pfile->state.in__has_include__ || pfile->quiet_file_lookups) {
    file->failure_unreported = true;
    return;
  }
  file->failure_unreported = false;

  int sysp = pfile->line_table->highest_line > 1 && pfile->buffer ? pfile->buffer->sysp : 0;
  bool print_dep = (int)CPP_OPTION(pfile, deps.style) > ((angle_brackets || sysp) ? 1 : 0);

  errno = file->err_no;
  if (print_dep && CPP_OPTION(pfile, deps.missing_files) && errno == ENOENT) {
    deps_add_dep(cpp_get_deps(pfile), file->name);
    if (!CPP_OPTION(pfile, deps.need_preprocessor_output))
      return;
  }
  const char *shown = file->path ? file->path : file->name;
  if (CPP_OPTION(pfile, deps.style) != DEPS_NONE && !print_dep && !CPP_OPTION(pfile, deps.need_preprocessor_output))
    cpp_errno_filename(pfile, CPP_DL_WARNING, shown, loc);
  else
    cpp_errno_filename(pfile, CPP_DL_FATAL, shown, loc);
}

// Asks the host whether the candidate is a usable precompiled header.
static bool validate_pch(cpp_reader *pfile, _cpp_file *file, const char *pchname) {
  const char *saved_path = file->path;
  bool valid = false;
  file->path = pchname;
  if (open_file(pfile, file)) {
    valid = (pfile->cb.valid_pch(pfile, pchname, file->fd) & 1) != 0;
    if (!valid) {
      close(file->fd);
      file->fd = -1;
    }
    if (CPP_OPTION(pfile, print_include_names)) {
      for (unsigned int i = 1; i < pfile->line_table->depth; i++)
        std::putc('.', stderr);
      std::fprintf(stderr, "%c %s\n", valid ? '!' : 'x', pchname);
    }
  }
  file->path = saved_path;
  return valid;
}

static int compare_names(const void *a, const void *b) { return std::strcmp(*(char *const *)a, *(char *const *)b); }

// Tries each candidate in a precompiled-header directory, in name byte
// order so that the choice does not depend on the file system.
static bool validate_pch_dir(cpp_reader *pfile, _cpp_file *file, const char *dirname) {
  DIR *pchdir = opendir(dirname);
  if (pchdir == nullptr)
    return false;
  std::size_t count = 0, room = 0;
  char **names = nullptr;
  while (dirent *d = readdir(pchdir)) {
    if (std::strcmp(d->d_name, ".") == 0 || std::strcmp(d->d_name, "..") == 0)
      continue;
    if (count == room) {
      room = room * 2 + 8;
      names = XRESIZEVEC(char *, names, room);
    }
    names[count++] = xstrdup(d->d_name);
  }
  closedir(pchdir);
  if (count > 1)
    std::qsort(names, count, sizeof(char *), compare_names);

  bool valid = false;
  std::size_t dlen = std::strlen(dirname);
  for (std::size_t i = 0; i < count; i++) {
    if (!valid) {
      std::size_t nlen = std::strlen(names[i]);
      char *candidate = XNEWVEC(char, dlen + nlen + 2);
      std::memcpy(candidate, dirname, dlen);
      candidate[dlen] = '/';
      std::memcpy(candidate + dlen + 1, names[i], nlen + 1);
      valid = validate_pch(pfile, file, candidate);
      if (valid)
        file->pchname = candidate;
      else
        std::free(candidate);
    }
    std::free(names[i]);
  }
  std::free(names);
  return valid;
}

// The probe for a precompiled header beside the path.  Only the first
// include of the main file (pre-includes aside) may use one.
static bool pch_open_file(cpp_reader *pfile, _cpp_file *file, bool *invalid_pch) {
  static const char extension[] = ".xph";
  if (file->name[0] == '\0' || pfile->cb.valid_pch == nullptr)
    return false;
  for (_cpp_file *f = pfile->all_files; f; f = f->next_file) {
    if (f->implicit_preinclude)
      continue;
    if (f->main_file)
      break;
    return false;
  }

  std::size_t len = std::strlen(file->path);
  char *pchname = XNEWVEC(char, len + sizeof extension);
  std::memcpy(pchname, file->path, len);
  std::memcpy(pchname + len, extension, sizeof extension);

  struct stat st;
  bool valid = false;
  if (stat(pchname, &st) == 0) {
    if (!S_ISDIR(st.st_mode)) {
      valid = validate_pch(pfile, file, pchname);
      if (valid) {
        file->pchname = pchname;
        pchname = nullptr;
      }
    } else {
      valid = validate_pch_dir(pfile, file, pchname);
    }
    if (!valid)
      *invalid_pch = true;
  }
  std::free(pchname);
  return valid;
}

// dir + "/" + fname, without doubling a "/" already there.
static char *append_file_to_dir(const char *fname, const cpp_dir *dir) {
  std::size_t dlen = dir->len, flen = std::strlen(fname) + 1;
  char *path = XNEWVEC(char, dlen + 1 + flen);
  std::memcpy(path, dir->name, dlen);
  if (dlen != 0 && path[dlen - 1] != '/')
    path[dlen++] = '/';
  std::memcpy(path + dlen, fname, flen);
  return path;
}

// A word of the remapping file, starting with ch; the terminating blank is
// left unread.
static char *read_filename_string(int ch, FILE *f) {
  std::size_t len = 20;
  char *alloc = XNEWVEC(char, len + 1);
  std::size_t used = 0;
  if (ch != EOF && !ISSPACE(ch)) {
    alloc[used++] = (char)ch;
    while ((ch = std::getc(f)) != EOF && !ISSPACE(ch)) {
      if (used == len) {
        len *= 2;
        alloc = XRESIZEVEC(char, alloc, len + 1);
      }
      alloc[used++] = (char)ch;
    }
  }
  alloc[used] = '\0';
  if (ch != EOF)
    std::ungetc(ch, f);
  return alloc;
}

// The pairs of the directory's remapping file; a missing file is an empty
// map.
static const char **read_name_map(cpp_dir *dir) {
  static const char map_file[] = "header.xol";
  std::size_t room = 16, count = 0;
  const char **map = XNEWVEC(const char *, room);

  std::size_t dlen = dir->len;
  char *name = XNEWVEC(char, dlen + sizeof map_file + 1);
  std::memcpy(name, dir->name, dlen);
  if (dlen != 0 && name[dlen - 1] != '/')
    name[dlen++] = '/';
  std::memcpy(name + dlen, map_file, sizeof map_file);
  FILE *f = std::fopen(name, "r");
  std::free(name);

  if (f != nullptr) {
    int ch;
    while ((ch = std::getc(f)) != EOF) {
      if (ISSPACE(ch))
        continue;
      if (count + 2 >= room) {
        room += 8;
        map = XRESIZEVEC(const char *, map, room);
      }
      map[count] = read_filename_string(ch, f);
      while ((ch = std::getc(f)) != EOF && (ch == ' ' || ch == '\t'))
        ;
      char *to = read_filename_string(ch, f);
      if (to[0] == '/') {
        map[count + 1] = to;
      } else {
        map[count + 1] = append_file_to_dir(to, dir);
        std::free(to);
      }
      count += 2;
      while ((ch = std::getc(f)) != '\n' && ch != EOF)
        ;
      if (ch == EOF)
        break;
    }
    std::fclose(f);
  }
  map[count] = nullptr;
  return map;
}

// The remapped path of the file in its directory, or null.  Without a
// match the first component of a relative name moves into the directory
// and the rest is looked up there; each step drops one component.
static char *remap_filename(cpp_reader *pfile, _cpp_file *file) {
  cpp_dir *dir = file->dir;
  const char *fname = file->name;
  for (;;) {
    if (dir->name_map == nullptr)
      dir->name_map = read_name_map(dir);
    for (std::size_t i = 0; dir->name_map[i]; i += 2)
      if (filename_cmp(dir->name_map[i], fname) == 0)
        return xstrdup(dir->name_map[i + 1]);
    if (fname[0] == '/')
      return nullptr;
    const char *p = std::strchr(fname, '/');
    if (p == nullptr || p == fname)
      return nullptr;
    std::size_t part = (std::size_t)(p - fname) + 1;
    std::size_t dlen = dir->len;
    char *new_dir = XNEWVEC(char, dlen + 1 + part + 1);
    std::memcpy(new_dir, dir->name, dlen);
    if (dlen != 0 && new_dir[dlen - 1] != '/')
      new_dir[dlen++] = '/';
    std::memcpy(new_dir + dlen, fname, part);
    new_dir[dlen + part] = '\0';
    dir = make_cpp_dir(pfile, new_dir, dir->sysp);
    std::free(new_dir);
    fname = p + 1;
  }
}

// Tries file->dir.  True ends the search: found, or an error that is not
// "missing" (reported here).
static bool find_file_in_dir(cpp_reader *pfile, _cpp_file *file, bool *invalid_pch, location_t loc) {
  char *path = nullptr;
  if (CPP_OPTION(pfile, remap))
    path = remap_filename(pfile, file);
  if (path == nullptr) {
    if (file->dir->construct)
      path = file->dir->construct(file->name, file->dir);
    else
      path = append_file_to_dir(file->name, file->dir);
  }
  if (path == nullptr) {
    file->err_no = ENOENT;
    return false;
  }

  if (file->dir->sysp && CPP_OPTION(pfile, canonical_system_headers)) {
    char *canonical = lrealpath(path);
    if (std::strlen(canonical) < std::strlen(path)) {
      std::free(path);
      path = canonical;
    } else {
      std::free(canonical);
    }
  }

  hashval_t hv = htab_hash_string(path);
  if (htab_find_with_hash(pfile->nonexistent_file_hash, path, hv) != nullptr) {
    file->err_no = ENOENT;
    std::free(path);
    return false;
  }

  file->path = path;
  if (pch_open_file(pfile, file, invalid_pch))
    return true;
  if (open_file(pfile, file))
    return true;
  if (file->err_no != ENOENT) {
    open_file_failed(pfile, file, 0, loc);
    return true;
  }

  std::size_t len = std::strlen(path);
  char *copy = (char *)obstack_copy0(&pfile->nonexistent_file_ob, path, len);
  *htab_find_slot_with_hash(pfile->nonexistent_file_hash, copy, hv, INSERT) = copy;
  std::free(path);
  file->path = file->name;
  return false;
}

// The chain is exhausted: the host may offer a path of its own.
static bool search_path_exhausted(cpp_reader *pfile, _cpp_file *file) {
  auto func = pfile->cb.missing_header;
  if (func == nullptr)
    return false;
  cpp_dir *dir = file->dir;
  const char *path = func(pfile, file->name, &dir);
  if (path == nullptr)
    return false;
  file->path = path;
  file->dir = dir;
  if (open_file(pfile, file))
    return true;
  std::free((void *)path);
  file->path = file->name;
  return false;
}

_cpp_file *_cpp_find_file(cpp_reader *pfile, const char *fname, cpp_dir *start_dir, bool fake, int angle_brackets,
                          bool implicit_preinclude, location_t loc) {
  if (start_dir == nullptr) {
    cpp_error_at(pfile, CPP_DL_ICE, loc, "NULL directory in find_file");
    // A failed record on the file list, outside the cache.
    _cpp_file *file = make_cpp_file(nullptr, fname);
    file->path = file->name;
    file->err_no = ENOENT;
    file->next_file = pfile->all_files;
    pfile->all_files = file;
    return file;
  }

  void **hash_slot = htab_find_slot_with_hash(pfile->file_hash, fname, htab_hash_string(fname), INSERT);
  cpp_file_hash_entry *entry = search_cache((cpp_file_hash_entry *)*hash_slot, start_dir);
  if (entry != nullptr) {
    if (entry->u.file->failure_unreported)
      open_file_failed(pfile, entry->u.file, angle_brackets, loc);
    return entry->u.file;
  }

  _cpp_file *file = make_cpp_file(start_dir, fname);
  file->main_file = pfile->buffer == nullptr;
  file->implicit_preinclude =
      implicit_preinclude || (pfile->buffer && pfile->buffer->file && pfile->buffer->file->implicit_preinclude);

  bool invalid_pch = false, saw_bracket_include = false, saw_quote_include = false;
  cpp_dir *found_in_cache = nullptr;
  // A fake record stands at its name as written, so that a later include
  // of the same name from the same place opens something real.
  if (fake)
    file->path = file->name;
  if (!fake) {
    for (;;) {
      if (find_file_in_dir(pfile, file, &invalid_pch, loc))
        break;
      file->dir = file->dir->next;
      if (file->dir == nullptr) {
        if (search_path_exhausted(pfile, file)) {
          file->next_file = pfile->all_files;
          pfile->all_files = file;
          return file;
        }
        if (invalid_pch) {
          cpp_error(pfile, CPP_DL_ERROR, "one or more PCH files were found, but they were invalid");
          if (!CPP_OPTION(pfile, warn_invalid_pch))
            cpp_error(pfile, CPP_DL_ERROR, "use -Winvalid-pch for more information");
        }
        if (implicit_preinclude) {
          destroy_cpp_file(file);
          // The slot was made for this name alone and stays unused.  It
          // cannot be cleared as an entry (it holds none): it becomes a
          // deleted slot, which keeps the table's counts right whether the
          // lookup took an empty slot or reused a deleted one.
          if (*hash_slot == nullptr) {
            *hash_slot = HTAB_DELETED_ENTRY;
            pfile->file_hash->n_deleted++;
          }
          return nullptr;
        }
        open_file_failed(pfile, file, angle_brackets, loc);
        break;
      }
      // The heads of the two chains are cached as well, so a long chain is
      // walked once per name.
      if (file->dir == pfile->bracket_include)
        saw_bracket_include = true;
      else if (file->dir == pfile->quote_include)
        saw_quote_include = true;
      else
        continue;
      entry = search_cache((cpp_file_hash_entry *)*hash_slot, file->dir);
      if (entry != nullptr) {
        found_in_cache = file->dir;
        break;
      }
    }
  }

  if (entry != nullptr) {
    destroy_cpp_file(file);
    file = entry->u.file;
    if (file->failure_unreported)
      open_file_failed(pfile, file, angle_brackets, loc);
  } else {
    file->next_file = pfile->all_files;
    pfile->all_files = file;
  }

  entry = new_file_hash_entry(pfile);
  entry->next = (cpp_file_hash_entry *)*hash_slot;
  entry->start_dir = start_dir;
  entry->location = pfile->line_table->highest_location;
  entry->u.file = file;
  *hash_slot = entry;

  if (saw_bracket_include && pfile->bracket_include != start_dir && found_in_cache != pfile->bracket_include) {
    entry = new_file_hash_entry(pfile);
    entry->next = (cpp_file_hash_entry *)*hash_slot;
    entry->start_dir = pfile->bracket_include;
    entry->location = pfile->line_table->highest_location;
    entry->u.file = file;
    *hash_slot = entry;
  }
  if (saw_quote_include && pfile->quote_include != start_dir && found_in_cache != pfile->quote_include) {
    entry = new_file_hash_entry(pfile);
    entry->next = (cpp_file_hash_entry *)*hash_slot;
    entry->start_dir = pfile->quote_include;
    entry->location = pfile->line_table->highest_location;
    entry->u.file = file;
    *hash_slot = entry;
  }
  return file;
}

bool _cpp_find_failed(_cpp_file *file) { return file->err_no != 0; }

// The name a message about reading FILE gives it: standard input has an
// empty path, which the line maps show as "<stdin>".
static const char *read_name(const _cpp_file *file) { return file->path[0] != '\0' ? file->path : "<stdin>"; }

// Reads the whole file into memory, at most _cpp_input_size_limit bytes.
static bool read_file_guts(cpp_reader *pfile, _cpp_file *file, location_t loc) {
  if (S_ISBLK(file->st.st_mode)) {
    cpp_error_at(pfile, CPP_DL_ERROR, loc, "%s is a block device", read_name(file));
    return false;
  }
  const std::size_t limit = _cpp_input_size_limit;
  bool regular = S_ISREG(file->st.st_mode);
  if (regular && (std::uintmax_t)file->st.st_size > limit) {
    cpp_error_at(pfile, CPP_DL_ERROR, loc, "%s is too large", read_name(file));
    return false;
  }
  // Room for one byte past the limit tells a file at the limit from a
  // longer one.
  std::size_t size = regular ? (std::size_t)file->st.st_size : 8192;
  if (!regular && size > limit + 1)
    size = limit + 1;
  unsigned char *buf = XNEWVEC(unsigned char, size + 16);
  // A regular file's text fills the block at once.
  if (regular)
    xmalloc_prefault(buf, size);
  std::size_t total = 0;
  ssize_t count;
  while (total < size && (count = read(file->fd, buf + total, size - total)) != 0) {
    if (count < 0) {
      if (errno == EINTR)
        continue;
      cpp_errno_filename(pfile, CPP_DL_ERROR, read_name(file), loc);
      std::free(buf);
      return false;
    }
    total += (std::size_t)count;
    if (total == size && !regular) {
      if (total > limit)
        break;
      size = size * 2 > limit + 1 ? limit + 1 : size * 2;
      buf = XRESIZEVEC(unsigned char, buf, size + 16);
    }
  }
  if (total > limit) {
    cpp_error_at(pfile, CPP_DL_ERROR, loc, "%s is too large", read_name(file));
    std::free(buf);
    return false;
  }
  if (regular && total < size)
    cpp_error_at(pfile, CPP_DL_WARNING, loc, "%s is shorter than expected", read_name(file));

  file->buffer = _cpp_convert_input(pfile, CPP_OPTION(pfile, input_charset), buf, size + 16, total, &file->buffer_start,
                                    &file->st.st_size, &file->text_as_read);
  file->buffer_valid = true;
  return true;
}

static bool read_file(cpp_reader *pfile, _cpp_file *file, location_t loc) {
  if (file->buffer_valid)
    return true;
  if (file->dont_read || file->err_no)
    return false;
  if (file->fd == -1 && !open_file(pfile, file)) {
    open_file_failed(pfile, file, 0, loc);
    return false;
  }
  file->dont_read = !read_file_guts(pfile, file, loc);
  close(file->fd);
  file->fd = -1;
  return !file->dont_read;
}

// bsearch's comparison: size, then digest, as stored; an entry that is not
// once-only matches only an import.
struct pchf_compare_data {
  off_t size;
  unsigned char sum[16];
  bool sum_computed;
  bool check_included;
  _cpp_file *f;
};

static int pchf_compare(const void *d_p, const void *e_p) {
  const pchf_entry *e = (const pchf_entry *)e_p;
  pchf_compare_data *d = (pchf_compare_data *)d_p;
  int result = std::memcmp(&d->size, &e->size, sizeof(off_t));
  if (result != 0)
    return result;
  if (!d->sum_computed) {
    md5_buffer((const char *)d->f->buffer, (std::size_t)d->f->st.st_size, d->sum);
    d->sum_computed = true;
  }
  result = std::memcmp(d->sum, e->sum, 16);
  if (result != 0)
    return result;
  return d->check_included || e->once_only ? 0 : 1;
}

static bool check_file_against_entries(_cpp_file *file, bool check_included) {
  pchf_compare_data d;
  std::memset(&d, 0, sizeof d);
  d.size = file->st.st_size;
  d.sum_computed = false;
  d.f = file;
  d.check_included = check_included;
  return std::bsearch(&d, pchf_entries, (std::size_t)pchf_count, sizeof(pchf_entry), pchf_compare) != nullptr;
}

// The reasons not to stack a file, in order; reading it is one of them.
static bool should_stack_file(cpp_reader *pfile, _cpp_file *file, bool import, location_t loc) {
  if (file->once_only)
    return false;
  if (import) {
    _cpp_mark_file_once_only(pfile, file);
    if (file->stack_count)
      return false;
  }
  if (file->cmacro && cpp_macro_p(file->cmacro))
    return false;
  if (file->pchname) {
    if (pfile->cb.read_pch)
      pfile->cb.read_pch(pfile, file->pchname, file->fd, file->path);
    else if (file->fd != -1)
      close(file->fd);
    file->fd = -1;
    std::free((void *)file->pchname);
    file->pchname = nullptr;
    return false;
  }
  if (!read_file(pfile, file, loc))
    return false;

  if ((import || pchf_have_once_only) && pchf_entries != nullptr && check_file_against_entries(file, import)) {
    if (!import)
      _cpp_mark_file_once_only(pfile, file);
    return false;
  }

  if (!pfile->seen_once_only)
    return true;
  for (_cpp_file *f = pfile->all_files; f; f = f->next_file) {
    if (f == file || f->path == nullptr)
      continue;
    if ((import || f->once_only) && f->err_no == 0 && f->st.st_mtime == file->st.st_mtime &&
        f->st.st_size == file->st.st_size) {
      // A copy in use by a stacked buffer is being edited: compare a fresh
      // read instead.
      bool in_use = f->buffer && !f->buffer_valid;
      _cpp_file *ref_file = f;
      if (in_use) {
        ref_file = make_cpp_file(f->dir, f->name);
        ref_file->path = xstrdup(f->path);
      }
      bool same_file_p = read_file(pfile, ref_file, loc) && ref_file->st.st_size == file->st.st_size &&
                         std::memcmp(ref_file->buffer, file->buffer, (std::size_t)file->st.st_size) == 0;
      if (in_use)
        destroy_cpp_file(ref_file);
      if (same_file_p)
        return false;
    }
  }
  return true;
}

bool _cpp_stack_file(cpp_reader *pfile, _cpp_file *file, bool import, location_t loc) {
  if (!should_stack_file(pfile, file, import, loc))
    return false;

  int sysp = 0;
  if (pfile->buffer != nullptr && file->dir != nullptr)
    sysp = pfile->buffer->sysp > file->dir->sysp ? pfile->buffer->sysp : file->dir->sysp;

  if ((int)CPP_OPTION(pfile, deps.style) > (sysp ? 1 : 0) && file->stack_count == 0 &&
      !(file->main_file && CPP_OPTION(pfile, deps.ignore_main_file))) {
    deps *d = cpp_get_deps(pfile);
    // The phony rules leave out the main file, and only the main file.
    if (d->ndeps == 0 && file == pfile->main_file)
      d->first_dep_is_main = true;
    deps_add_dep(d, file->path);
  }

  file->buffer_valid = false;
  file->stack_count++;

  cpp_buffer *buffer = cpp_push_buffer(pfile, file->buffer, (std::size_t)file->st.st_size,
                                       CPP_OPTION(pfile, preprocessed) && !CPP_OPTION(pfile, directives_only));
  buffer->file = file;
  buffer->sysp = (unsigned char)sysp;
  buffer->to_free = file->buffer_start;
  buffer->dir = file->dir;
  buffer->save_edits = file->lent_out && file->buffer_start == (const unsigned char *)file->lent.text;

  pfile->mi_valid = true;
  pfile->mi_cmacro = nullptr;

  _cpp_do_file_change(pfile, LC_ENTER, file->path, 1, (unsigned int)sysp);
  return true;
}

void _cpp_mark_file_once_only(cpp_reader *pfile, _cpp_file *file) {
  pfile->seen_once_only = true;
  file->once_only = true;
}

// The directory part of the file's path, up to and including the last
// "/"; cached in the record.
static const char *dir_name_of_file(_cpp_file *file) {
  if (file->dir_name == nullptr) {
    const char *path = file->path ? file->path : file->name;
    const char *slash = std::strrchr(path, '/');
    std::size_t len = slash ? (std::size_t)(slash - path) + 1 : 0;
    char *dir_name = XNEWVEC(char, len + 1);
    std::memcpy(dir_name, path, len);
    dir_name[len] = '\0';
    file->dir_name = dir_name;
  }
  return file->dir_name;
}

// Where the search for an include of this kind starts; null after the
// error when there is nowhere to look.
static cpp_dir *search_path_head(cpp_reader *pfile, const char *fname, int angle_brackets, include_type type) {
  if (fname[0] == '/')
    return &pfile->no_search_path;

  _cpp_file *file = pfile->buffer == nullptr || pfile->buffer->file == nullptr ? pfile->main_file : pfile->buffer->file;
  cpp_dir *dir;
  if (type == IT_INCLUDE_NEXT && file && file->dir && file->dir != &pfile->no_search_path)
    dir = file->dir->next;
  else if (angle_brackets)
    dir = pfile->bracket_include;
  else if (type == IT_CMDLINE)
    return make_cpp_dir(pfile, "./", 0);
  else if (pfile->quote_ignores_source_dir)
    dir = pfile->quote_include;
  else
    return make_cpp_dir(pfile, file ? dir_name_of_file(file) : "", pfile->buffer ? pfile->buffer->sysp : 0);

  if (dir == nullptr)
    cpp_error(pfile, CPP_DL_ERROR, "no include path in which to search for %s", fname);
  return dir;
}

bool _cpp_stack_include(cpp_reader *pfile, const char *fname, int angle_brackets, include_type type, location_t loc) {
  // A missing command-line include is reported at no location.
  if (type == IT_CMDLINE && pfile->cur_token != pfile->cur_run->base)
    pfile->cur_token[-1].src_loc = 0;

  cpp_dir *dir = search_path_head(pfile, fname, angle_brackets, type);
  if (dir == nullptr)
    return false;
  _cpp_file *file = _cpp_find_file(pfile, fname, dir, false, angle_brackets, type == IT_DEFAULT, loc);
  if (type == IT_DEFAULT && file == nullptr)
    return false;

  // The file change adds one to the highest location; after an include
  // directive that location already is the next line's, so it is taken
  // back for the stacking (and restored when nothing is stacked).
  bool decremented = false;
  if (file->pchname == nullptr && file->err_no == 0 && type != IT_CMDLINE && type != IT_DEFAULT) {
    line_maps *lt = pfile->line_table;
    const line_map_ordinary *map = LINEMAPS_LAST_ORDINARY_MAP(lt);
    if (map != nullptr && SOURCE_LINE(map, lt->highest_location) > SOURCE_LINE(map, loc)) {
      lt->highest_location--;
      decremented = true;
    }
  }
  bool stacked = _cpp_stack_file(pfile, file, type == IT_IMPORT, loc);
  if (decremented && !stacked)
    pfile->line_table->highest_location++;
  return stacked;
}

bool cpp_push_include(cpp_reader *pfile, const char *fname) {
  return _cpp_stack_include(pfile, fname, false, IT_CMDLINE, 0);
}

bool cpp_push_default_include(cpp_reader *pfile, const char *fname) {
  return _cpp_stack_include(pfile, fname, true, IT_DEFAULT, 0);
}

void _cpp_fake_include(cpp_reader *pfile, const char *fname) {
  _cpp_file *current = pfile->buffer ? pfile->buffer->file : nullptr;
  cpp_dir *dir = current && current->dir ? current->dir : &pfile->no_search_path;
  _cpp_find_file(pfile, fname, dir, true, 0, current && current->implicit_preinclude, 0);
}

void _cpp_pop_file_buffer(cpp_reader *pfile, _cpp_file *file, const unsigned char *to_free) {
  // The guard detection only counts when it ran over the whole file.
  if (pfile->mi_valid && file->cmacro == nullptr)
    file->cmacro = pfile->mi_cmacro;
  pfile->mi_valid = false;

  if (to_free != nullptr) {
    end_loan(file, to_free);
    if (to_free == file->buffer_start) {
      file->buffer_start = nullptr;
      file->buffer = nullptr;
      file->buffer_valid = false;
    }
    std::free((void *)to_free);
  }
}

int _cpp_compare_file_date(cpp_reader *pfile, const char *fname, int angle_brackets) {
  cpp_dir *dir = search_path_head(pfile, fname, angle_brackets, IT_INCLUDE);
  if (dir == nullptr)
    return -1;
  // A missing file is the caller's warning, not the fatal message of a
  // missing include.
  pfile->quiet_file_lookups++;
  _cpp_file *file = _cpp_find_file(pfile, fname, dir, false, angle_brackets, false, 0);
  pfile->quiet_file_lookups--;
  if (file->err_no)
    return -1;
  if (file->fd != -1) {
    close(file->fd);
    file->fd = -1;
  }
  _cpp_file *current = pfile->buffer ? pfile->buffer->file : nullptr;
  if (current == nullptr)
    return 0;
  return file->st.st_mtime > current->st.st_mtime;
}

bool cpp_included(cpp_reader *pfile, const char *fname) {
  cpp_file_hash_entry *entry =
      (cpp_file_hash_entry *)htab_find_with_hash(pfile->file_hash, fname, htab_hash_string(fname));
  while (entry && (entry->start_dir == nullptr || entry->u.file->err_no))
    entry = entry->next;
  return entry != nullptr;
}

bool cpp_included_before(cpp_reader *pfile, const char *fname, location_t location) {
  if (IS_ADHOC_LOC(location))
    location = get_location_from_adhoc_loc(pfile->line_table, location);
  cpp_file_hash_entry *entry =
      (cpp_file_hash_entry *)htab_find_with_hash(pfile->file_hash, fname, htab_hash_string(fname));
  while (entry && (entry->start_dir == nullptr || entry->u.file->err_no || entry->location > location))
    entry = entry->next;
  return entry != nullptr;
}

bool _cpp_has_header(cpp_reader *pfile, const char *fname, int angle_brackets, include_type type) {
  cpp_dir *start_dir = search_path_head(pfile, fname, angle_brackets, type);
  if (start_dir == nullptr)
    return false;
  _cpp_file *file = _cpp_find_file(pfile, fname, start_dir, false, angle_brackets, false, 0);
  return file->err_no != ENOENT;
}

void cpp_make_system_header(cpp_reader *pfile, int syshdr, int externc) {
  int flags = 0;
  if (syshdr)
    flags = 1 + (externc != 0);
  pfile->buffer->sysp = (unsigned char)flags;
  const line_map_ordinary *map = LINEMAPS_LAST_ORDINARY_MAP(pfile->line_table);
  _cpp_do_file_change(pfile, LC_RENAME, map->to_file, SOURCE_LINE(map, pfile->line_table->highest_line),
                      (unsigned int)flags);
}

void cpp_change_file(cpp_reader *pfile, lc_reason reason, const char *new_name) {
  _cpp_do_file_change(pfile, reason, new_name, 1, 0);
}

struct report_missing_guard_data {
  const char **paths;
  std::size_t count;
};

static int report_missing_guard(void **slot, void *d) {
  cpp_file_hash_entry *entry = (cpp_file_hash_entry *)*slot;
  report_missing_guard_data *data = (report_missing_guard_data *)d;
  // The newest entry of each name is the one that counts.
  if (entry == nullptr || entry->start_dir == nullptr)
    return 1;
  _cpp_file *file = entry->u.file;
  if (!file->once_only && file->cmacro == nullptr && file->stack_count == 1 && !file->main_file) {
    if (data->paths == nullptr) {
      data->paths = XCNEWVEC(const char *, data->count);
      data->count = 0;
    }
    data->paths[data->count++] = file->path;
  }
  return 1;
}

static int report_missing_guard_cmp(const void *p1, const void *p2) {
  return std::strcmp(*(const char *const *)p1, *(const char *const *)p2);
}

void _cpp_report_missing_guards(cpp_reader *pfile) {
  report_missing_guard_data data;
  data.paths = nullptr;
  data.count = htab_elements(pfile->file_hash);
  htab_traverse(pfile->file_hash, report_missing_guard, &data);
  if (data.paths == nullptr)
    return;
  std::qsort(data.paths, data.count, sizeof(const char *), report_missing_guard_cmp);
  std::fputs("Multiple include guards may be useful for:\n", stderr);
  for (std::size_t i = 0; i < data.count; i++) {
    std::fputs(data.paths[i], stderr);
    std::putc('\n', stderr);
  }
  std::free(data.paths);
}

static int pchf_save_compare(const void *e1, const void *e2) { return std::memcmp(e1, e2, sizeof(pchf_entry)); }

bool _cpp_save_file_entries(cpp_reader *pfile, FILE *fp) {
  std::size_t count = 0;
  for (_cpp_file *f = pfile->all_files; f; f = f->next_file)
    ++count;
  unsigned char *block = XCNEWVEC(unsigned char, PCHF_HEAD_SIZE + sizeof(pchf_entry) * count);
  pchf_entry *entries = (pchf_entry *)(block + PCHF_HEAD_SIZE);
  std::uint64_t used = 0;
  unsigned char have_once_only = 0;

  for (_cpp_file *f = pfile->all_files; f; f = f->next_file) {
    if (f->dont_read || f->err_no || f->stack_count == 0)
      continue;
    pchf_entry *e = &entries[used++];
    e->once_only = f->once_only;
    have_once_only |= (unsigned char)f->once_only;
    if (f->buffer_valid) {
      md5_buffer((const char *)f->buffer, (std::size_t)f->st.st_size, e->sum);
    } else {
      int oldfd = f->fd;
      if (!open_file(pfile, f)) {
        open_file_failed(pfile, f, 0, 0);
        std::free(block);
        return false;
      }
      FILE *ff = fdopen(f->fd, "rb");
      if (ff == nullptr) {
        close(f->fd);
        f->fd = oldfd;
        std::free(block);
        return false;
      }
      md5_stream(ff, e->sum);
      std::fclose(ff);
      f->fd = oldfd;
    }
    e->size = f->st.st_size;
  }

  std::memcpy(block, &used, sizeof used);
  block[8] = have_once_only;
  std::qsort(entries, (std::size_t)used, sizeof(pchf_entry), pchf_save_compare);
  std::size_t size = PCHF_HEAD_SIZE + sizeof(pchf_entry) * (std::size_t)used;
  bool ok = std::fwrite(block, size, 1, fp) == 1;
  std::free(block);
  return ok;
}

// Entries read at a time when the file's length is unknown, so that a count
// no file holds allocates no more than the entries that really came.
static const std::size_t PCHF_READ_CHUNK = 4096;

bool _cpp_read_file_entries(cpp_reader *, FILE *f) {
  unsigned char head[PCHF_HEAD_SIZE];
  if (std::fread(head, sizeof head, 1, f) != 1)
    return false;
  std::uint64_t count;
  std::memcpy(&count, head, sizeof count);

  // The count comes from the file: a regular file must hold every entry.
  struct stat st;
  long pos = std::ftell(f);
  if (pos >= 0 && fstat(fileno(f), &st) == 0 && S_ISREG(st.st_mode)) {
    std::uint64_t left = st.st_size > pos ? (std::uint64_t)(st.st_size - pos) : 0;
    if (count > left / sizeof(pchf_entry))
      return false;
  }
  if (count > SIZE_MAX / sizeof(pchf_entry))
    return false;

  pchf_entry *entries = nullptr;
  std::uint64_t got = 0;
  while (got < count) {
    std::size_t want = (std::size_t)(count - got);
    if (want > PCHF_READ_CHUNK)
      want = PCHF_READ_CHUNK;
    entries = XRESIZEVEC(pchf_entry, entries, (std::size_t)got + want);
    if (std::fread(entries + got, sizeof(pchf_entry), want, f) != want) {
      std::free(entries);
      return false;
    }
    got += want;
  }

  std::free(pchf_entries);
  pchf_entries = entries;
  pchf_count = count;
  pchf_have_once_only = head[8] != 0;
  return true;
}

// A copy of the path in the path store, which lives as long as the cache
// (and so as the line maps that name the cache's files).
const char *_cpp_keep_path(cpp_reader *pfile, const char *path, std::size_t len) {
  return (const char *)obstack_copy0(&pfile->nonexistent_file_ob, path, len);
}

const char *cpp_get_path(_cpp_file *file) { return file->path; }

cpp_dir *cpp_get_dir(_cpp_file *file) { return file->dir; }

const char *_cpp_get_file_name(_cpp_file *file) { return file->name; }

struct stat *_cpp_get_file_stat(_cpp_file *file) {
  return &file->st;
}

cpp_buffer *cpp_get_buffer(cpp_reader *pfile) { return pfile->buffer; }

_cpp_file *cpp_get_file(cpp_buffer *buffer) { return buffer->file; }

cpp_buffer *cpp_get_prev(cpp_buffer *buffer) { return buffer->prev; }
