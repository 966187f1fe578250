// The page allocator and the vectors.
#include "backtrace/mmap.h"

#include <errno.h>
#include <string.h>
#include <sys/mman.h>
#include <unistd.h>

// Hands out memory from anonymous page mappings and keeps freed pieces on a short list in the
// state, so that small requests can share a page. backtrace_alloc takes the first listed block
// that is big enough and relists the part it does not need, or maps new pages. backtrace_free
// unmaps big page-aligned blocks and lists or drops the others. The vectors get their blocks from
// the same allocator and move to a bigger one when the spare room runs out. Threads share the list
// under a lock that is tried once, so contention costs memory, not waiting.
const backtrace_mapping_observer *backtrace_mapping_observer_hook = NULL;

void *backtrace_sys_mmap(void *addr, size_t len, int prot, int flags, int fd,
                         long long offset) {
  void *p = mmap(addr, len, prot, flags, fd, static_cast<off_t>(offset));
  // A failed call skips the observer, so errno reaches the caller as mmap left it.
  if (p != MAP_FAILED && backtrace_mapping_observer_hook != NULL)
    backtrace_mapping_observer_hook->mapped(p, len);
  return p;
}

int backtrace_sys_munmap(void *addr, size_t len) {
  int r = munmap(addr, len);
  if (r == 0 && backtrace_mapping_observer_hook != NULL)
    backtrace_mapping_observer_hook->unmapped(addr, len);
  return r;
}

// Blocks at least this big, page aligned, go straight back to the system.
static const size_t unmap_threshold = 64 * 1024;
// The free list never holds more blocks than this.
static const size_t freelist_cap = 16;

static size_t page_size() { return static_cast<size_t>(getpagesize()); }

// Rounds *SIZE up to a multiple of ALIGN (a power of two); 0 on overflow.
static int round_up(size_t *size, size_t align) {
  // Tested before the addition can wrap: with ALIGN 8 the seven largest sizes are refused and left
  // unchanged, while 13 becomes 16.
  if (*size > static_cast<size_t>(-1) - (align - 1))
    return 0;
  *size = (*size + align - 1) & ~(align - 1);
  return 1;
}

// Lists a block; the caller holds the lock.
static void backtrace_free_locked(backtrace_state *state, void *addr,
                                  size_t size) {
  // Blocks too small for the header are leaked.
  if (size < sizeof(backtrace_freelist_struct))
    return;
  size_t count = 0;
  // Points at the link that leads to the smallest block, so the block can be cut out without a
  // second walk. A full list is not empty, so this is set whenever the cap is reached.
  backtrace_freelist_struct **smallest = NULL;
  for (backtrace_freelist_struct **pp = &state->freelist; *pp != NULL;
       pp = &(*pp)->next) {
    ++count;
    if (smallest == NULL || (*pp)->size < (*smallest)->size)
      smallest = pp;
  }
  if (count >= freelist_cap) {
    // A full list keeps its bigger blocks: the smaller of the new block and
    // the smallest listed one is leaked.
    if (size <= (*smallest)->size)
      return;
    *smallest = (*smallest)->next;
  }
  // The list header is written into the freed block itself, overwriting its first bytes.
  backtrace_freelist_struct *p = static_cast<backtrace_freelist_struct *>(addr);
  p->next = state->freelist;
  p->size = size;
  state->freelist = p;
}

// Tries once and never spins; on 0 the caller must do without the list. The acquire pairs with the
// release in unlock_allocator, so a new holder sees the list as the last one left it.
static int lock_allocator(backtrace_state *state) {
  if (!state->threaded)
    return 1;
  return __atomic_exchange_n(&state->lock_alloc, 1, __ATOMIC_ACQUIRE) == 0;
}

static void unlock_allocator(backtrace_state *state) {
  if (state->threaded)
    __atomic_store_n(&state->lock_alloc, 0, __ATOMIC_RELEASE);
}

