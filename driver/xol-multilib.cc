// Multilib selection: the run-time multilib strings, used_arg and
// set_multilib_dir.

#include "driver/xol-internal.h"

#include <cstdlib>
#include <cstring>

#include "diagnostics/diagnostic.h"
#include "support/memory-block.h"
#include "support/xstrdup.h"
#include "support/xstrndup.h"

// Chooses the library subdirectories that fit the command line by testing a table of path entries
// against the options in effect. build_multilib_strings joins the built-in rows into flat strings;
// set_multilib_dir then splits the defaults, tries the exclusions and walks the select and reuse
// entries. For every word it tests, it asks used_arg whether the option is in effect. used_arg
// builds its list at the first call and keeps it, so the switches and the defaults must be in
// place before that. The joined strings and the defaults live on multilib_obstack, and
// finalize_multilib resets the state.
const char *multilib_dir;
const char *multilib_os_dir;
const char *multiarch_dir;

// ---------------------------------------------------------------------------
// Multilib selection.

struct obstack multilib_obstack;
// The default options, split out of multilib_defaults by set_multilib_dir. Array and names live on
// multilib_obstack, so neither is freed by itself.
mdswitchstr *mdswitches;
int n_mdswitches;
used_arg_t used_arg;

// The multilib description of this configuration, one entry per row.
static const char *const multilib_raw[] = {". !m64 !m32;", ".:../lib64 m64 !m32;", ".:../lib !m64 m32;", nullptr};
// Each row maps an option to the name it is recorded under; an option without a row never reaches
// used_arg's list from the command line.
static const char *const multilib_matches_raw[] = {"m64 m64;", "m32 m32;", nullptr};
static const char *const multilib_exclusions_raw[] = {nullptr};
static const char *const multilib_reuse_raw[] = {nullptr};
static const char *const multilib_defaults_raw[] = {"m64", nullptr};

// May be called repeatedly: the null chunk of the zero-initialized obstack marks it as not yet
// begun.
static void begin_multilib_obstack() {
  if (multilib_obstack.chunk == nullptr)
    obstack_specify_allocation(&multilib_obstack, 0, 0, mempool_obstack_chunk_alloc, mempool_obstack_chunk_free);
}

// The rows of RAW concatenated, with SEP between two rows.
static const char *join_rows(const char *const *raw, const char *sep) {
  for (const char *const *q = raw; *q != nullptr; q++) {
    if (q != raw)
      obstack_grow(&multilib_obstack, sep, std::strlen(sep));
    obstack_grow(&multilib_obstack, *q, std::strlen(*q));
  }
  // The terminator is added even when RAW has no rows, so an empty table gives "" and not a null
  // pointer.
  obstack_1grow(&multilib_obstack, '\0');
  return (const char *)obstack_finish(&multilib_obstack);
}

void build_multilib_strings() {
  begin_multilib_obstack();
  multilib_select = join_rows(multilib_raw, "");
  multilib_matches = join_rows(multilib_matches_raw, "");
  multilib_exclusions = join_rows(multilib_exclusions_raw, "");
  multilib_reuse = join_rows(multilib_reuse_raw, "");
  // The rows of the other tables end in ';' and can be joined directly. Defaults have no
  // terminator, so two of them would run together without the blank.
  multilib_defaults = join_rows(multilib_defaults_raw, " ");
}

static const char *or_empty(const char *s) { return s != nullptr ? s : ""; }

