// The out-of-line pieces of the hash-table templates and of the
// allocation-statistics records.

#include "support/hash-table.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

unsigned int hash_table_higher_prime_index(unsigned long n) {
  unsigned int low = prime_tab_lower_bound(n);

  // Past the last prime there is no row to read; the largest table is the
  // best answer to a request that big (growth checks its own limit).
  if (low == HTAB_PRIME_TAB_ROWS)
    low = HTAB_PRIME_TAB_ROWS - 1;
  return low;
}

void hash_table_marker_key_failed(void) {
  std::fprintf(stderr, "hash table key equals the empty or deleted slot marker\n");
  std::abort();
}

void hash_table_bad_slot_failed(void) {
  std::fprintf(stderr, "hash table slot to clear holds no element of the table\n");
  std::abort();
}

hashval_t mem_location::hash() const {
  hashval_t h = iterative_hash(&m_filename, sizeof(m_filename), 0);
  h = iterative_hash(&m_function, sizeof(m_function), h);
  return iterative_hash(&m_line, sizeof(m_line), h);
}

const char *mem_location::get_trimmed_filename() const {
  const char *s = m_filename ? m_filename : "";
  const char *last = nullptr;
  for (const char *p = std::strstr(s, "xol/"); p != nullptr; p = std::strstr(p + 1, "xol/"))
    last = p;
  return last ? last + 4 : s;
}

void mem_location::to_string(char *buf, std::size_t len) const {
  std::snprintf(buf, len, "%s:%i (%s)", get_trimmed_filename(), m_line, m_function ? m_function : "");
}

int mem_usage::compare(const void *first, const void *second) {
  const mem_usage *f = static_cast<const mem_list_entry *>(first)->m_usage;
  const mem_usage *s = static_cast<const mem_list_entry *>(second)->m_usage;
  if (f->m_allocated != s->m_allocated)
    return f->m_allocated > s->m_allocated ? -1 : 1;
  if (f->m_peak != s->m_peak)
    return f->m_peak > s->m_peak ? -1 : 1;
  if (f->m_times != s->m_times)
    return f->m_times > s->m_times ? -1 : 1;
  return 0;
}

mem_alloc_description<mem_usage> &hash_table_usage(void) {
  static mem_alloc_description<mem_usage> usage;
  return usage;
}

void dump_hash_table_loc_statistics(void) {}
