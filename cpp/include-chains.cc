// The include chains: the directory options of the command line (-I, -I-,
// -iquote, -isystem, -idirafter and the prefix options) and the chains the
// reader searches, made from them.  State owned here: the directories of
// the run's chains, made by set_include_chains and freed by
// free_include_chains.
#include <cstdlib>
#include <cstring>
#include <string>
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
    default:
      return false;
  }
}

namespace {

// The include chains of the command line: the quote chain, then the
// bracket chain (-I, -isystem, -idirafter).
std::vector<cpp_dir *> chain_dirs;

}  // namespace

void set_include_chains(cpp_reader *pfile, const run &r) {
  cpp_dir *head = nullptr, **tail = &head, *bracket = nullptr;
  auto add = [&](const char *name, unsigned char sysp) {
    cpp_dir *d = XCNEW(cpp_dir);
    d->name = xstrdup(name);
    d->sysp = sysp;
    d->user_supplied_p = true;
    *tail = d;
    tail = &d->next;
    chain_dirs.push_back(d);
    return d;
  };
  for (const char *d : r.quote_dirs)
    add(d, 0);
  for (const char *d : r.bracket_dirs) {
    cpp_dir *dir = add(d, 0);
    bracket = bracket ? bracket : dir;
  }
  for (const char *d : r.system_dirs) {
    cpp_dir *dir = add(d, 1);
    bracket = bracket ? bracket : dir;
  }
  for (const char *d : r.after_dirs) {
    cpp_dir *dir = add(d, 1);
    bracket = bracket ? bracket : dir;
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
