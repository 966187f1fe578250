/*
 * Works out where a default directory lies once the installation has been moved, by comparing
 * paths component by component. The program is located first, through PATH if its name has no '/',
 * and its links are resolved on request. Its path, bin_prefix and prefix are then split into
 * lists. The result joins the program's real directory, one "../" for each bin_prefix component
 * not shared with prefix, and the rest of prefix.
 */
#include "support/make-relative-prefix.h"

#include <cstdlib>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

#include "support/filename_cmp.h"
#include "support/lrealpath.h"

namespace {

// Candidate buffers of the PATH search shorter than this live on the stack.
const std::size_t path_buffer_on_stack = 4032;

// Copies len bytes and terminates them, so s may point into the middle of a longer path.
char *save_string(const char *s, std::size_t len) {
  char *result = (char *)std::malloc(len + 1);
  if (result != nullptr) {
    std::memcpy(result, s, len);
    result[len] = '\0';
  }
  return result;
}

// Finds a program without a directory in PATH; returns a malloc copy of
// the first executable regular file found, or of name itself.
char *search_path(const char *name) {
  const char *path = std::getenv("PATH");
  if (path == nullptr)
    return strdup(name);
  // The longest candidate is all of PATH as a single entry, a '/' and name. An empty entry becomes
  // "./", which takes two bytes even when PATH itself is empty, hence the minimum of 2.
  std::size_t prefixlen = std::strlen(path) + 1;
  if (prefixlen < 2)
    prefixlen = 2;
  std::size_t len = prefixlen + std::strlen(name) + 1;
  char stackbuf[path_buffer_on_stack];
  char *nstore = len < path_buffer_on_stack ? stackbuf : (char *)std::malloc(len);
  if (nstore == nullptr)
    return nullptr;
  char *found = nullptr;
  const char *startp = path, *endp = path;
  for (;;) {
    // An entry ends at ':' or at the end of PATH; an empty one, as in "/bin::/usr/bin", stands for
    // the current directory.
    if (*endp == ':' || *endp == '\0') {
      if (endp == startp) {
        nstore[0] = '.';
        nstore[1] = '/';
        nstore[2] = '\0';
      } else {
        std::memcpy(nstore, startp, endp - startp);
        if (endp[-1] != '/') {
          nstore[endp - startp] = '/';
          nstore[endp - startp + 1] = '\0';
        } else {
          nstore[endp - startp] = '\0';
        }
      }
      std::strcat(nstore, name);
      struct stat st;
      // X_OK also succeeds on searchable directories, so the regular-file test is what passes over
      // a directory bearing the program's name.
      if (access(nstore, X_OK) == 0 && stat(nstore, &st) == 0 && S_ISREG(st.st_mode)) {
        found = strdup(nstore);
        break;
      }
      if (*endp == '\0')
        break;
      startp = endp + 1;
    }
    endp++;
  }
  if (nstore != stackbuf)
    std::free(nstore);
  return found != nullptr ? found : strdup(name);
}

char *make_relative_prefix_1(const char *progname, const char *bin_prefix, const char *prefix,
                             bool resolve_links) {
  if (progname == nullptr || bin_prefix == nullptr || prefix == nullptr)
    return nullptr;

  char *full_progname = std::strchr(progname, '/') == nullptr ? search_path(progname) : strdup(progname);
  if (full_progname == nullptr)
    return nullptr;
  if (resolve_links) {
    char *canonical = lrealpath(full_progname);
    std::free(full_progname);
    full_progname = canonical;
    if (full_progname == nullptr)
      return nullptr;
  }

  char *ret = nullptr;
  // All three start as null so that an early jump to done can hand them to free_split_directories,
  // which accepts null.
  char **prog_dirs = nullptr, **bin_dirs = nullptr, **prefix_dirs = nullptr;
  int prog_num = 0, bin_num = 0, prefix_num = 0;
  prog_dirs = split_directories(full_progname, &prog_num);
  bin_dirs = split_directories(bin_prefix, &bin_num);
  std::free(full_progname);
  if (prog_dirs == nullptr || bin_dirs == nullptr)
    goto done;

  // Drop the program's own name.
  prog_num--;

  // A program without any directory (not found in PATH) would give a prefix
  // relative to whatever the current directory is: refuse it.
  if (prog_num <= 0)
    goto done;
  if (prog_num == bin_num) {
    int i;
    for (i = 0; i < bin_num; i++)
      if (filename_cmp(prog_dirs[i], bin_dirs[i]) != 0)
        break;
    if (i == bin_num)
      goto done;  // the default place: nothing to relocate
  }

  {
    prefix_dirs = split_directories(prefix, &prefix_num);
    if (prefix_dirs == nullptr)
      goto done;
    // Counts the shared leading components: "/usr/bin/" and "/usr/lib64/xol/" share "/" and
    // "usr/", so common is 2.
    int n = prefix_num < bin_num ? prefix_num : bin_num;
    int common;
    for (common = 0; common < n; common++)
      if (filename_cmp(bin_dirs[common], prefix_dirs[common]) != 0)
        break;
    // With nothing shared, such as an absolute bin_prefix and a relative prefix, no number of
    // "../" leads from one to the other.
    if (common == 0)
      goto done;

    // For a program in /opt/tc/bin/ and the defaults above: 12 bytes of program directory, 3 for
    // one "../" (bin_num 3 less common 2) and 10 for "lib64/xol/", so 25 plus the terminator.
    std::size_t needed_len = 0;
    for (int i = 0; i < prog_num; i++)
      needed_len += std::strlen(prog_dirs[i]);
    needed_len += 3 * (std::size_t)(bin_num - common);
    for (int i = common; i < prefix_num; i++)
      needed_len += std::strlen(prefix_dirs[i]);
    ret = (char *)std::malloc(needed_len + 1);
    if (ret == nullptr)
      goto done;
    char *p = ret;
    for (int i = 0; i < prog_num; i++) {
      std::size_t l = std::strlen(prog_dirs[i]);
      std::memcpy(p, prog_dirs[i], l);
      p += l;
    }
    for (int i = common; i < bin_num; i++) {
      std::memcpy(p, "../", 3);
      p += 3;
    }
    for (int i = common; i < prefix_num; i++) {
      std::size_t l = std::strlen(prefix_dirs[i]);
      std::memcpy(p, prefix_dirs[i], l);
      p += l;
    }
    *p = '\0';
  }

done:
  free_split_directories(prog_dirs);
  free_split_directories(bin_dirs);
  free_split_directories(prefix_dirs);
  return ret;
}

}  // namespace

