// Streams of grow, finish and free operations on an obstack, checked
// against a model: finished objects keep their addresses and contents until
// freed, the growing object holds exactly what was grown, every chunk the
// hooks hand out is released exactly once.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "support/memory-block.h"
#include "support/obstack.h"

namespace {

struct input {
  const std::uint8_t *p;
  std::size_t n;

  bool empty() const { return n == 0; }
  unsigned byte() {
    if (n == 0)
      return 0;
    n--;
    return *p++;
  }
  unsigned u16() { return byte() | byte() << 8; }
};

// Chunks handed out by the counting hooks and not yet released.
std::set<void *> live_chunks;

void *counting_alloc(std::size_t size) {
  void *p = std::malloc(size);
  if (p == nullptr)
    std::abort();
  live_chunks.insert(p);
  return p;
}

void counting_free(void *p) {
  if (live_chunks.erase(p) != 1)
    std::abort();  // released twice, or never handed out
  std::free(p);
}

void *counting_alloc_arg(void *arg, std::size_t size) {
  if (arg != &live_chunks)
    std::abort();
  return counting_alloc(size);
}

void counting_free_arg(void *arg, void *p) {
  if (arg != &live_chunks)
    std::abort();
  counting_free(p);
}

void check(bool ok) {
  if (!ok)
    std::abort();
}

struct object {
  char *addr;
  std::string data;
};

struct tester {
  obstack ob{};
  int hooks = 0;  // 0 counting, 1 counting with extra arg, 2 pool
  std::size_t size = 0;
  std::size_t begin_alignment = 0;  // as given to begin, 0 for the default
  std::size_t alignment = 16;       // in effect
  std::vector<object> objects;
  std::string growing;
  std::size_t total = 0;  // bytes grown since the last begin
  unsigned char fill = 0;

  void begin() {
    switch (hooks) {
    case 0:
      obstack_specify_allocation(&ob, size, begin_alignment, counting_alloc, counting_free);
      break;
    case 1:
      _obstack_begin_1(&ob, size, begin_alignment, counting_alloc_arg, counting_free_arg, &live_chunks);
      break;
    default:
      obstack_specify_allocation(&ob, size, begin_alignment, mempool_obstack_chunk_alloc,
                                 mempool_obstack_chunk_free);
      break;
    }
    objects.clear();
    growing.clear();
    total = 0;
  }

  void free_all() {
    obstack_free(&ob, nullptr);
    check(ob.chunk == nullptr);
    if (hooks != 2)
      check(live_chunks.empty());
  }

  std::string bytes(std::size_t n) {
    total += n;
    std::string s(n, 0);
    for (std::size_t i = 0; i < n; i++)
      s[i] = (char)fill++;
    return s;
  }

  // Records a finished object; one with contents starts at a multiple of
  // the alignment.
  void add_object(char *addr, const std::string &data) {
    if (!data.empty())
      check((std::uintptr_t)addr % alignment == 0);
    objects.push_back({addr, data});
  }

  void finish() {
    char *addr = (char *)obstack_finish(&ob);
    check(ob.next_free == ob.object_base);
    add_object(addr, growing);
    growing.clear();
  }

  void check_invariants() {
    check(obstack_object_size(&ob) == growing.size());
    check(std::memcmp(obstack_base(&ob), growing.data(), growing.size()) == 0);
    check((std::uintptr_t)ob.chunk < (std::uintptr_t)ob.object_base);
    check(ob.object_base <= ob.next_free && ob.next_free <= ob.chunk_limit);
    check(ob.chunk_limit == ob.chunk->limit);
    std::size_t chunks = 0;
    for (_obstack_chunk *c = ob.chunk; c != nullptr; c = c->prev) {
      chunks++;
      if (hooks != 2)
        check(live_chunks.count(c) == 1);
    }
    if (hooks != 2)
      check(chunks == live_chunks.size());
  }

