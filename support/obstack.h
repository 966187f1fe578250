// Obstacks: stacks of objects kept in a chain of large chunks.  One object
// at a time grows in place at the end of the newest chunk; finishing it
// fixes its address, which never changes until the object is freed.
// Objects are freed last-in first-out: freeing one frees every object
// allocated after it.
//
// The operations that run on every byte are inline below and make no call
// unless the newest chunk is full; moving the growing object to a new
// chunk, freeing and the queries live out of line.
#ifndef XOL_SUPPORT_OBSTACK_H
#define XOL_SUPPORT_OBSTACK_H

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "support/xmalloc.h"

// Header at the start of each chunk.  The first object of a chunk starts at
// the first address after limit and prev that is a multiple of the obstack's
// alignment; contents only marks where the data area begins.
struct _obstack_chunk {
  char *limit;           // one past the last byte of the chunk
  _obstack_chunk *prev;  // the chunk allocated before this one, or null
  char contents[4];
};

struct obstack {
  std::size_t chunk_size;  // preferred size of a new chunk
  _obstack_chunk *chunk;   // newest chunk, which holds the growing object
  char *object_base;       // start of the object being grown
  char *next_free;         // first free byte, the end of the growing object
  char *chunk_limit;       // end of the newest chunk
  union {
    std::size_t i;
    void *p;
  } temp;                          // scratch word
  std::size_t alignment_mask;      // alignment minus one
  union {
    void *(*plain)(std::size_t);
    void *(*extra)(void *, std::size_t);
  } chunkfun;                      // chunk allocator
  union {
    void (*plain)(void *);
    void (*extra)(void *, void *);
  } freefun;                       // chunk deallocator
  void *extra_arg;                 // first argument of the extra forms
  unsigned use_extra_arg : 1;      // the hooks take extra_arg first
  // An empty object may sit at the end of an older chunk, so an older chunk
  // that seems to hold only the growing object must be kept.
  unsigned maybe_empty_object : 1;
  unsigned alloc_failed : 1;       // cleared by begin; never set here
};

// Called when a chunk cannot be obtained or its size would overflow.  It
// must not return.  Initially print_and_abort.
extern void (*obstack_alloc_failed_handler)(void);

// Writes "memory exhausted" on its own line to standard error and exits
// with status 1.
[[noreturn]] void print_and_abort(void);

int _obstack_begin(obstack *h, std::size_t size, std::size_t alignment,
                   void *(*chunkfun)(std::size_t), void (*freefun)(void *));
int _obstack_begin_1(obstack *h, std::size_t size, std::size_t alignment,
                     void *(*chunkfun)(void *, std::size_t),
                     void (*freefun)(void *, void *), void *arg);
void _obstack_newchunk(obstack *h, std::size_t length);
void _obstack_free(obstack *h, void *obj);
int _obstack_allocated_p(obstack *h, void *obj);
std::size_t _obstack_memory_used(obstack *h);

// Begins h with 4064-byte chunks, 16-byte alignment, xmalloc and free.
inline void obstack_init(obstack *h) {
  _obstack_begin(h, 0, 0, xmalloc, std::free);
}

inline void obstack_specify_allocation(obstack *h, std::size_t size, std::size_t alignment,
                                       void *(*chunkfun)(std::size_t),
                                       void (*freefun)(void *)) {
  _obstack_begin(h, size, alignment, chunkfun, freefun);
}

inline std::size_t obstack_object_size(const obstack *h) {
  return (std::size_t)(h->next_free - h->object_base);
}

inline void *obstack_base(const obstack *h) { return h->object_base; }

inline void *obstack_next_free(const obstack *h) { return h->next_free; }

inline std::size_t obstack_room(const obstack *h) {
  return (std::size_t)(h->chunk_limit - h->next_free);
}

inline void obstack_make_room(obstack *h, std::size_t n) {
  if (obstack_room(h) < n)
    _obstack_newchunk(h, n);
}

inline void obstack_grow(obstack *h, const void *data, std::size_t n) {
  obstack_make_room(h, n);
  if (n != 0)
    std::memcpy(h->next_free, data, n);
  h->next_free += n;
}

// As obstack_grow, then a terminating 0 byte.
inline void obstack_grow0(obstack *h, const void *data, std::size_t n) {
  // Room for n + 1 bytes; for the largest n that sum wraps, so ask for n,
  // which no chunk can hold along with its header either.
  if (obstack_room(h) <= n)
    _obstack_newchunk(h, n + 1 != 0 ? n + 1 : n);
  if (n != 0)
    std::memcpy(h->next_free, data, n);
  h->next_free += n;
  *h->next_free++ = 0;
}

inline void obstack_1grow(obstack *h, int c) {
  if (h->next_free == h->chunk_limit)
    _obstack_newchunk(h, 1);
  *h->next_free++ = (char)c;
}

inline void obstack_ptr_grow(obstack *h, const void *p) {
  obstack_make_room(h, sizeof p);
  std::memcpy(h->next_free, &p, sizeof p);
  h->next_free += sizeof p;
}

inline void obstack_int_grow(obstack *h, int v) {
  obstack_make_room(h, sizeof v);
  std::memcpy(h->next_free, &v, sizeof v);
  h->next_free += sizeof v;
}

// Adds n bytes to the growing object without writing them.
inline void obstack_blank(obstack *h, std::size_t n) {
  obstack_make_room(h, n);
  h->next_free += n;
}

// Ends the growing object and returns its address.  The next object starts
// at the next multiple of the alignment, or at the chunk's end when that
// multiple lies beyond it.
inline void *obstack_finish(obstack *h) {
  char *value = h->object_base;
  if (h->next_free == value)
    h->maybe_empty_object = 1;
  std::uintptr_t end = (std::uintptr_t)h->next_free;
  std::size_t pad = (std::size_t)(((end + h->alignment_mask) & ~(std::uintptr_t)h->alignment_mask) - end);
  if (pad > obstack_room(h))
    pad = obstack_room(h);
  h->next_free += pad;
  h->object_base = h->next_free;
  return value;
}

inline void *obstack_alloc(obstack *h, std::size_t n) {
  obstack_blank(h, n);
  return obstack_finish(h);
}

inline void *obstack_copy(obstack *h, const void *data, std::size_t n) {
  obstack_grow(h, data, n);
  return obstack_finish(h);
}

inline void *obstack_copy0(obstack *h, const void *data, std::size_t n) {
  obstack_grow0(h, data, n);
  return obstack_finish(h);
}

// Frees obj and everything allocated after it; a null obj frees all, after
// which h must be begun again.
inline void obstack_free(obstack *h, void *obj) {
  std::uintptr_t o = (std::uintptr_t)obj;
  if (o > (std::uintptr_t)h->chunk && o < (std::uintptr_t)h->chunk_limit)
    h->object_base = h->next_free = (char *)obj;
  else
    _obstack_free(h, obj);
}

#endif