char **split_directories(const char *name, int *ptr_num_dirs) {
  // Count the components first.
  int num_dirs = 0;
  // A run of '/' closes one component and a tail without '/' adds one more. The count must agree
  // with what the second pass stores, because the array has a single spare entry, for the final
  // null.
  const char *q = name;
  while (*q != '\0') {
    if (*q == '/') {
      while (*q == '/')
        q++;
      num_dirs++;
    } else {
      q++;
    }
  }
  if (q > name && q[-1] != '/')
    num_dirs++;

  char **dirs = (char **)std::malloc(sizeof(char *) * (num_dirs + 1));
  if (dirs == nullptr)
    return nullptr;
  int n = 0;
  const char *start = name;
  q = name;
  while (*q != '\0') {
    if (*q == '/') {
      while (*q == '/')
        q++;
      dirs[n] = save_string(start, q - start);
      if (dirs[n] == nullptr) {
        dirs[n] = nullptr;
        free_split_directories(dirs);
        return nullptr;
      }
      n++;
      start = q;
    } else {
      q++;
    }
  }
  if (q > start) {
    dirs[n] = save_string(start, q - start);
    // A failed copy leaves null in dirs[n], which already terminates the partial list for
    // free_split_directories.
    if (dirs[n] == nullptr) {
      free_split_directories(dirs);
      return nullptr;
    }
    n++;
  }
  dirs[n] = nullptr;
  if (ptr_num_dirs != nullptr)
    *ptr_num_dirs = n;
  return dirs;
}

void free_split_directories(char **dirs) {
  if (dirs == nullptr)
    return;
  for (int i = 0; dirs[i] != nullptr; i++)
    std::free(dirs[i]);
  std::free(dirs);
}

char *make_relative_prefix(const char *progname, const char *bin_prefix, const char *prefix) {
  return make_relative_prefix_1(progname, bin_prefix, prefix, true);
}

char *make_relative_prefix_ignore_links(const char *progname, const char *bin_prefix,
                                        const char *prefix) {
  return make_relative_prefix_1(progname, bin_prefix, prefix, false);
}
