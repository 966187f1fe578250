#include "support/obstack.h"

#include <cstdio>

void (*obstack_alloc_failed_handler)(void) = print_and_abort;

namespace {

// Bytes of chunk header before the data area.
constexpr std::size_t header_size = offsetof(_obstack_chunk, contents);

// Default chunk size and alignment.
constexpr std::size_t default_chunk_size = 4064;
constexpr std::size_t default_alignment = 16;

[[noreturn]] void fail(void) {
  obstack_alloc_failed_handler();
  // The handler must not return; if one does, going on would write through
  // a null chunk.
  std::abort();
}

// The first address after the header of c that is a multiple of the
// alignment.
char *first_object(const obstack *h, _obstack_chunk *c) {
  char *start = (char *)c + header_size;
  std::uintptr_t a = (std::uintptr_t)start;
  return start + (((a + h->alignment_mask) & ~(std::uintptr_t)h->alignment_mask) - a);
}

_obstack_chunk *call_chunkfun(obstack *h, std::size_t size) {
  void *p = h->use_extra_arg ? h->chunkfun.extra(h->extra_arg, size) : h->chunkfun.plain(size);
  return (_obstack_chunk *)p;
}

void call_freefun(obstack *h, _obstack_chunk *c) {
  if (h->use_extra_arg)
    h->freefun.extra(h->extra_arg, c);
  else
    h->freefun.plain(c);
}

bool inside(const _obstack_chunk *c, const void *obj) {
  std::uintptr_t o = (std::uintptr_t)obj;
  return (std::uintptr_t)c < o && o <= (std::uintptr_t)c->limit;
}

void begin_common(obstack *h, std::size_t size, std::size_t alignment) {
  if (size == 0)
    size = default_chunk_size;
  if (alignment == 0)
    alignment = default_alignment;
  h->chunk_size = size;
  h->alignment_mask = alignment - 1;

  // A chunk too small for its header and the padding to the first object
  // would leave the growing object past the chunk's end.
  std::size_t least;
  if (__builtin_add_overflow(header_size, h->alignment_mask, &least))
    fail();
  std::size_t first_size = size < least ? least : size;

  _obstack_chunk *c = call_chunkfun(h, first_size);
  if (c == nullptr)
    fail();
  h->chunk = c;
  h->object_base = h->next_free = first_object(h, c);
  h->chunk_limit = c->limit = (char *)c + first_size;
  c->prev = nullptr;
  h->maybe_empty_object = 0;
  h->alloc_failed = 0;
}

}  // namespace

void print_and_abort(void) {
  std::fprintf(stderr, "%s\n", "memory exhausted");
  std::exit(1);
}

int _obstack_begin(obstack *h, std::size_t size, std::size_t alignment,
                   void *(*chunkfun)(std::size_t), void (*freefun)(void *)) {
  h->chunkfun.plain = chunkfun;
  h->freefun.plain = freefun;
  h->extra_arg = nullptr;
  h->use_extra_arg = 0;
  begin_common(h, size, alignment);
  return 1;
}

int _obstack_begin_1(obstack *h, std::size_t size, std::size_t alignment,
                     void *(*chunkfun)(void *, std::size_t),
                     void (*freefun)(void *, void *), void *arg) {
  h->chunkfun.extra = chunkfun;
  h->freefun.extra = freefun;
  h->extra_arg = arg;
  h->use_extra_arg = 1;
  begin_common(h, size, alignment);
  return 1;
}

void _obstack_newchunk(obstack *h, std::size_t length) {
  _obstack_chunk *old_chunk = h->chunk;
  std::size_t obj_size = (std::size_t)(h->next_free - h->object_base);

  std::size_t sum1, sum2, least;
  if (__builtin_add_overflow(obj_size, length, &sum1)
      || __builtin_add_overflow(sum1, h->alignment_mask, &sum2)
      // The header must fit too; sum2 alone is the size only when the
      // generous size below overflows.
      || __builtin_add_overflow(sum2, header_size, &least))
    fail();

  // An eighth more than the object needs, plus 100 bytes, so an object
  // that keeps growing moves a logarithmic number of times.
  std::size_t new_size = h->chunk_size;
  if (sum2 > new_size)
    new_size = sum2;
  std::size_t generous;
  if (!__builtin_add_overflow(sum2, obj_size / 8 + 100, &generous) && generous > new_size)
    new_size = generous;
  if (new_size < least)
    new_size = least;

  _obstack_chunk *new_chunk = call_chunkfun(h, new_size);
  if (new_chunk == nullptr)
    fail();
  h->chunk = new_chunk;
  new_chunk->prev = old_chunk;
  h->chunk_limit = new_chunk->limit = (char *)new_chunk + new_size;

  char *object_base = first_object(h, new_chunk);
  if (obj_size != 0)
    std::memcpy(object_base, h->object_base, obj_size);

  // Release the old chunk when the growing object was all it held, unless
  // an empty object may sit at its end.
  if (old_chunk != nullptr && !h->maybe_empty_object
      && h->object_base == first_object(h, old_chunk)) {
    new_chunk->prev = old_chunk->prev;
    call_freefun(h, old_chunk);
  }

  h->object_base = object_base;
  h->next_free = object_base + obj_size;
  h->maybe_empty_object = 0;
}

void _obstack_free(obstack *h, void *obj) {
  _obstack_chunk *lp = h->chunk;
  while (lp != nullptr && !inside(lp, obj)) {
    _obstack_chunk *plp = lp->prev;
    call_freefun(h, lp);
    lp = plp;
    // An empty object may now sit at the end of the chunk we reach.
    h->maybe_empty_object = 1;
  }
  if (lp != nullptr) {
    h->object_base = h->next_free = (char *)obj;
    h->chunk_limit = lp->limit;
    h->chunk = lp;
    return;
  }
  // Every chunk is gone; leave no dangling pointers in the handle.
  h->chunk = nullptr;
  h->object_base = h->next_free = h->chunk_limit = nullptr;
  if (obj != nullptr)
    std::abort();  // obj never came from this obstack
}

int _obstack_allocated_p(obstack *h, void *obj) {
  for (_obstack_chunk *lp = h->chunk; lp != nullptr; lp = lp->prev)
    if (inside(lp, obj))
      return 1;
  return 0;
}

std::size_t _obstack_memory_used(obstack *h) {
  std::size_t total = 0;
  for (_obstack_chunk *lp = h->chunk; lp != nullptr; lp = lp->prev)
    total += (std::size_t)(lp->limit - (char *)lp);
  return total;
}
