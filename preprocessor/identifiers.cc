// The reader's identifier table: attaching or making the table, the node
// store, the special nodes, and lookup of identifiers by the reader.
#include <cstdlib>
#include <cstring>

#include "preprocessor/internal.h"
#include "support/xmalloc.h"

// Order of a table the reader makes for itself: 8192 slots.
static const unsigned int READER_TABLE_ORDER = 13;

// Nodes of a table the reader owns come zero-filled from its node store.
static hashnode alloc_node(cpp_hash_table *table) {
  // The obstack hands out raw storage, hence the memset. The reader is reached through
  // table->pfile, so that link must be set before the first lookup that inserts.
  cpp_hashnode *node = (cpp_hashnode *)obstack_alloc(&table->pfile->hash_ob, sizeof(cpp_hashnode));
  std::memset(node, 0, sizeof(cpp_hashnode));
  return CPP_HASHNODE_TO_HT(node);
}

static cpp_hashnode *lookup_name(cpp_reader *pfile, const char *name) {
  return cpp_lookup(pfile, (const unsigned char *)name, (unsigned int)std::strlen(name));
}

// The order matters: the table and the reader are linked both ways first, because lookup_name goes
// through pfile->hash_table and alloc_node goes back through table->pfile.
void _cpp_init_hashtable(cpp_reader *pfile, cpp_hash_table *table) {
  if (table == nullptr) {
    // Remembered for _cpp_destroy_hashtable, which leaves a table passed in by the caller alone.
    // Such a table also keeps its own alloc_node, and hash_ob is then not set up here.
    pfile->our_hashtable = true;
    table = ht_create(READER_TABLE_ORDER);
    table->alloc_node = alloc_node;
    obstack_specify_allocation(&pfile->hash_ob, 0, 0, xmalloc, std::free);
  }
  table->pfile = pfile;
  pfile->hash_table = table;

  _cpp_init_directives(pfile);
  _cpp_init_internal_pragmas(pfile);

  struct spec_nodes *s = &pfile->spec_nodes;
  s->n_defined = lookup_name(pfile, "defined");
  s->n_true = lookup_name(pfile, "true");
  s->n_false = lookup_name(pfile, "false");
  s->n__VA_ARGS__ = lookup_name(pfile, "__VA_ARGS__");
  s->n__VA_ARGS__->flags |= NF_DIAGNOSE;
  s->n__VA_OPT__ = lookup_name(pfile, "__VA_OPT__");
  s->n__VA_OPT__->flags |= NF_DIAGNOSE;
  s->n__has_include__ = lookup_name(pfile, "__has_include__");
  s->n__has_include_next__ = lookup_name(pfile, "__has_include_next__");
}

void _cpp_destroy_hashtable(cpp_reader *pfile) {
  if (pfile->our_hashtable) {
    ht_destroy(pfile->hash_table);
    // A null object empties the whole obstack, so node pointers handed out from it are dead after
    // this.
    obstack_free(&pfile->hash_ob, nullptr);
  }
}

// Inserts the name if it is absent, so callers use the result without a null test.
cpp_hashnode *cpp_lookup(cpp_reader *pfile, const unsigned char *str, unsigned int len) {
  return HT_NODE_TO_CPP(ht_lookup(pfile->hash_table, str, len, HT_ALLOC));
}

int cpp_defined(cpp_reader *pfile, const unsigned char *str, int len) {
  // Asking must not add the name to the table; an unknown name comes back null and counts as not
  // defined.
  hashnode n = ht_lookup(pfile->hash_table, str, (std::size_t)len, HT_NO_INSERT);
  return n != nullptr && cpp_macro_p(HT_NODE_TO_CPP(n));
}

struct forall_closure {
  cpp_cb cb;
  void *v;
};

// Unpacks the closure and converts the node, so that a cpp_cb can serve as the table's own kind of
// callback; its result is handed back to ht_forall.
static int forall_trampoline(cpp_reader *pfile, hashnode node, const void *v) {
  const forall_closure *c = (const forall_closure *)v;
  return c->cb(pfile, HT_NODE_TO_CPP(node), c->v);
}

void cpp_forall_identifiers(cpp_reader *pfile, cpp_cb cb, void *v) {
  forall_closure c = {cb, v};
  ht_forall(pfile->hash_table, forall_trampoline, &c);
}
