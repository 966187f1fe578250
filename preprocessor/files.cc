// Include search, the file cache and precompiled-header file lists.
#include <sys/stat.h>

#include <cstdlib>
#include <cstring>

#include "diagnostics/diagnostic.h"
#include "preprocessor/internal.h"
#include "support/filename_cmp.h"
#include "support/hashtab.h"
#include "support/xmalloc.h"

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
  bool implicit_preinclude;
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

void _cpp_init_files(cpp_reader *pfile) {
  pfile->file_hash = htab_create_alloc(FILE_TABLE_SLOTS, file_hash_hash, file_hash_eq, nullptr, xcalloc, std::free);
  pfile->dir_hash = htab_create_alloc(FILE_TABLE_SLOTS, file_hash_hash, file_hash_eq, nullptr, xcalloc, std::free);
  allocate_file_hash_entries(pfile);
  pfile->nonexistent_file_hash =
      htab_create_alloc(FILE_TABLE_SLOTS, htab_hash_string, nonexistent_file_hash_eq, nullptr, xcalloc, std::free);
  obstack_specify_allocation(&pfile->nonexistent_file_ob, 0, 0, xmalloc, std::free);
}

static void destroy_cpp_file(_cpp_file *file) {
  std::free((void *)file->buffer_start);
  std::free((void *)file->name);
  std::free((void *)file->path);
  std::free((void *)file->pchname);
  std::free((void *)file->dir_name);
  std::free(file);
}

void _cpp_cleanup_files(cpp_reader *pfile) {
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
}

void cpp_clear_file_cache(cpp_reader *) { fancy_abort(__FILE__, __LINE__, __func__); }

void cpp_set_include_chains(cpp_reader *, cpp_dir *, cpp_dir *, int) { fancy_abort(__FILE__, __LINE__, __func__); }

_cpp_file *_cpp_find_file(cpp_reader *, const char *, cpp_dir *, bool, int, bool, location_t) {
  fancy_abort(__FILE__, __LINE__, __func__);
}

bool _cpp_find_failed(_cpp_file *) { fancy_abort(__FILE__, __LINE__, __func__); }

bool _cpp_stack_file(cpp_reader *, _cpp_file *, bool, location_t) { fancy_abort(__FILE__, __LINE__, __func__); }

bool _cpp_stack_include(cpp_reader *, const char *, int, include_type, location_t) {
  fancy_abort(__FILE__, __LINE__, __func__);
}

bool cpp_push_include(cpp_reader *, const char *) { fancy_abort(__FILE__, __LINE__, __func__); }

bool cpp_push_default_include(cpp_reader *, const char *) { fancy_abort(__FILE__, __LINE__, __func__); }

void _cpp_fake_include(cpp_reader *, const char *) { fancy_abort(__FILE__, __LINE__, __func__); }

void _cpp_mark_file_once_only(cpp_reader *, _cpp_file *) { fancy_abort(__FILE__, __LINE__, __func__); }

void _cpp_pop_file_buffer(cpp_reader *, _cpp_file *, const unsigned char *) {
  fancy_abort(__FILE__, __LINE__, __func__);
}

int _cpp_compare_file_date(cpp_reader *, const char *, int) { fancy_abort(__FILE__, __LINE__, __func__); }

bool cpp_included(cpp_reader *, const char *) { fancy_abort(__FILE__, __LINE__, __func__); }

bool cpp_included_before(cpp_reader *, const char *, location_t) { fancy_abort(__FILE__, __LINE__, __func__); }

bool _cpp_has_header(cpp_reader *, const char *, int, include_type) { fancy_abort(__FILE__, __LINE__, __func__); }

void cpp_make_system_header(cpp_reader *, int, int) { fancy_abort(__FILE__, __LINE__, __func__); }

void cpp_change_file(cpp_reader *, lc_reason, const char *) { fancy_abort(__FILE__, __LINE__, __func__); }

void _cpp_report_missing_guards(cpp_reader *) { fancy_abort(__FILE__, __LINE__, __func__); }

bool _cpp_save_file_entries(cpp_reader *, FILE *) { fancy_abort(__FILE__, __LINE__, __func__); }

bool _cpp_read_file_entries(cpp_reader *, FILE *) { fancy_abort(__FILE__, __LINE__, __func__); }

const char *cpp_get_path(_cpp_file *) { fancy_abort(__FILE__, __LINE__, __func__); }

cpp_dir *cpp_get_dir(_cpp_file *) { fancy_abort(__FILE__, __LINE__, __func__); }

const char *_cpp_get_file_name(_cpp_file *) { fancy_abort(__FILE__, __LINE__, __func__); }

struct stat *_cpp_get_file_stat(_cpp_file *) {
  fancy_abort(__FILE__, __LINE__, __func__);
}

cpp_buffer *cpp_get_buffer(cpp_reader *) { fancy_abort(__FILE__, __LINE__, __func__); }

_cpp_file *cpp_get_file(cpp_buffer *) { fancy_abort(__FILE__, __LINE__, __func__); }

cpp_buffer *cpp_get_prev(cpp_buffer *) { fancy_abort(__FILE__, __LINE__, __func__); }
