// The include chains: the directory options of the command line (-I, -I-,
// -iquote, -isystem, -idirafter and the prefix options), the chains the
// reader searches, made from them as a compiler makes them, and their
// listing under -v.  State owned here: the directories of the run's
// chains, made by set_include_chains and freed by free_include_chains.
//
// The reader searches one list: the quote chain, whose tail from the
// bracket head on is the bracket chain (-I, then -isystem, then
// -idirafter).  A directory is searched once per lookup: of the entries
// that name one directory (by device and inode, so that a symbolic link
// to a directory is that directory; by name where it cannot be looked up)
// the first in the search order is kept, except that a directory given
// both as a user and as a system directory stays where the system one
// stands, so that its headers remain system headers.  A quote-chain entry
// that the bracket chain also holds is dropped, since a quoted lookup
// reaches the bracket chain after the quote chain, and an angled lookup
// needs the bracket one.  A directory that does not exist is left out.
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "cpp/cpp-run.h"
#include "options/generated/options.h"
#include "preprocessor/internal.h"
#include "preprocessor/preprocessor.h"
#include "support/xmalloc.h"
#include "support/xstrdup.h"

namespace cpp_run {

bool apply_chain_option(run *r, const cl_decoded_option &d) {
  switch (d.opt_index) {
    case OPT_iprefix:
      r->iprefix = d.arg;
      return true;
    case OPT_iwithprefix:
    case OPT_iwithprefixbefore: {
      if (r->iprefix == nullptr)
        usage("'%s' needs an earlier -iprefix", d.orig_option_with_args_text);
      // PREFIX/DIR, with one slash between them.
      std::string dir = r->iprefix;
      if (!dir.empty() && dir.back() != '/' && d.arg[0] != '/')
        dir += '/';
      dir += d.arg;
      r->prefixed_dirs.push_back(dir);
      (d.opt_index == OPT_iwithprefix ? r->after_dirs : r->bracket_dirs).push_back(r->prefixed_dirs.back().c_str());
      return true;
    }
    case OPT_I:
      if (std::strcmp(d.arg, "-") == 0) {
        // -I directories so far serve quoted includes only, and the
        // current file's directory is no longer searched first.
        for (const char *dir : r->bracket_dirs)
          r->quote_dirs.push_back(dir);
        r->bracket_dirs.clear();
        r->split_chains = true;
      } else {
        r->bracket_dirs.push_back(d.arg);
      }
      return true;
    case OPT_iquote:
      r->quote_dirs.push_back(d.arg);
      return true;
    case OPT_isystem:
      r->system_dirs.push_back(d.arg);
      return true;
    case OPT_idirafter:
      r->after_dirs.push_back(d.arg);
      return true;
    case OPT_v:
      r->list_chains = true;
      return true;
    default:
      return false;
  }
}

namespace {

// The directories of the run's chains, in their order.
std::vector<cpp_dir *> chain_dirs;

// One directory the command line names, at its place in the search order.
struct chain_entry {
  const char *name;
  unsigned char sysp;
  bool quote_only;  // on the quote chain, before the bracket head
  bool known;       // looked up: dev and ino name it
  dev_t dev;
  ino_t ino;
  enum { KEPT, DUPLICATE, NONEXISTENT } fate;
};

// Looks the directory up.  The empty name is the current directory, as
// the reader searches it (the file name alone).  A name that does not
// lead to a directory is nonexistent; one that cannot be looked up for
// another reason (a search permission, a loop of links) is kept and
// compared by its name.
void look_up(chain_entry *e) {
  struct stat st;
  e->known = false;
  e->fate = chain_entry::KEPT;
  if (stat(e->name[0] == '\0' ? "." : e->name, &st) == 0) {
    if (!S_ISDIR(st.st_mode)) {
      e->fate = chain_entry::NONEXISTENT;
      return;
    }
    e->known = true;
    e->dev = st.st_dev;
    e->ino = st.st_ino;
  } else if (errno == ENOENT || errno == ENOTDIR) {
    e->fate = chain_entry::NONEXISTENT;
  }
}

// The directories kept so far: by identity, and by name those that could
// not be looked up.
struct kept_dirs {
  std::set<std::pair<dev_t, ino_t>> ids;
  std::set<std::string> names;
};

// Marks E a duplicate when KEPT holds its directory, else adds it.
void keep_once(chain_entry *e, kept_dirs *kept) {
  if (e->fate != chain_entry::KEPT)
    return;
  bool added = e->known ? kept->ids.insert({e->dev, e->ino}).second : kept->names.insert(e->name).second;
  if (!added)
    e->fate = chain_entry::DUPLICATE;
}

// The entries of the command line in search order, each with its fate.
std::vector<chain_entry> chain_entries(const run &r) {
  std::vector<chain_entry> entries;
  auto add = [&](const std::vector<const char *> &dirs, unsigned char sysp, bool quote_only) {
    for (const char *d : dirs) {
      entries.push_back({d, sysp, quote_only, false, 0, 0, chain_entry::KEPT});
      look_up(&entries.back());
    }
  };
  add(r.quote_dirs, 0, true);
  add(r.bracket_dirs, 0, false);
  add(r.system_dirs, 1, false);
  add(r.after_dirs, 1, false);
  // The system directories first, which win over a user copy wherever it
  // stands; then the user ones of the bracket chain, then the quote chain.
  // Within each group the first in the search order is kept.
  kept_dirs kept;
  for (chain_entry &e : entries)
    if (e.sysp != 0)
      keep_once(&e, &kept);
  for (chain_entry &e : entries)
    if (e.sysp == 0 && !e.quote_only)
      keep_once(&e, &kept);
  for (chain_entry &e : entries)
    if (e.quote_only)
      keep_once(&e, &kept);
  return entries;
}

// -v: what was left out, then the two chains, on standard error, as
// build tools read them to learn the include directories.
void print_chains(const std::vector<chain_entry> &entries) {
  flush_text();
  for (const chain_entry &e : entries) {
    if (e.fate == chain_entry::DUPLICATE)
      std::fprintf(stderr, "ignoring duplicate directory \"%s\"\n", e.name);
    else if (e.fate == chain_entry::NONEXISTENT)
      std::fprintf(stderr, "ignoring nonexistent directory \"%s\"\n", e.name);
  }
  std::fputs("#include \"...\" search starts here:\n", stderr);
  bool bracket = false;
  for (const chain_entry &e : entries) {
    if (e.fate != chain_entry::KEPT)
      continue;
    if (!e.quote_only && !bracket) {
      std::fputs("#include <...> search starts here:\n", stderr);
      bracket = true;
    }
    std::fprintf(stderr, " %s\n", e.name);
  }
  if (!bracket)
    std::fputs("#include <...> search starts here:\n", stderr);
  std::fputs("End of search list.\n", stderr);
}

}  // namespace

void set_include_chains(cpp_reader *pfile, const run &r) {
  std::vector<chain_entry> entries = chain_entries(r);
  if (r.list_chains)
    print_chains(entries);
  cpp_dir *head = nullptr, **tail = &head, *bracket = nullptr;
  for (const chain_entry &e : entries) {
    if (e.fate != chain_entry::KEPT)
      continue;
    cpp_dir *d = XCNEW(cpp_dir);
    d->name = xstrdup(e.name);
    d->sysp = e.sysp;
    d->user_supplied_p = true;
    if (e.known) {
      d->dev = e.dev;
      d->ino = e.ino;
    }
    *tail = d;
    tail = &d->next;
    chain_dirs.push_back(d);
    if (!e.quote_only && bracket == nullptr)
      bracket = d;
  }
  // With only quote directories the bracket chain is empty: a bracket
  // head that is on no list would make it the whole list.
  if (bracket == nullptr && head != nullptr) {
    cpp_set_include_chains(pfile, head, nullptr, r.split_chains);
    pfile->bracket_include = nullptr;
    return;
  }
  cpp_set_include_chains(pfile, head, bracket, r.split_chains);
}

void free_include_chains() {
  for (cpp_dir *d : chain_dirs) {
    std::free(d->name);
    std::free(d);
  }
  chain_dirs.clear();
}

}  // namespace cpp_run