  void check_objects() {
    for (const object &o : objects) {
      check(std::memcmp(o.addr, o.data.data(), o.data.size()) == 0);
      check(_obstack_allocated_p(&ob, o.addr) == 1);
    }
  }

  void step(input &in) {
    unsigned op = in.byte() % 14;
    switch (op) {
    case 0: {  // grow
      std::string s = bytes(in.byte());
      obstack_grow(&ob, s.data(), s.size());
      growing += s;
      break;
    }
    case 1: {  // one byte
      std::string s = bytes(1);
      obstack_1grow(&ob, s[0]);
      growing += s;
      break;
    }
    case 2: {  // grow with terminator
      std::string s = bytes(in.byte());
      obstack_grow0(&ob, s.data(), s.size());
      growing += s;
      growing += '\0';
      break;
    }
    case 3: {  // blank, then fill what was added
      std::size_t n = in.byte();
      obstack_blank(&ob, n);
      std::string s = bytes(n);
      if (n != 0)
        std::memcpy(ob.next_free - n, s.data(), n);
      growing += s;
      break;
    }
    case 4:
      finish();
      break;
    case 5: {  // allocate
      std::size_t n = in.byte();
      std::string s = bytes(n);
      char *p = (char *)obstack_alloc(&ob, n);
      if (n != 0)
        std::memcpy(p + growing.size(), s.data(), n);
      // The model sees the allocation as a grow (of whatever was growing)
      // and a finish.
      growing += s;
      add_object(p, growing);
      growing.clear();
      break;
    }
    case 6:
    case 7: {  // copy, copy with terminator
      std::string s = bytes(in.byte());
      if (!growing.empty())
        finish();
      char *p = (char *)(op == 6 ? obstack_copy(&ob, s.data(), s.size())
                                 : obstack_copy0(&ob, s.data(), s.size()));
      if (op == 7)
        s += '\0';
      add_object(p, s);
      break;
    }
    case 8: {  // free to an object, or to the growing object's start
      std::size_t k = objects.empty() ? 0 : in.byte() % (objects.size() + 1);
      void *to = k < objects.size() ? objects[k].addr : obstack_base(&ob);
      obstack_free(&ob, to);
      if (k < objects.size())
        objects.resize(k);
      growing.clear();
      break;
    }
    case 9:  // free everything and begin again
      free_all();
      begin();
      break;
    case 10: {
      void *p = &objects;
      obstack_ptr_grow(&ob, p);
      growing.append((const char *)&p, sizeof p);
      break;
    }
    case 11: {
      int v = (int)(in.u16() * 40503u);
      obstack_int_grow(&ob, v);
      growing.append((const char *)&v, sizeof v);
      break;
    }
    case 12: {  // a large grow, to reach chunks bigger than the default
      std::string s = bytes(in.u16() * 2);
      obstack_grow(&ob, s.data(), s.size());
      growing += s;
      break;
    }
    case 13: {  // room without growth
      std::size_t n = in.u16();
      obstack_make_room(&ob, n);
      check(obstack_room(&ob) >= n);
      break;
    }
    }
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  input in{data, size};
  tester t;
  unsigned cfg = in.byte();
  static const std::size_t sizes[] = {0, 1, 24, 100, 256, 4064, 65536, 65535};
  t.hooks = cfg % 3;
  t.size = sizes[(cfg / 3) % 8];
  unsigned a = in.byte() % 9;  // 0 (the default 16), or 1 to 128
  t.begin_alignment = a == 0 ? 0 : (std::size_t)1 << (a - 1);
  t.alignment = a == 0 ? 16 : t.begin_alignment;
  t.begin();

  unsigned steps = 0;
  while (!in.empty()) {
    t.step(in);
    t.check_invariants();
    if (++steps % 32 == 0)
      t.check_objects();
    // Keep each input cheap: start over once a few MiB went through.
    if (t.total > (4u << 20)) {
      t.check_objects();
      t.free_all();
      t.begin();
    }
  }
  t.check_objects();
  t.free_all();
  return 0;
}