// Returns 1 if the option P of LEN characters is in effect, given or by default. The first call
// builds mswitches from the live switches and mdswitches; later calls just search it, so changes
// to the switches go unnoticed until finalize().
int used_arg_t::operator()(const char *p, int len) {
  if (mswitches == nullptr) {
    begin_multilib_obstack();
    const char *matches_text = or_empty(multilib_matches);

    // The matches entries, each OPTION, a blank and REPLACEMENT, ended by
    // ';' (or by the end of the text).
    int n_matches = 0;
    for (const char *q = matches_text; *q != '\0'; q++)
      if (*q == ';')
        n_matches++;
    // One more than the semicolons, for a last entry without one. "m64 m64;m32 m32;" reserves
    // three slots and fills two; n_matches is set to the filled count afterwards.
    n_matches++;
    // On the obstack, so that a fatal error in the text leaves nothing on
    // the heap.
    mswitchstr *matches = (mswitchstr *)obstack_alloc(&multilib_obstack, n_matches * sizeof(mswitchstr));
    int i = 0;
    for (const char *q = matches_text; *q != '\0';) {
      const char *start = q;
      while (*q != ' ' && *q != ';' && *q != '\0')
        q++;
      // An option must be followed by a blank and its replacement, so an entry such as "m64;" is
      // fatal.
      if (*q != ' ')
        fatal_error(UNKNOWN_LOCATION, "multilib spec %qs is invalid", matches_text);
      matches[i].str = start;
      matches[i].len = (int)(q - start);
      matches[i].replace = ++q;
      while (*q != ';' && *q != '\0') {
        if (*q == ' ')
          fatal_error(UNKNOWN_LOCATION, "multilib spec %qs is invalid", matches_text);
        q++;
      }
      matches[i].rep_len = (int)(q - matches[i].replace);
      i++;
      if (*q == ';')
        q++;
    }
    n_matches = i;

    // Each switch and each default adds at most one element, so this is enough. At least one is
    // allocated because a null mswitches means "not built yet", and the calls made below rely on
    // it being set.
    int room = n_mdswitches + n_switches;
    mswitches = XNEWVEC(mswitchstr, room > 0 ? room : 1);
    n_mswitches = 0;
    for (int s = 0; s < n_switches; s++) {
      if (switches[s].live_cond & LIVE_COND_IGNORE)
        continue;
      const char *text = switches[s].part1;
      int tlen = (int)std::strlen(text);
      // The first entry that matches the whole switch text wins.
      for (int m = 0; m < n_matches; m++)
        if (tlen == matches[m].len && std::strncmp(text, matches[m].str, tlen) == 0) {
          mswitches[n_mswitches].str = matches[m].replace;
          mswitches[n_mswitches].len = matches[m].rep_len;
          mswitches[n_mswitches].replace = nullptr;
          mswitches[n_mswitches].rep_len = 0;
          n_mswitches++;
          break;
        }
    }
    // The replacements recorded above point into the matches text and not into this array, so they
    // stay valid.
    obstack_free(&multilib_obstack, matches);

    // A default counts unless another option of its group is in effect.
    // The group is found in multilib_options: groups separated by blanks,
    // alternatives by '/'.  The calls below see the list built so far.
    const char *options = or_empty(multilib_options);
    // With "m64/m32" as a group and m64 as the default, -m32 keeps m64 out of the list, while no
    // option at all puts it in. An explicit -m64 is found too, so it is not added twice. Of two
    // defaults in one group, the earlier blocks the later.
    for (int d = 0; d < n_mdswitches; d++) {
      const mdswitchstr &dflt = mdswitches[d];
      const char *q = options;
      const char *group = nullptr;
      while (*q != '\0' && group == nullptr) {
        while (*q == ' ')
          q++;
        const char *gstart = q;
        while (*q != ' ' && *q != '\0') {
          const char *alt = q;
          while (*q != ' ' && *q != '/' && *q != '\0')
            q++;
          if (q - alt == dflt.len && std::strncmp(alt, dflt.str, dflt.len) == 0)
            group = gstart;
          if (*q == '/')
            q++;
        }
      }
      // A default that no group names is left out of the list.
      if (group == nullptr)
        continue;
      bool other_in_effect = false;
      for (const char *r = group; *r != ' ' && *r != '\0';) {
        const char *alt = r;
        while (*r != ' ' && *r != '/' && *r != '\0')
          r++;
        if ((*this)(alt, (int)(r - alt))) {
          other_in_effect = true;
          break;
        }
        if (*r == '/')
          r++;
      }
      if (!other_in_effect) {
        mswitches[n_mswitches].str = dflt.str;
        mswitches[n_mswitches].len = dflt.len;
        mswitches[n_mswitches].replace = nullptr;
        mswitches[n_mswitches].rep_len = 0;
        n_mswitches++;
      }
    }
  }

  for (int i = 0; i < n_mswitches; i++)
    if (len == mswitches[i].len && std::strncmp(p, mswitches[i].str, len) == 0)
      return 1;
  return 0;
}

