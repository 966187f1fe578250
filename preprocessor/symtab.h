// The interned-string table: a general open-addressing table of identifier
// strings that knows nothing of the preprocessor.  Included by the
// preprocessor library and by any host that shares its identifiers with it.
#ifndef XOL_PREPROCESSOR_SYMTAB_H
#define XOL_PREPROCESSOR_SYMTAB_H

#include <cstddef>

#include "diagnostics/line-map.h"
#include "support/obstack.h"

struct cpp_reader;

// One interned string, ht_identifier, is the first member of every node;
// the line maps declare it, since they name macros through it.  Its str
// holds len bytes and a NUL, owned by the table's string store (or by
// alloc_subobject).

typedef ht_identifier *hashnode;

enum ht_lookup_option { HT_NO_INSERT = 0, HT_ALLOC };

// The table.  Invariants: nslots is a power of two; a slot holds null
// (empty), HT_DELETED or a node; the load (nelements * 4 < nslots * 3) is
// restored by doubling after every insertion.  nelements counts insertions
// since creation or the last ht_load: ht_purge never lowers it, so it may
// exceed the live nodes.
struct ht {
  obstack stack;
  hashnode *entries;
  hashnode (*alloc_node)(ht *);
  void *(*alloc_subobject)(std::size_t);
  unsigned int nslots;
  unsigned int nelements;
  cpp_reader *pfile;
  unsigned int searches;
  unsigned int collisions;
  bool entries_owned;
};

typedef ht cpp_hash_table;

// The deleted marker of a slot: the pointer whose bits are all ones.
#define HT_DELETED ((hashnode)-1)

// Visiting callback: non-zero goes on (ht_forall) or purges (ht_purge).
typedef int (*ht_cb)(cpp_reader *, hashnode, const void *);

// The hash of len bytes: r = r * 67 + c - 113 per byte, plus len, in
// 32-bit wrap-around arithmetic.
unsigned int ht_calc_hash(const unsigned char *str, std::size_t len);
// The incremental form the lexer uses while it scans an identifier.
inline unsigned int ht_hash_step(unsigned int r, unsigned char c) { return r * 67 + c - 113; }
inline unsigned int ht_hash_finish(unsigned int r, std::size_t len) { return r + (unsigned int)len; }

cpp_hash_table *ht_create(unsigned int order);
void ht_destroy(cpp_hash_table *table);
hashnode ht_lookup(cpp_hash_table *table, const unsigned char *str, std::size_t len, ht_lookup_option insert);
hashnode ht_lookup_with_hash(cpp_hash_table *table, const unsigned char *str, std::size_t len, unsigned int hash,
                             ht_lookup_option insert);
void ht_forall(cpp_hash_table *table, ht_cb cb, const void *v);
void ht_purge(cpp_hash_table *table, ht_cb cb, const void *v);
void ht_load(cpp_hash_table *table, hashnode *entries, unsigned int nslots, unsigned int nelements, bool own);
void ht_dump_statistics(cpp_hash_table *table);

#endif
