// Search prefixes and path relocation.

#include "driver/prefix.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include <sys/stat.h>
#include <unistd.h>

#include "diagnostics/diagnostic.h"
#include "support/concat.h"
#include "support/obstack.h"
#include "support/xmalloc.h"
#include "support/xstrdup.h"

path_prefix exec_prefixes = {nullptr, 0, "exec"};
path_prefix startfile_prefixes = {nullptr, 0, "startfile"};
path_prefix include_prefixes = {nullptr, 0, "include"};

// Starts as a literal and may later point to heap memory from set_std_prefix, so it must not be
// freed. update_path reads it when a prefix is added; entries already stored do not change with
// it.
const char *std_prefix = "/usr";

// Either may be null, which for_each_path takes as no suffix. They are joined to the prefix before
// them and the multilib directory after them without a separator, so a value has to carry its own
// final '/'.
const char *machine_suffix;
const char *just_machine_suffix;

// ---------------------------------------------------------------------------
// The lists.

void add_prefix(path_prefix *pprefix, const char *prefix, const char *component, int priority,
                int require_machine_suffix, int os_multilib) {
  char *stored = update_path(prefix, component);
  int len = (int)std::strlen(stored);
  if (len > pprefix->max_len)
    pprefix->max_len = len;

  prefix_list **prev = &pprefix->plist;
  // Stopping only at a greater priority puts a new entry behind those of equal priority: with 1,
  // 2, 2, 5 in the list, another 2 lands just before the 5, so equal entries are searched in the
  // order added.
  while (*prev != nullptr && (*prev)->priority <= priority)
    prev = &(*prev)->next;

  prefix_list *pl = XNEW(prefix_list);
  pl->prefix = stored;
  pl->require_machine_suffix = require_machine_suffix;
  pl->priority = priority;
  pl->os_multilib = os_multilib;
  pl->next = *prev;
  *prev = pl;
}

void add_sysrooted_prefix(const char *prefix, const char *component) {
  if (prefix[0] != '/')
    fatal_error(UNKNOWN_LOCATION, "system path %qs is not absolute", prefix);

  if (target_system_root == nullptr) {
    add_prefix(&startfile_prefixes, prefix, component, PREFIX_PRIORITY_LAST, 0, 1);
    return;
  }
  char *root = xstrdup(target_system_root);
  std::size_t len = std::strlen(root);
  if (len > 0 && root[len - 1] == '/')
    root[len - 1] = '\0';
  char *full = target_sysroot_suffix ? concat(root, target_sysroot_suffix, prefix, nullptr)
                                     : concat(root, prefix, nullptr);
  add_prefix(&startfile_prefixes, full, "XOL", PREFIX_PRIORITY_LAST, 0, 1);
  std::free(full);
  std::free(root);
}

void path_prefix_reset(path_prefix *pprefix) {
  prefix_list *pl = pprefix->plist;
  while (pl != nullptr) {
    prefix_list *next = pl->next;
    std::free(const_cast<char *>(pl->prefix));
    std::free(pl);
    pl = next;
  }
  pprefix->plist = nullptr;
  pprefix->max_len = 0;
}

// ---------------------------------------------------------------------------
// The walk.

static std::size_t length_or_0(const char *s) { return s ? std::strlen(s) : 0; }