// Frees the array alone, since its strings belong to others. The next call of used_arg builds the
// list anew.
void used_arg_t::finalize() {
  XDELETEVEC(mswitches);
  mswitches = nullptr;
  n_mswitches = 0;
}

// Looks at the configured defaults, whatever the command line says: m64 is still a default when
// -m32 is given.
int default_arg(const char *p, int len) {
  for (int i = 0; i < n_mdswitches; i++)
    if (len == mdswitches[i].len && std::strncmp(p, mdswitches[i].str, len) == 0)
      return 1;
  return 0;
}

// Sets the three directories, or leaves them null where no subdirectory applies. Malformed
// exclusion or select text is fatal.
void set_multilib_dir() {
  begin_multilib_obstack();
  multilib_dir = nullptr;
  multilib_os_dir = nullptr;
  multiarch_dir = nullptr;

  // The defaults: every run of characters other than blank and tab.
  const char *defaults = or_empty(multilib_defaults);
  // The words are counted first because the array must have its full size before the copied names
  // follow it on the same obstack.
  int n = 0;
  for (const char *p = defaults; *p != '\0';) {
    while (*p == ' ' || *p == '\t')
      p++;
    if (*p == '\0')
      break;
    n++;
    while (*p != ' ' && *p != '\t' && *p != '\0')
      p++;
  }
  n_mdswitches = n;
  mdswitches = n > 0 ? (mdswitchstr *)obstack_alloc(&multilib_obstack, n * sizeof(mdswitchstr)) : nullptr;
  n = 0;
  for (const char *p = defaults; *p != '\0';) {
    while (*p == ' ' || *p == '\t')
      p++;
    if (*p == '\0')
      break;
    const char *start = p;
    while (*p != ' ' && *p != '\t' && *p != '\0')
      p++;
    mdswitches[n].len = (int)(p - start);
    mdswitches[n].str = (const char *)obstack_copy0(&multilib_obstack, start, p - start);
    n++;
  }

  // An exclusion whose words all hold leaves no multilib directory.
  const char *exclusions = or_empty(multilib_exclusions);
  for (const char *p = exclusions; *p != '\0';) {
    if (*p == '\n') {
      p++;
      continue;
    }
    bool ok = true;
    while (*p != ';') {
      if (*p == '\0')
        fatal_error(UNKNOWN_LOCATION, "multilib exclusions %qs is invalid", exclusions);
      // After one word fails, the rest of the entry is skipped, though a missing ';' is still
      // caught.
      if (!ok) {
        p++;
        continue;
      }
      const char *arg = p;
      while (*p != ' ' && *p != ';') {
        if (*p == '\0')
          fatal_error(UNKNOWN_LOCATION, "multilib exclusions %qs is invalid", exclusions);
        p++;
      }
      bool negate = *arg == '!';
      if (negate)
        arg++;
      ok = used_arg(arg, (int)(p - arg)) != 0;
      if (negate)
        ok = !ok;
      if (*p == ' ')
        p++;
    }
    if (ok)
      return;
    p++;
  }

  // The select entries, then the reuse entries.
  const char *select = or_empty(multilib_select);
  const char *reuse = or_empty(multilib_reuse);
  obstack_grow(&multilib_obstack, select, std::strlen(select));
  obstack_grow0(&multilib_obstack, reuse, std::strlen(reuse));
  // The text is finished before used_arg can run, because used_arg allocates on the same obstack.
  char *text = (char *)obstack_finish(&multilib_obstack);
  bool first = true;
  for (const char *p = text; *p != '\0';) {
    if (*p == '\n') {
      p++;
      continue;
    }
    const char *path = p;
    // The path ends at a blank, so an entry without conditions still needs one before its ';'.
    while (*p != ' ') {
      if (*p == '\0')
        fatal_error(UNKNOWN_LOCATION, "multilib select %qs %qs is invalid", select, reuse);
      p++;
    }
    std::size_t path_len = p - path;
    p++;

    // ok forgives mismatches on default options and picks multilib_dir; ndfltok demands that every
    // word hold exactly and picks the OS directory. With m64 in effect, ". !m64 !m32;" passes ok
    // alone and ".:../lib64 m64 !m32;" passes both, giving "../lib64". With m32 instead, the third
    // row gives "../lib".
    bool ok = true;
    bool ndfltok = true;
    while (*p != ';') {
      if (*p == '\0')
        fatal_error(UNKNOWN_LOCATION, "multilib select %qs %qs is invalid", select, reuse);
      if (!ok) {
        p++;
        continue;
      }
      const char *arg = p;
      while (*p != ' ' && *p != ';') {
        if (*p == '\0')
          fatal_error(UNKNOWN_LOCATION, "multilib select %qs %qs is invalid", select, reuse);
        p++;
      }
      bool negate = *arg == '!';
      if (negate)
        arg++;
      int arg_len = (int)(p - arg);
      ok = used_arg(arg, arg_len) != 0;
      if (negate)
        ok = !ok;
      if (!ok)
        ndfltok = false;
      // A default option does not stand in the way of this entry, whether
      // it is required or excluded: excluding it only says that a more
      // specific entry exists.
      if (default_arg(arg, arg_len))
        ok = true;
      if (*p == ' ')
        p++;
    }

    // DIR, OSDIR and MULTIARCH, separated by ':'.
    const char *end = path + path_len;
    // The search is limited to this path, as later entries contain colons too.
    const char *colon = (const char *)std::memchr(path, ':', path_len);
    const char *dir_end = colon != nullptr ? colon : end;

    if (ok && first) {
      if (!(dir_end - path == 1 && path[0] == '.'))
        multilib_dir = xstrndup(path, dir_end - path);
      // Cleared for "." as well, so that a later entry cannot replace the choice of no
      // subdirectory.
      first = false;
    }
    // An exact match without a ':' does not end the search.
    if (ndfltok && colon != nullptr) {
      const char *os = colon + 1;
      const char *os_end = (const char *)std::memchr(os, ':', end - os);
      if (os_end == nullptr)
        os_end = end;
      // An empty OSDIR, as in "32::x", stands for ".".
      multilib_os_dir = os_end == os ? xstrdup(".") : xstrndup(os, os_end - os);
      if (os_end < end)
        multiarch_dir = xstrndup(os_end + 1, end - os_end - 1);
      break;
    }
    p++;
  }
  obstack_free(&multilib_obstack, text);

  if (multilib_dir == nullptr && multilib_os_dir != nullptr && std::strcmp(multilib_os_dir, ".") == 0) {
    std::free(const_cast<char *>(multilib_os_dir));
    multilib_os_dir = nullptr;
  } else if (multilib_dir != nullptr && multilib_os_dir == nullptr) {
    // Both names now share one string, so it must not be freed through each of them.
    multilib_os_dir = multilib_dir;
  }
}

void finalize_multilib() {
  free_obstack_if_begun(&multilib_obstack);
  used_arg.finalize();
  mdswitches = nullptr;
  n_mdswitches = 0;
  multilib_dir = multilib_os_dir = multiarch_dir = nullptr;
}