void *backtrace_alloc(backtrace_state *state, size_t size,
                      backtrace_error_callback error_callback, void *data) {
  // An empty request still gets a block of its own.
  if (size == 0)
    size = 1;
  size_t rounded = size;
  if (!round_up(&rounded, 8)) {
    if (error_callback != NULL)
      error_callback(data, "mmap", ENOMEM);
    return NULL;
  }

  void *ret = NULL;
  if (lock_allocator(state)) {
    for (backtrace_freelist_struct **pp = &state->freelist; *pp != NULL;
         pp = &(*pp)->next) {
      // Compares the unrounded size: a listed block of 20 bytes serves a request for 18, although
      // that rounds to 24, and then nothing is split off.
      if ((*pp)->size >= size) {
        backtrace_freelist_struct *p = *pp;
        *pp = p->next;
        // The block is already unlinked, so the list has room for the remainder. A request for 50
        // bytes met by a block of 200 takes 56 and relists 144.
        if (rounded < p->size)
          backtrace_free_locked(state, reinterpret_cast<char *>(p) + rounded,
                                p->size - rounded);
        ret = p;
        break;
      }
    }
    unlock_allocator(state);
  }

  if (ret == NULL) {
    size_t asksize = size;
    if (asksize == 0)
      asksize = 1;
    if (!round_up(&asksize, page_size())) {
      if (error_callback != NULL)
        error_callback(data, "mmap", ENOMEM);
      return NULL;
    }
    void *page = backtrace_sys_mmap(NULL, asksize, PROT_READ | PROT_WRITE,
                                    MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (page == MAP_FAILED) {
      if (error_callback != NULL)
        error_callback(data, "mmap", errno);
      return NULL;
    }
    // backtrace_free takes the lock itself, so this must stay outside the locked part above. With
    // 4096-byte pages, a request for 100 bytes keeps 104 and frees 3992.
    if (rounded < asksize)
      backtrace_free(state, static_cast<char *>(page) + rounded,
                     asksize - rounded, error_callback, data);
    ret = page;
  }
  return ret;
}

void backtrace_free(backtrace_state *state, void *addr, size_t size,
                    backtrace_error_callback, void *) {
  // Only whole pages can be unmapped, so a 70000-byte block is listed instead with 4096-byte
  // pages. A failed munmap also falls through to the list.
  if (size >= unmap_threshold) {
    size_t pagesize = page_size();
    if ((reinterpret_cast<uintptr_t>(addr) & (pagesize - 1)) == 0 &&
        (size & (pagesize - 1)) == 0) {
      if (backtrace_sys_munmap(addr, size) == 0)
        return;
    }
  }
  // Listed blocks start on an 8-byte boundary (the spare room of a finished
  // vector need not).
  uintptr_t a = reinterpret_cast<uintptr_t>(addr);
  // An address ending in 3 skips 5 bytes, which are lost.
  size_t skip = ((a + 7) & ~static_cast<uintptr_t>(7)) - a;
  if (skip > 0) {
    if (size <= skip)
      return;
    addr = static_cast<char *>(addr) + skip;
    size -= skip;
  }
  // A busy lock means another thread is in the allocator: leak the block.
  if (lock_allocator(state)) {
    backtrace_free_locked(state, addr, size);
    unlock_allocator(state);
  }
}

void *backtrace_vector_grow(backtrace_state *state, size_t size,
                            backtrace_error_callback error_callback, void *data,
                            backtrace_vector *vec) {
  // A vector with nothing in use gets room for 16 items of this size. After that the needed size
  // is doubled, capped at one page while the need is below a page (3000 gives 4096, not 6000) and
  // rounded up to whole pages beyond it (5000 gives 12288).
  if (size > vec->alc) {
    size_t pagesize = page_size();
    size_t alc;
    size_t need = vec->size + size;
    int ok = need >= vec->size;
    if (vec->size == 0) {
      ok = size <= static_cast<size_t>(-1) / 16;
      alc = 16 * size;
    } else if (ok && need < pagesize) {
      alc = need * 2;
      if (alc > pagesize)
        alc = pagesize;
    } else {
      ok = ok && need <= static_cast<size_t>(-1) / 2;
      alc = need * 2;
      ok = ok && round_up(&alc, pagesize);
    }
    if (!ok) {
      if (error_callback != NULL)
        error_callback(data, "mmap", ENOMEM);
      return NULL;
    }
    void *base = backtrace_alloc(state, alc, error_callback, data);
    if (base == NULL)
      return NULL;
    // Copy before freeing, since the free may unmap the old block or write a list header into it.
    // After backtrace_vector_finish the base lies past the finished data, so only the spare room
    // is freed here.
    if (vec->base != NULL) {
      if (vec->size > 0)
        memcpy(base, vec->base, vec->size);
      backtrace_free(state, vec->base, vec->size + vec->alc, error_callback,
                     data);
    }
    vec->base = base;
    vec->alc = alc - vec->size;
  }
  void *ret = static_cast<char *>(vec->base) + vec->size;
  vec->size += size;
  vec->alc -= size;
  return ret;
}

void *backtrace_vector_finish(backtrace_state *, backtrace_vector *vec,
                              backtrace_error_callback, void *) {
  void *ret = vec->base;
  // The spare count stays as it is, so the next growth continues in the same block: after 13
  // finished bytes it starts at byte 13, with no alignment.
  vec->base = static_cast<char *>(vec->base) + vec->size;
  vec->size = 0;
  return ret;
}

int backtrace_vector_release(backtrace_state *state, backtrace_vector *vec,
                             backtrace_error_callback error_callback,
                             void *data) {
  if (vec->base != NULL && vec->alc > 0) {
    uintptr_t end = reinterpret_cast<uintptr_t>(vec->base) + vec->size;
    // The freed part starts on an 8-byte boundary after the data; spare room that does not reach
    // past it stays unused.
    uintptr_t aligned = (end + 7) & ~static_cast<uintptr_t>(7);
    size_t skip = aligned - end;
    if (vec->alc > skip)
      backtrace_free(state, reinterpret_cast<void *>(aligned), vec->alc - skip,
                     error_callback, data);
  }
  vec->alc = 0;
  // With no data left the base must be forgotten, or a later growth would free the same memory
  // again.
  if (vec->size == 0)
    vec->base = NULL;
  return 1;
}