// Builds each candidate directory in one buffer and hands it to callback until a call returns
// non-null; that result ends the walk. The callback may write behind the directory text, up to
// extra_space characters and the null. If it returns the buffer itself, the caller takes it over
// and must free it; otherwise the buffer is freed here.
void *for_each_path(const path_prefix *paths, bool do_multi, std::size_t extra_space,
                    void *(*callback)(char *, void *), void *callback_info) {
  const char *plain_suffix = machine_suffix ? machine_suffix : "";
  const char *plain_just_suffix = just_machine_suffix ? just_machine_suffix : "";
  char *multi_dir = nullptr;
  char *multi_os_dir = nullptr;
  char *multiarch_suffix = nullptr;
  char *multi_suffix = nullptr;       // owned only while multi_dir exists
  char *just_multi_suffix = nullptr;  // likewise
  bool skip_multi_dir = false;
  bool skip_multi_os_dir = false;

  // With prefix "/p/", machine suffix "m/1/", multilib_dir "64" and no OS or multiarch directory,
  // an entry whose require_machine_suffix and os_multilib are 0 tries "/p/m/1/64/" and "/p/64/",
  // then in the second pass "/p/m/1/" and "/p/".
  if (do_multi && multilib_dir != nullptr && std::strcmp(multilib_dir, ".") != 0) {
    multi_dir = concat(multilib_dir, "/", nullptr);
    multi_suffix = concat(plain_suffix, multi_dir, nullptr);
    just_multi_suffix = concat(plain_just_suffix, multi_dir, nullptr);
  }
  if (do_multi && multilib_os_dir != nullptr && std::strcmp(multilib_os_dir, ".") != 0)
    multi_os_dir = concat(multilib_os_dir, "/", nullptr);
  if (multiarch_dir != nullptr)
    multiarch_suffix = concat(multiarch_dir, "/", nullptr);

  // One buffer for every candidate.  The bound takes the longest prefix
  // actually stored, whatever max_len says.
  std::size_t longest = paths->max_len > 0 ? (std::size_t)paths->max_len : 0;
  for (const prefix_list *pl = paths->plist; pl != nullptr; pl = pl->next) {
    std::size_t l = std::strlen(pl->prefix);
    if (l > longest)
      longest = l;
  }
  // The first-pass suffixes contain the plain ones, so the space measured now also holds the
  // second pass. multi_dir alone needs no term, being the end of multi_suffix.
  std::size_t tail = length_or_0(multi_suffix ? multi_suffix : plain_suffix);
  tail = std::max(tail, length_or_0(multi_suffix ? just_multi_suffix : plain_just_suffix));
  tail = std::max(tail, length_or_0(multi_os_dir));
  tail = std::max(tail, length_or_0(multiarch_suffix));
  char *path = XNEWVEC(char, longest + extra_space + 1 + tail);

  void *ret = nullptr;
  for (;;) {
    const char *suffix = multi_suffix ? multi_suffix : plain_suffix;
    const char *just_suffix = multi_suffix ? just_multi_suffix : plain_just_suffix;

    for (const prefix_list *pl = paths->plist; pl != nullptr; pl = pl->next) {
      std::size_t len = std::strlen(pl->prefix);
      std::memcpy(path, pl->prefix, len);

      if (!skip_multi_dir) {
        std::strcpy(path + len, suffix);
        if ((ret = callback(path, callback_info)) != nullptr)
          goto done;
      }
      // Here 2 adds the directory with just_suffix, while 0 adds the multiarch directory and the
      // one without a machine suffix; any other value leaves only the full suffix.
      if (!skip_multi_dir && pl->require_machine_suffix == 2) {
        std::strcpy(path + len, just_suffix);
        if ((ret = callback(path, callback_info)) != nullptr)
          goto done;
      }
      if (!skip_multi_dir && pl->require_machine_suffix == 0 && multiarch_suffix != nullptr) {
        std::strcpy(path + len, multiarch_suffix);
        if ((ret = callback(path, callback_info)) != nullptr)
          goto done;
      }
      if (pl->require_machine_suffix == 0) {
        const char *dir;
        bool skip;
        if (pl->os_multilib) {
          dir = multi_os_dir;
          skip = skip_multi_os_dir;
        } else {
          dir = multi_dir;
          skip = skip_multi_dir;
        }
        if (!skip) {
          if (dir != nullptr)
            std::strcpy(path + len, dir);
          else
            path[len] = '\0';
          if ((ret = callback(path, callback_info)) != nullptr)
            goto done;
        }
      }
    }

    if (multi_dir == nullptr && multi_os_dir == nullptr)
      break;

    // A second pass without the multilib directories.
    if (multi_dir != nullptr) {
      std::free(multi_dir);
      std::free(multi_suffix);
      std::free(just_multi_suffix);
      multi_dir = multi_suffix = just_multi_suffix = nullptr;
    } else {
      // Without a multilib directory of this kind the plain form was already tried in the first
      // pass, so the second must not repeat it.
      skip_multi_dir = true;
    }
    if (multi_os_dir != nullptr) {
      std::free(multi_os_dir);
      multi_os_dir = nullptr;
    } else {
      skip_multi_os_dir = true;
    }
  }

done:
  std::free(multi_dir);
  std::free(multi_suffix);
  std::free(just_multi_suffix);
  std::free(multi_os_dir);
  std::free(multiarch_suffix);
  if (ret != path)
    std::free(path);
  return ret;
}

// ---------------------------------------------------------------------------
// File search.

int access_check(const char *name, int mode) {
  // Execute permission on a directory means search permission, so a directory could pass access
  // for X_OK; it is turned down first.
  if (mode == X_OK) {
    struct stat st;
    if (stat(name, &st) < 0 || S_ISDIR(st.st_mode))
      return -1;
  }
  return access(name, mode);
}

// path must have room behind it for name, suffix and the null, which find_a_file reserves through
// extra_space. The suffixed name is tried before the bare one. Returning path itself stops the
// walk and passes the buffer on.
void *file_at_path(char *path, void *data) {
  file_at_path_info *info = (file_at_path_info *)data;
  std::size_t len = std::strlen(path);
  std::memcpy(path + len, info->name, info->name_len);
  len += info->name_len;

  if (info->suffix_len != 0) {
    std::memcpy(path + len, info->suffix, info->suffix_len + 1);
    if (access_check(path, info->mode) == 0)
      return path;
  }
  path[len] = '\0';
  if (access_check(path, info->mode) == 0)
    return path;
  return nullptr;
}

// A successful result is heap memory, either a copy or the walk's own buffer, so the caller frees
// it; null means not found.
char *find_a_file(const path_prefix *pprefix, const char *name, int mode, bool do_multi) {
  // The machine's own assembler and linker come before any list.
  if (std::strcmp(name, "as") == 0) {
    if (access("/usr/bin/kiv-as", mode) == 0)
      return xstrdup("/usr/bin/kiv-as");
  } else if (std::strcmp(name, "ld") == 0) {
    if (access("/usr/bin/kiv-ld", mode) == 0)
      return xstrdup("/usr/bin/kiv-ld");
  }

  if (name[0] == '/')
    return access(name, mode) == 0 ? xstrdup(name) : nullptr;

  file_at_path_info info;
  info.name = name;
  info.suffix = "";
  info.name_len = (int)std::strlen(name);
  info.suffix_len = 0;
  info.mode = mode;
  return (char *)for_each_path(pprefix, do_multi, info.name_len + info.suffix_len, file_at_path,
                               &info);
}

// ---------------------------------------------------------------------------
// Search lists.

bool is_directory(const char *path, bool linker) {
  std::size_t len = std::strlen(path);
  char *buf = XNEWVEC(char, len + 3);
  std::memcpy(buf, path, len);
  if (len == 0 || buf[len - 1] != '/')
    buf[len++] = '/';
  buf[len] = '\0';

  bool result = false;
  if (!(linker && (std::strcmp(buf, "/lib/") == 0 || std::strcmp(buf, "/usr/lib/") == 0))) {
    buf[len] = '.';
    buf[len + 1] = '\0';
    struct stat st;
    result = stat(buf, &st) >= 0 && S_ISDIR(st.st_mode);
  }
  std::free(buf);
  return result;
}

// Returns null in every case so that for_each_path goes on to the last candidate; the list grows
// in the obstack as a side effect. The ':' is written before each accepted path but the first, so
// a skipped directory leaves no empty entry.
void *add_to_obstack(char *path, void *data) {
  add_to_obstack_info *info = (add_to_obstack_info *)data;
  if (info->check_dir && !is_directory(path, false))
    return nullptr;
  if (!info->first_time)
    obstack_1grow(info->ob, ':');
  obstack_grow(info->ob, path, std::strlen(path));
  info->first_time = false;
  return nullptr;
}

// Gives text such as "NAME=/a/:/b/", grown in pieces as one object, so nothing else may use
// collect_obstack until obstack_finish. The result belongs to the obstack and must not go to free.
char *build_search_list(const path_prefix *paths, const char *prefix_name, bool check_dir,
                        bool do_multi) {
  if (collect_obstack.chunk == nullptr)
    obstack_init(&collect_obstack);
  add_to_obstack_info info;
  info.ob = &collect_obstack;
  info.check_dir = check_dir;
  info.first_time = true;

  obstack_grow(&collect_obstack, prefix_name, std::strlen(prefix_name));
  obstack_1grow(&collect_obstack, '=');
  for_each_path(paths, do_multi, 0, add_to_obstack, &info);
  obstack_1grow(&collect_obstack, '\0');
  return (char *)obstack_finish(&collect_obstack);
}

// ---------------------------------------------------------------------------
// Relocation.

void set_std_prefix(const char *prefix, int len) {
  char *p = XNEWVEC(char, len + 1);
  std::memcpy(p, prefix, len);
  p[len] = '\0';
  std_prefix = p;
}

// A value that itself begins with '@' or '$' is expanded again; a value
// that names itself would never end, so the expansions are bounded.
static const int MAX_TRANSLATIONS = 64;

// Takes ownership of name, which must be heap memory, and returns it or a replacement for the
// caller to free. "@XOL/lib" becomes the value of XOL_ROOT, or std_prefix when that is unset,
// followed by "/lib"; "$DIR/lib" uses DIR itself, or "/usr" when unset.
char *translate_name(char *name) {
  for (int round = 0; (name[0] == '@' || name[0] == '$') && round < MAX_TRANSLATIONS; round++) {
    char code = name[0];
    const char *key = name + 1;
    std::size_t keylen = 0;
    while (key[keylen] != '\0' && key[keylen] != '/')
      keylen++;

    const char *value;
    if (code == '@') {
      char *var = XNEWVEC(char, keylen + sizeof "_ROOT");
      std::memcpy(var, key, keylen);
      std::memcpy(var + keylen, "_ROOT", sizeof "_ROOT");
      value = getenv(var);
      std::free(var);
      if (value == nullptr)
        value = std_prefix;
    } else {
      char *var = XNEWVEC(char, keylen + 1);
      std::memcpy(var, key, keylen);
      var[keylen] = '\0';
      value = getenv(var);
      std::free(var);
    }
    if (value == nullptr)
      value = "/usr";

    // key points into name, so the new string is built before name is freed.
    char *next = concat(value, key + keylen, nullptr);
    std::free(name);
    name = next;
  }
  return name;
}

char *update_path(const char *path, const char *key) {
  char *result;
  std::size_t len = std::strlen(std_prefix);

  // The match must end at a component boundary: with std_prefix "/usr", "/usr/lib" is translated
  // and "/usrlocal" is only copied.
  if (key != nullptr && std::strncmp(path, std_prefix, len) == 0 &&
      (path[len] == '/' || path[len] == '\0')) {
    char *name = key[0] == '$' ? concat(key, path + len, nullptr)
                               : concat("@", key, path + len, nullptr);
    result = translate_name(name);
    // A directory stays a directory: a translated value without its final
    // '/' must not be glued to what the walk appends.
    std::size_t plen = std::strlen(path);
    std::size_t rlen = std::strlen(result);
    if (plen > 0 && path[plen - 1] == '/' && (rlen == 0 || result[rlen - 1] != '/')) {
      result = XRESIZEVEC(char, result, rlen + 2);
      result[rlen] = '/';
      result[rlen + 1] = '\0';
    }
  } else {
    result = xstrdup(path);
  }

  // Fold "DIR/../" where DIR cannot be reached: what lies below a missing
  // directory cannot be reached through it either.  The first reachable
  // one ends the folding.
  char *p = std::strchr(result, '.');
  while (p != nullptr) {
    if (p[1] == '.' && p[2] == '/' && p != result && p[-1] == '/') {
      *p = '\0';
      if (access(result, X_OK) == 0) {
        *p = '.';
        break;
      }
      // Back over the separators and one component; a "." component is
      // stepped over as well.
      char *q = p;
      for (;;) {
        while (q > result && q[-1] == '/')
          q--;
        char *end = q;
        while (q > result && q[-1] != '/')
          q--;
        // In "/a/./../b" the step back first meets ".", which does not cancel the "..", so it goes
        // on to "a" and the result is "/b".
        if (end - q == 1 && q[0] == '.' && q > result)
          continue;
        break;
      }
      // Nothing is left to drop, as in "/../x" or "./../x", or the component begins with a dot:
      // the '.' is put back and the rest of the path stays as it is.
      if (q[0] == '.' || q[0] == '/') {
        *p = '.';
        break;
      }
      char *src = p + 3;
      while (*src == '/')
        src++;
      // Source and target can overlap. The search resumes at q so that a further ".." is seen:
      // "/a/b/../../c" becomes "/a/../c" and then "/c" if neither directory can be reached.
      std::memmove(q, src, std::strlen(src) + 1);
      p = std::strchr(q, '.');
      continue;
    }
    p = std::strchr(p + 1, '.');
  }
  return result;
}
