/*
 * Checks the pointer hash table in two ways: by replaying thousands of operations printed by a
 * Python model, and by direct tests of growth, deleted markers, traversal, emptying, allocation
 * failure, prime reductions and aborts. The table stores pointers to elements owned by the tests,
 * so those elements must keep their addresses and hashes while they are stored. Deletions are
 * logged in g_deleted and allocator calls in g_log; both are globals that have to be reset between
 * tests. The fixtures delete the table first and check or clear the logs afterwards.
 */
#include "support/hashtab.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <sstream>
#include <string>
#include <type_traits>
#include <unistd.h>
#include <vector>

namespace {

// ---------------------------------------------------------------------------
// Python reference model, written from the description of the table: the
// prime sizes, the probe rule, the three-quarters rule, rebuilding, the
// traversal shrink, emptying, and the three hashes.  It prints one line per
// case: the operation, a tab, and the expected result.

const char kModel[] = R"PY(
import random, sys
M32 = 0xffffffff
PRIMES = [7, 13, 31, 61, 127, 251, 509, 1021, 2039, 4093, 8191, 16381,
          32749, 65521, 131071, 262139, 524287, 1048573, 2097143, 4194301,
          8388593, 16777213, 33554393, 67108859, 134217689, 268435399,
          536870909, 1073741789, 2147483647, 4294967291]

def prime_index(n):
    for i, p in enumerate(PRIMES):
        if p >= n:
            return i
    raise ValueError(n)

def mix(a, b, c):
    a = ((a - b - c) & M32) ^ (c >> 13)
    b = ((b - c - a) & M32) ^ ((a << 8) & M32)
    c = ((c - a - b) & M32) ^ (b >> 13)
    a = ((a - b - c) & M32) ^ (c >> 12)
    b = ((b - c - a) & M32) ^ ((a << 16) & M32)
    c = ((c - a - b) & M32) ^ (b >> 5)
    a = ((a - b - c) & M32) ^ (c >> 3)
    b = ((b - c - a) & M32) ^ ((a << 10) & M32)
    c = ((c - a - b) & M32) ^ (b >> 15)
    return a, b, c

def lookup2(data, initval):
    a = b = 0x9e3779b9
    c = initval
    k = data
    while len(k) >= 12:
        a = (a + int.from_bytes(k[0:4], 'little')) & M32
        b = (b + int.from_bytes(k[4:8], 'little')) & M32
        c = (c + int.from_bytes(k[8:12], 'little')) & M32
        a, b, c = mix(a, b, c)
        k = k[12:]
    c = (c + len(data)) & M32
    for i, sh in ((10, 24), (9, 16), (8, 8)):
        if len(k) > i:
            c = (c + (k[i] << sh)) & M32
    for i, sh in ((7, 24), (6, 16), (5, 8), (4, 0)):
        if len(k) > i:
            b = (b + (k[i] << sh)) & M32
    for i, sh in ((3, 24), (2, 16), (1, 8), (0, 0)):
        if len(k) > i:
            a = (a + (k[i] << sh)) & M32
    a, b, c = mix(a, b, c)
    return c

def string_hash(s):
    r = 0
    for ch in s:
        r = (r * 67 + ch - 113) & M32
    return r

def pointer_hash(v):
    a = (0x9e3779b9 + (v >> 32)) & M32
    b = (0x9e3779b9 + (v & M32)) & M32
    c = 0x42135234
    a, b, c = mix(a, b, c)
    return c

DEL = 'x'

class Table:
    def __init__(self, n):
        self.idx = prime_index(n)
        self.size = PRIMES[self.idx]
        self.slots = [None] * self.size
        self.ne = self.nd = self.searches = self.coll = self.dels = 0

    def state(self):
        return '%d %d %d %d %d %d' % (self.size, self.ne, self.nd,
                                      self.searches, self.coll, self.dels)

    def layout(self):
        return ','.join('.' if s is None else str(s) for s in self.slots)

    def steps(self, h):
        return h % self.size, 1 + h % (self.size - 2)

    def rebuild(self):
        live = self.ne - self.nd
        if live * 2 > self.size or (live * 8 < self.size and self.size > 32):
            self.idx = prime_index(live * 2)
        old = self.slots
        self.size = PRIMES[self.idx]
        self.slots = [None] * self.size
        for s in old:
            if s is None or s == DEL:
                continue
            i, step = self.steps(HASH[s])
            while self.slots[i] is not None:
                i += step
                if i >= self.size:
                    i -= self.size
            self.slots[i] = s
        self.ne, self.nd = live, 0

    def find(self, key, h):
        self.searches += 1
        i, step = self.steps(h)
        while True:
            s = self.slots[i]
            if s is None:
                return False
            if s != DEL and s == key:
                return True
            self.coll += 1
            i += step
            if i >= self.size:
                i -= self.size

    def find_slot(self, key, h, insert):
        if insert and self.ne * 4 >= self.size * 3:
            self.rebuild()
        self.searches += 1
        i, step = self.steps(h)
        first_del = None
        while True:
            s = self.slots[i]
            if s is None:
                break
            if s == DEL:
                if first_del is None:
                    first_del = i
            elif s == key:
                return 'old', i
            self.coll += 1
            i += step
            if i >= self.size:
                i -= self.size
        if not insert:
            return None
        if first_del is not None:
            self.nd -= 1
            self.slots[first_del] = None
            return 'new', first_del
        self.ne += 1
        return 'new', i

    def insert(self, key):
        kind, i = self.find_slot(key, HASH[key], True)
        if kind == 'new':
            self.slots[i] = key
        return '%s %d' % (kind, i)

    def remove(self, key):
        r = self.find_slot(key, HASH[key], False)
        if r is None:
            return 'absent'
        self.slots[r[1]] = DEL
        self.nd += 1
        self.dels += 1
        return 'removed %d' % r[1]

    def live(self):
        return sum(1 for s in self.slots if s is not None and s != DEL)

    def traverse(self, stop):
        if (self.ne - self.nd) * 8 < self.size and self.size > 32:
            self.rebuild()
        return 'visit %d' % min(stop, self.live())

    def empty(self):
        self.dels += self.live()
        if self.size > 131072:
            self.idx = 5
            self.size = PRIMES[5]
            self.slots = [None] * self.size
        else:
            self.slots = [None] * self.size
        self.ne = self.nd = 0
        return 'emptied'

rng = random.Random(20240611)
out = sys.stdout

for n in range(0, 41):
    data = bytes(rng.randrange(256) for _ in range(n))
    for iv in (0, 1, 0x9e3779b9, M32, rng.randrange(1 << 32)):
        out.write('HI %s %d\t%d\n' % (data.hex() or '-', iv, lookup2(data, iv)))
for _ in range(50):
    s = bytes(rng.randrange(1, 256) for _ in range(rng.randrange(0, 30)))
    out.write('HS %s\t%d\n' % (s.hex() or '-', string_hash(s)))
for v in [0, 1, 8, M32, 1 << 32, (1 << 64) - 1] + [rng.randrange(1 << 64) for _ in range(30)]:
    out.write('HP %d\t%d\n' % (v, pointer_hash(v)))

HASH = {}
def hash_of(key, pool):
    if key not in HASH:
        HASH[key] = rng.choice(pool) if pool else rng.randrange(1 << 32)
    return HASH[key]

t = None
def op(line, result):
    out.write('%s\t%s | %s\n' % (line, result, t.state()))

def new_table(n):
    global t
    dels = 0
    if t is not None:
        dels = t.live()
    t = Table(n)
    out.write('S %d\t%d\n' % (n, dels))

def key_op(kind, key, pool=None):
    h = hash_of(key, pool)
    line = '%s %d %d' % (kind, key, h)
    if kind == 'I':
        op(line, t.insert(key))
    elif kind == 'F':
        op(line, 'hit' if t.find(key, h) else 'miss')
    elif kind == 'R':
        op(line, t.remove(key))

def layout():
    out.write('L\t%s\n' % t.layout())

# Growth from the smallest table, with finds of present and absent keys.
new_table(0)
for k in range(3000):
    key_op('I', k)
    if k % 7 == 0:
        key_op('F', rng.randrange(k + 1))
        key_op('F', 100000 + k)
    if k in (5, 6, 9, 10, 23, 24, 100, 999, 2999):
        layout()

# Heavy collisions: few distinct hashes, extremes among them, with removals
# that leave deleted markers and insertions that reuse them.
pool = [0, 1, 2, M32, M32 - 1, 7, 13, 0x80000000] + [rng.randrange(1 << 32) for _ in range(30)]
for start in (0, 13, 100):
    new_table(start)
    base = 200000 + start * 1000
    for i in range(4000):
        r = rng.random()
        key = base + rng.randrange(400)
        if r < 0.45:
            key_op('I', key, pool)
        elif r < 0.75:
            key_op('R', key, pool)
        elif r < 0.97:
            key_op('F', key, pool)
        elif r < 0.99:
            stop = rng.randrange(1, 50)
            op('T %d' % stop, t.traverse(stop))
        else:
            op('E', t.empty())
        if i % 500 == 0:
            layout()
    layout()

# Shrinking on traversal.
new_table(1000)
for k in range(300000, 300010):
    key_op('I', k)
op('T 1000000', t.traverse(1000000))
layout()

# Emptying a table of more than 1 MiB of slots, then using it again.
new_table(200000)
for k in range(400000, 400050):
    key_op('I', k)
op('E', t.empty())
layout()
for k in range(400000, 400400):
    key_op('I', k)
for k in range(399990, 400410, 3):
    key_op('F', k)
layout()

# A table just below the limit is only cleared.
new_table(131071)
for k in range(500000, 500020):
    key_op('I', k)
op('E', t.empty())
key_op('I', 500000)
key_op('F', 500001)
new_table(0)
)PY";

// The hash is stored beside the key instead of being computed from it, so a test can force any
// collision it wants by assigning the field.
struct Elem {
  unsigned key;
  hashval_t hash;
};

hashval_t elem_hash(const void *p) {
  return static_cast<const Elem *>(p)->hash;
}

// Equality looks at the key alone. A separate copy with the same key therefore finds the stored
// element, provided its hash is the same too, since the hash selects the probe path.
int elem_eq(const void *a, const void *b) {
  return static_cast<const Elem *>(a)->key == static_cast<const Elem *>(b)->key;
}

// Every call of the deletion function, in order.
std::vector<const Elem *> g_deleted;

// Logs the pointer and releases nothing, because the elements live in vectors owned by the tests.
void elem_del(void *p) {
  g_deleted.push_back(static_cast<const Elem *>(p));
}

// Writes the model to a temporary script, runs it with python3 and returns all it printed. An
// empty string is the one failure signal, whether the file, the write, the launch or the script
// failed.
std::string run_model() {
  char path[] = "/tmp/htab-model-XXXXXX.py";
  // The 3 is the length of the ".py" suffix, which mkstemps has to leave alone while it replaces
  // the X characters before it.
  int fd = mkstemps(path, 3);
  if (fd < 0)
    return "";
  // The array size includes the literal's terminating NUL, which must not end up in the script.
  size_t len = sizeof kModel - 1;
  bool ok = write(fd, kModel, len) == static_cast<ssize_t>(len);
  close(fd);
  std::string out;
  if (ok) {
    std::string cmd = std::string("python3 ") + path;
    FILE *f = popen(cmd.c_str(), "r");
    if (f != nullptr) {
      char buf[65536];
      size_t n;
      while ((n = fread(buf, 1, sizeof buf, f)) > 0)
        out.append(buf, n);
      // A non-zero exit throws away the partial output, so a model that broke halfway cannot pass
      // as a shorter run.
      if (pclose(f) != 0)
        out.clear();
    }
  }
  unlink(path);
  return out;
}

// A lone "-" stands for no bytes, because reading with >> cannot yield an empty word. Otherwise
// each pair of digits is one byte: "0a1b" gives 10 and 27.
std::vector<unsigned char> from_hex(const std::string &s) {
  std::vector<unsigned char> v;
  if (s == "-")
    return v;
  for (size_t i = 0; i + 1 < s.size(); i += 2)
    v.push_back(static_cast<unsigned char>(std::stoul(s.substr(i, 2), nullptr, 16)));
  return v;
}

// Replays the model's cases against the table and the hashes; the first
// differing line of each kind is reported with its line number.
class ModelReplay {
 public:
  // Splits each line at its first tab into operation and expected result, and applies the
  // operations in order, since each one builds on the table left by those before it. After a
  // mismatch the table may have drifted from the model, so the sixth failure ends the replay.
  void run(const std::string &text) {
    std::istringstream in(text);
    std::string line;
    int lineno = 0;
    while (std::getline(in, line)) {
      ++lineno;
      size_t tab = line.find('\t');
      ASSERT_NE(tab, std::string::npos) << line;
      std::string what = line.substr(0, tab);
      std::string expected = line.substr(tab + 1);
      std::string got = apply(what);
      if (got != expected) {
        ADD_FAILURE() << "model line " << lineno << ": " << what << "\n  expected: "
                      << expected.substr(0, 300) << "\n       got: " << got.substr(0, 300);
        if (++failures_ > 5)
          break;
      }
      ++cases_;
    }
    // The model's last line creates one more table, which makes the deletion count of the table
    // before it visible. That final table is still open here.
    if (table_ != nullptr)
      htab_delete(table_);
  }

  int cases() const { return cases_; }

 private:
  // The key is the index, so one key maps to one address for the whole replay. That is what lets
  // apply compare pointers to tell whether the table returned the right element.
  Elem *elem(unsigned key, hashval_t hash) {
    if (key >= elems_.size())
      abort(); // growing would move elements the table points to
    elems_[key].key = key;
    elems_[key].hash = hash;
    return &elems_[key];
  }

  // The six numbers and their order must match the model's state method. The last one, the number
  // of deletion calls, restarts when an S operation clears g_deleted.
  std::string state() {
    std::ostringstream s;
    s << table_->size << ' ' << table_->n_elements << ' ' << table_->n_deleted << ' '
      << table_->searches << ' ' << table_->collisions << ' ' << g_deleted.size();
    return s.str();
  }

  // Mirrors the model's layout line: a dot for an empty slot, x for a deleted marker, otherwise
  // the key. Slots holding nothing, key 5 and a marker print as ".,5,x".
  std::string layout() {
    std::string s;
    for (size_t i = 0; i < table_->size; i++) {
      if (i)
        s += ',';
      void *p = table_->entries[i];
      if (p == nullptr)
        s += '.';
      else if (p == HTAB_DELETED_ENTRY)
        s += 'x';
      else
        s += std::to_string(static_cast<Elem *>(p)->key);
    }
    return s;
  }

  // info[0] is the number of visits still allowed and info[1] the number made; the zero returned
  // when the allowance runs out stops the walk. With an allowance of 2 and five live elements it
  // is called twice. The allowance must start at 1 or more, as decrementing an unsigned 0 would
  // wrap.
  static int count_visit(void **slot, void *info) {
    EXPECT_NE(*slot, nullptr);
    EXPECT_NE(*slot, HTAB_DELETED_ENTRY);
    auto *left = static_cast<unsigned long *>(info);
    --left[0];
    ++left[1];
    return left[0] != 0;
  }

  // Carries out one operation and returns text in the model's format. Hash operations, S and L
  // return their result alone; the others append the counters, so a wrong probe count shows up
  // even when the answer is right. The early returns give texts the model does not print, which
  // run reports as mismatches.
  std::string apply(const std::string &what) {
    std::istringstream in(what);
    std::string op;
    in >> op;
    if (op == "HI") {
      std::string hex;
      unsigned long iv;
      in >> hex >> iv;
      std::vector<unsigned char> data = from_hex(hex);
      // An odd address shows that no word alignment is assumed.
      std::vector<unsigned char> shifted(data.size() + 1);
      if (!data.empty())
        memcpy(shifted.data() + 1, data.data(), data.size());
      // The same bytes and the same start value are hashed at two addresses one byte apart in
      // alignment. The results must agree before either is compared with the model.
      hashval_t a = iterative_hash(data.data(), data.size(), static_cast<hashval_t>(iv));
      hashval_t b =
          iterative_hash(shifted.data() + 1, data.size(), static_cast<hashval_t>(iv));
      return a == b ? std::to_string(a) : "unaligned mismatch";
    }
    if (op == "HS") {
      std::string hex;
      in >> hex;
      std::vector<unsigned char> data = from_hex(hex);
      // The string hash reads up to a NUL. The model draws these bytes from 1 to 255, so the one
      // added here is the first.
      data.push_back(0);
      return std::to_string(htab_hash_string(data.data()));
    }
    if (op == "HP") {
      unsigned long long v;
      in >> v;
      return std::to_string(htab_hash_pointer(reinterpret_cast<const void *>(
          static_cast<std::uintptr_t>(v))));
    }
    if (op == "S") {
      size_t n;
      in >> n;
      // Counts the deletion calls made by htab_delete alone, which the model expects to equal the
      // live elements of the old table. This has to be read before the log is cleared for the new
      // table.
      size_t before = g_deleted.size();
      if (table_ != nullptr)
        htab_delete(table_);
      size_t dels = g_deleted.size() - before;
      g_deleted.clear();
      table_ = htab_create(n, elem_hash, elem_eq, elem_del);
      return std::to_string(dels);
    }
    if (op == "L")
      return layout();
    std::string result;
    if (op == "I" || op == "F" || op == "R") {
      unsigned key;
      hashval_t hash;
      in >> key >> hash;
      Elem *e = elem(key, hash);
      if (op == "I") {
        // For a new element the table hands back an empty slot that the caller has to fill. The
        // slot's content therefore has to be examined for "new" or "old" before e is stored.
        void **slot = htab_find_slot(table_, e, INSERT);
        if (slot == nullptr)
          return "null slot";
        result = (*slot == nullptr ? "new " : "old ") + std::to_string(slot - table_->entries);
        if (*slot == nullptr)
          *slot = e;
        else if (*slot != e)
          return "slot holds another element";
      } else if (op == "F") {
        void *found = htab_find(table_, e);
        if (found != nullptr && found != e)
          return "found another element";
        result = found ? "hit" : "miss";
      } else {
        // Removal alternates between the two ways of removing; the lookup
        // that finds the slot number is not counted for htab_remove_elt,
        // which makes its own.
        unsigned searches = table_->searches, collisions = table_->collisions;
        // NO_INSERT returns null for an absent element and leaves the slots as they are, which is
        // the model's "absent" case.
        void **slot = htab_find_slot(table_, e, NO_INSERT);
        if (slot == nullptr) {
          result = "absent";
        } else {
          result = "removed " + std::to_string(slot - table_->entries);
          // The counter is tested before it is raised, so the first removal goes through
          // htab_remove_elt and the second through htab_clear_slot.
          if ((removals_++ & 1) != 0) {
            htab_clear_slot(table_, slot);
          } else {
            table_->searches = searches;
            table_->collisions = collisions;
            htab_remove_elt(table_, e);
            if (*slot != HTAB_DELETED_ENTRY)
              return "htab_remove_elt marked another slot";
          }
        }
      }
    } else if (op == "T") {
      unsigned long info[2];
      in >> info[0];
      info[1] = 0;
      // The walk may first rebuild a sparse table, so the size in the state appended below can
      // differ from the one before the call.
      htab_traverse(table_, count_visit, info);
      result = "visit " + std::to_string(info[1]);
    } else if (op == "E") {
      htab_empty(table_);
      result = "emptied";
    } else {
      return "unknown op " + op;
    }
    // The first insertion into a 7-slot table, landing in slot 3, reads "new 3 | 7 1 0 1 0 0":
    // size, used, deleted, searches, collisions, deletion calls.
    return result + " | " + state();
  }

  htab_t table_ = nullptr;
  // Sized once and not grown, because the table keeps pointers into it. The largest key the model
  // uses is 500019, well below 600000.
  std::vector<Elem> elems_ = std::vector<Elem>(600000);
  int cases_ = 0;
  int failures_ = 0;
  unsigned removals_ = 0;
};

TEST(HtabModel, MatchesReferenceModel) {
  std::string text = run_model();
  ASSERT_FALSE(text.empty()) << "the python3 reference model did not run";
  g_deleted.clear();
  ModelReplay replay;
  replay.run(text);
  // Guards against a model that ends normally but prints too little to be a real check.
  EXPECT_GT(replay.cases(), 10000);
  g_deleted.clear();
}

// ---------------------------------------------------------------------------
// Fixture: a table of small elements whose hash is chosen by the test.

class HtabTest : public ::testing::Test {
 protected:
  // Runs before a table exists, so the resize cannot move elements that a table points to. The
  // multiplier is odd, so the products modulo 2^32 differ for different i and the default hashes
  // are distinct.
  void SetUp() override {
    g_deleted.clear();
    elems_.resize(4096);
    for (unsigned i = 0; i < elems_.size(); i++)
      elems_[i] = Elem{i, i * 2654435761u};
  }
  // The table goes first, because deleting it may add to g_deleted. A test that has already
  // deleted its table must set t_ to null or create another one, or the table would be deleted
  // twice.
  void TearDown() override {
    if (t_ != nullptr)
      htab_delete(t_);
    g_deleted.clear();
  }

  // Overwrites t_ without releasing it, so a test that needs a second table has to call
  // htab_delete first.
  void make(size_t n, htab_del del = nullptr) {
    t_ = htab_create(n, elem_hash, elem_eq, del);
  }
  // Stores e if its slot is empty and leaves an equal element in place. It returns null when the
  // table could not grow, or after reporting a slot outside the array, so that the bad address is
  // not written to.
  void **insert(Elem *e) {
    void **slot = htab_find_slot(t_, e, INSERT);
    if (slot == nullptr)
      return slot;
    if (slot < t_->entries || slot >= t_->entries + t_->size) {
      ADD_FAILURE() << "slot " << slot - t_->entries << " outside " << t_->size << " slots";
      return nullptr;
    }
    if (*slot == nullptr)
      *slot = e;
    return slot;
  }
  // SIZE_MAX means absent, a value that cannot be a slot number. The lookup goes through the table
  // and so raises its search counter as well.
  size_t slot_of(const Elem *e) {
    void **slot = htab_find_slot(t_, e, NO_INSERT);
    return slot == nullptr ? SIZE_MAX : static_cast<size_t>(slot - t_->entries);
  }

  std::vector<Elem> elems_;
  htab_t t_ = nullptr;
};

// A request is rounded up to the smallest prime in the table that is not below it: 13 stays 13, 14
// becomes 31 and 1022 becomes 2039. Both creation functions must agree on this.
TEST_F(HtabTest, CreationSizes) {
  struct Case {
    size_t request, slots;
    unsigned index;
  } cases[] = {{0, 7, 0}, {1, 7, 0}, {7, 7, 0}, {8, 13, 1}, {13, 13, 1}, {14, 31, 2},
               {100, 127, 4}, {128, 251, 5}, {1021, 1021, 7}, {1022, 2039, 8}};
  for (const Case &c : cases) {
    htab_t t = htab_create(c.request, elem_hash, elem_eq, nullptr);
    EXPECT_EQ(htab_size(t), c.slots) << c.request;
    EXPECT_EQ(t->size_prime_index, c.index) << c.request;
    EXPECT_EQ(htab_elements(t), 0u);
    EXPECT_EQ(t->n_deleted, 0u);
    EXPECT_EQ(htab_collisions(t), 0.0);
    for (size_t i = 0; i < t->size; i++)
      ASSERT_EQ(t->entries[i], nullptr);
    htab_delete(t);

    t = htab_try_create(c.request, elem_hash, elem_eq, nullptr);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(htab_size(t), c.slots) << c.request;
    htab_delete(t);
  }
}

// The fill check runs before an insertion and counts what is already there. The sixth finds 5
// used, and 20 < 21 keeps 7 slots; the seventh finds 6, and 24 >= 21 rebuilds to the prime for 2 x
// 6 = 12, which is 13.
TEST_F(HtabTest, SeventhInsertionGrowsSevenSlotsToThirteen) {
  make(0);
  for (unsigned i = 0; i < 6; i++) {
    ASSERT_NE(insert(&elems_[i]), nullptr);
    EXPECT_EQ(htab_size(t_), 7u) << "after insertion " << i + 1;
  }
  ASSERT_NE(insert(&elems_[6]), nullptr);
  EXPECT_EQ(htab_size(t_), 13u);
  EXPECT_EQ(t_->size_prime_index, 1u);
  EXPECT_EQ(htab_elements(t_), 7u);

  // The following sizes: each growth happens when the insertion finds
  // three quarters of the slots used, and goes to the prime for twice the
  // live count.
  std::vector<size_t> sizes{htab_size(t_)};
  for (unsigned i = 7; i < 2000; i++) {
    size_t before = htab_size(t_);
    // Read before the insertion, since the rule is about the count the insertion finds, not the
    // one it leaves.
    size_t used = t_->n_elements;
    insert(&elems_[i]);
    if (htab_size(t_) != before) {
      EXPECT_GE(used * 4, before * 3) << i;
      sizes.push_back(htab_size(t_));
    } else {
      EXPECT_LT(used * 4, before * 3) << i;
    }
  }
  // Traced once: 13 slots grow when 10 are used (40 >= 39), and the prime for 20 is 31. Those grow
  // at 24 used (96 >= 93), and the prime for 48 is 61.
  EXPECT_EQ(sizes, (std::vector<size_t>{13, 31, 61, 127, 251, 509, 1021, 2039, 4093}));
  for (unsigned i = 0; i < 2000; i++)
    ASSERT_EQ(htab_find(t_, &elems_[i]), &elems_[i]);
}

TEST_F(HtabTest, InsertingAnExistingElementReturnsItsSlot) {
  make(7);
  void **a = insert(&elems_[3]);
  // The copy has the same key and hash at another address, so finding the original shows that the
  // equality callback decides and not the pointer.
  Elem copy = elems_[3];
  void **b = htab_find_slot(t_, &copy, INSERT);
  EXPECT_EQ(a, b);
  EXPECT_EQ(*b, &elems_[3]);
  EXPECT_EQ(htab_elements(t_), 1u);
  EXPECT_EQ(htab_find(t_, &copy), &elems_[3]);
  EXPECT_EQ(htab_find_slot(t_, &elems_[4], NO_INSERT), nullptr);
  EXPECT_EQ(t_->n_elements, 1u);
}

TEST_F(HtabTest, InsertionReusesTheFirstDeletedSlotOnItsPath) {
  make(13);
  // Three elements on one probe path: home slot 5, step 1 + 5 % 11 = 6.
  for (unsigned i = 0; i < 3; i++)
    elems_[i].hash = 5;
  // The path is 5, then 5 + 6 = 11, then 17 - 13 = 4, which gives the three slots checked below.
  insert(&elems_[0]);
  insert(&elems_[1]);
  insert(&elems_[2]);
  EXPECT_EQ(slot_of(&elems_[0]), 5u);
  EXPECT_EQ(slot_of(&elems_[1]), 11u);
  EXPECT_EQ(slot_of(&elems_[2]), 4u);

  htab_remove_elt(t_, &elems_[1]);
  htab_remove_elt(t_, &elems_[0]);
  // A removal leaves n_elements at 3 and raises n_deleted instead; the live count is the
  // difference, 3 - 2 = 1. A marker has to stay, because an empty slot would cut the path to the
  // element in slot 4.
  EXPECT_EQ(t_->n_elements, 3u);
  EXPECT_EQ(t_->n_deleted, 2u);
  EXPECT_EQ(htab_elements(t_), 1u);
  // The element behind the markers is still found.
  EXPECT_EQ(htab_find(t_, &elems_[2]), &elems_[2]);

  elems_[9].hash = 5;
  // The search goes past the markers in 5 and 11 and the live element in 4 to the empty slot 10,
  // which proves the key absent. It then goes back to the first marker, so n_deleted drops by one
  // and n_elements stays.
  void **slot = insert(&elems_[9]);
  EXPECT_EQ(slot - t_->entries, 5);
  EXPECT_EQ(t_->n_elements, 3u);
  EXPECT_EQ(t_->n_deleted, 1u);
  EXPECT_EQ(t_->entries[11], HTAB_DELETED_ENTRY);

  // A lookup that is not an insertion leaves the markers alone.
  elems_[10].hash = 5;
  EXPECT_EQ(htab_find_slot(t_, &elems_[10], NO_INSERT), nullptr);
  EXPECT_EQ(t_->n_deleted, 1u);
  EXPECT_EQ(t_->entries[11], HTAB_DELETED_ENTRY);
}

TEST_F(HtabTest, DeletedMarkersCountUntilASameSizeRebuild) {
  make(13, elem_del);
  for (unsigned i = 0; i < 9; i++)
    insert(&elems_[i]);
  for (unsigned i = 0; i < 6; i++)
    htab_remove_elt(t_, &elems_[i]);
  EXPECT_EQ(g_deleted.size(), 6u);
  EXPECT_EQ(t_->n_elements, 9u);
  EXPECT_EQ(t_->n_deleted, 6u);

  // Removing an absent element changes nothing.
  htab_remove_elt(t_, &elems_[0]);
  EXPECT_EQ(t_->n_deleted, 6u);
  EXPECT_EQ(g_deleted.size(), 6u);

  // Give the new element a home slot that is empty so it does not reuse a
  // marker: 9 of 13 used, 9 x 4 < 39.
  size_t home = 0;
  // A marker is not null, so the loop passes over it as well as over live elements. It ends within
  // the array because 9 of the 13 slots are used.
  while (t_->entries[home] != nullptr)
    home++;
  // The hash is below 13, so it is its own remainder and names the home slot directly.
  elems_[100].hash = static_cast<hashval_t>(home);
  insert(&elems_[100]);
  EXPECT_EQ(t_->n_elements, 10u);
  EXPECT_EQ(htab_size(t_), 13u);

  // 10 x 4 >= 39: the next insertion rebuilds first.  Four live entries
  // keep the size (neither 8 > 13 nor 32 < 13) and only lose the markers.
  insert(&elems_[101]);
  EXPECT_EQ(htab_size(t_), 13u);
  EXPECT_EQ(t_->n_deleted, 0u);
  EXPECT_EQ(t_->n_elements, 5u);
  for (size_t i = 0; i < t_->size; i++)
    EXPECT_NE(t_->entries[i], HTAB_DELETED_ENTRY);
  for (unsigned i : {6u, 7u, 8u, 100u, 101u})
    EXPECT_EQ(htab_find(t_, &elems_[i]), &elems_[i]);
  // Dropping the markers in a rebuild must not call the deletion function again for elements
  // already removed.
  EXPECT_EQ(g_deleted.size(), 6u);

  // 31 slots are not more than 32: three live entries among 24 used slots
  // still give a same-size rebuild, not a shrink.
  htab_delete(t_);
  make(31);
  for (unsigned i = 0; i < 24; i++)
    insert(&elems_[i]);
  for (unsigned i = 0; i < 21; i++)
    htab_remove_elt(t_, &elems_[i]);
  ASSERT_EQ(t_->n_elements, 24u);
  // Finds 24 used, and 96 >= 93 triggers the rebuild. Although 3 x 8 = 24 is below 31, the shrink
  // rule also asks for more than 32 slots, so the size remains.
  insert(&elems_[200]);
  EXPECT_EQ(htab_size(t_), 31u);
  EXPECT_EQ(t_->n_deleted, 0u);
  EXPECT_EQ(htab_elements(t_), 4u);
}

TEST_F(HtabTest, TraverseShrinksFirst) {
  make(1000);
  ASSERT_EQ(htab_size(t_), 1021u);
  for (unsigned i = 0; i < 10; i++)
    insert(&elems_[i]);

  // State passed through the walk's void pointer. The table is part of it so that the callback can
  // turn a slot address into an index, and SIZE_MAX as the limit means the walk is not cut short.
  struct Walk {
    std::vector<size_t> slots;
    htab_t t;
    size_t stop_after;
  } walk{{}, t_, SIZE_MAX};
  // The lambda captures nothing, so it converts to the plain function pointer the table takes;
  // everything it needs comes through info.
  auto visit = [](void **slot, void *info) -> int {
    auto *w = static_cast<Walk *>(info);
    // The array is read from the table on each visit. A pointer saved before the walk would be
    // stale once htab_traverse has rebuilt the table.
    w->slots.push_back(static_cast<size_t>(slot - w->t->entries));
    return w->slots.size() < w->stop_after;
  };

  // Without resizing: the size stays, every live slot in index order.
  htab_traverse_noresize(t_, visit, &walk);
  EXPECT_EQ(htab_size(t_), 1021u);
  ASSERT_EQ(walk.slots.size(), 10u);
  EXPECT_TRUE(std::is_sorted(walk.slots.begin(), walk.slots.end()));

  walk.slots.clear();
  htab_traverse(t_, visit, &walk);
  // Ten live elements in 1021 slots are sparse (80 < 1021), so the rebuild picks the prime for 20,
  // which is 31.
  EXPECT_EQ(htab_size(t_), 31u);
  EXPECT_EQ(t_->size_prime_index, 2u);
  ASSERT_EQ(walk.slots.size(), 10u);
  EXPECT_TRUE(std::is_sorted(walk.slots.begin(), walk.slots.end()));
  for (size_t s : walk.slots)
    EXPECT_LT(s, 31u);
  for (unsigned i = 0; i < 10; i++)
    EXPECT_EQ(htab_find(t_, &elems_[i]), &elems_[i]);

  // A zero result stops the walk; 31 slots is not over 32, so no shrink.
  walk.slots.clear();
  walk.stop_after = 3;
  htab_traverse(t_, visit, &walk);
  EXPECT_EQ(walk.slots.size(), 3u);
  EXPECT_EQ(htab_size(t_), 31u);

  // Even with three live entries (3 x 8 < 31) a 31-slot table stays.
  for (unsigned i = 3; i < 10; i++)
    htab_remove_elt(t_, &elems_[i]);
  walk.slots.clear();
  walk.stop_after = SIZE_MAX;
  htab_traverse(t_, visit, &walk);
  EXPECT_EQ(walk.slots.size(), 3u);
  EXPECT_EQ(htab_size(t_), 31u);
  EXPECT_EQ(t_->n_deleted, 7u) << "no rebuild at all";
}

// The first pass deletes the table outright and the second empties it before deleting it. Both
// must hand over the live elements in descending slot order.
TEST_F(HtabTest, DeletionRunsFromTheLastSlotToTheFirst) {
  for (bool empty_first : {false, true}) {
    g_deleted.clear();
    make(61, elem_del);
    for (unsigned i = 0; i < 30; i++)
      insert(&elems_[i]);
    // Leaves a marker in the array that the release has to skip. The log is cleared next so that
    // this removal's own call does not count.
    htab_remove_elt(t_, &elems_[4]);
    g_deleted.clear();
    std::vector<const Elem *> expected;
    // Testing before decrementing lets the unsigned index count down through 0 without wrapping.
    for (size_t i = t_->size; i-- > 0;) {
      void *p = t_->entries[i];
      if (p != nullptr && p != HTAB_DELETED_ENTRY)
        expected.push_back(static_cast<const Elem *>(p));
    }
    if (empty_first) {
      htab_empty(t_);
      EXPECT_EQ(g_deleted, expected);
      EXPECT_EQ(htab_size(t_), 61u);
      EXPECT_EQ(htab_elements(t_), 0u);
      EXPECT_EQ(t_->n_deleted, 0u);
      for (size_t i = 0; i < t_->size; i++)
        ASSERT_EQ(t_->entries[i], nullptr);
      g_deleted.clear();
      // The elements were already handed over when the table was emptied, so deleting it must not
      // hand them over a second time.
      htab_delete(t_);
      EXPECT_TRUE(g_deleted.empty());
    } else {
      htab_delete(t_);
      EXPECT_EQ(g_deleted, expected);
    }
    // The table is gone by now; a stale pointer would make TearDown delete it again.
    t_ = nullptr;
  }
}

TEST_F(HtabTest, EmptyingABigTableReplacesItsArray) {
  // 262139 slots (2 MiB of pointers): replaced by 251 slots, whose row must
  // be the one the reductions use.
  make(131073, elem_del);
  ASSERT_EQ(htab_size(t_), 262139u);
  for (unsigned i = 0; i < 100; i++)
    insert(&elems_[i]);
  htab_empty(t_);
  EXPECT_EQ(g_deleted.size(), 100u);
  EXPECT_EQ(htab_size(t_), 251u);
  // Row 5 belongs to 251 slots. A row left over from the old size would reduce hashes to indexes
  // far outside the new array, which the range check in insert would report.
  EXPECT_EQ(t_->size_prime_index, 5u);
  EXPECT_EQ(htab_elements(t_), 0u);
  // Hashes far above the small size exercise the reduction of row 5.
  for (unsigned i = 0; i < 4000; i++) {
    // Hashes may be changed here because the table is empty; changing that of a stored element
    // would take it off its probe path. The largest subtraction is 3999 x 7919, about 32 million,
    // so the values do not wrap and stay distinct.
    elems_[i].hash = 0xffffffffu - i * 7919u;
    ASSERT_NE(insert(&elems_[i]), nullptr);
  }
  for (unsigned i = 0; i < 4000; i++)
    ASSERT_EQ(htab_find(t_, &elems_[i]), &elems_[i]);
  // The last growth happens with 3070 of 4093 slots used, as 12280 >= 12279, and the prime for
  // 6140 is 8191. Those slots have room for all 4000 elements.
  EXPECT_EQ(htab_size(t_), 8191u);

  // Just under the limit the array is only cleared.
  htab_delete(t_);
  make(131071);
  ASSERT_EQ(htab_size(t_), 131071u);
  // Remembered to show that emptying kept this very array instead of allocating another of the
  // same size.
  void **entries = t_->entries;
  insert(&elems_[1]);
  htab_empty(t_);
  EXPECT_EQ(htab_size(t_), 131071u);
  EXPECT_EQ(t_->entries, entries);
  EXPECT_EQ(htab_find(t_, &elems_[1]), nullptr);
}

// Allocators that count their calls and can be told to fail.
struct AllocLog {
  int calls = 0;
  int frees = 0;
  int fail_at = -1; // the call number that fails, or -1
  void *arg_seen = nullptr;
  // Blocks handed out and not yet returned; HtabAllocTest requires this to be empty at the end of
  // each test.
  std::vector<void *> live;
};
// A global, because the plain allocator callbacks take no argument through which a log could be
// passed.
AllocLog g_log;

// Calls are numbered from 0, so fail_at = 0 fails the first one. A failing call still counts, and
// that is why a retry afterwards gets memory. The blocks come from calloc, so new slots start out
// as null pointers.
void *log_alloc(size_t n, size_t size) {
  if (g_log.calls++ == g_log.fail_at)
    return nullptr;
  void *p = calloc(n, size);
  g_log.live.push_back(p);
  return p;
}

// A pointer that is not in the log is reported and not freed, so a wrong or repeated release
// becomes a test failure instead of heap damage.
void log_free(void *p) {
  g_log.frees++;
  for (auto it = g_log.live.begin(); it != g_log.live.end(); ++it)
    if (*it == p) {
      g_log.live.erase(it);
      free(p);
      return;
    }
  ADD_FAILURE() << "freed a block this allocator did not give";
}

// Records the argument and then shares the log with the plain form, so counts and planned failures
// work the same for both.
void *log_alloc_arg(void *arg, size_t n, size_t size) {
  g_log.arg_seen = arg;
  return log_alloc(n, size);
}

void log_free_arg(void *arg, void *p) {
  g_log.arg_seen = arg;
  log_free(p);
}

int g_tab_calls;
// Forwards to log_alloc, so its calls are counted twice: creating a typed table gives g_tab_calls
// 1 for the record but g_log.calls 2 for record and slots.
void *tab_alloc(size_t n, size_t size) {
  ++g_tab_calls;
  return log_alloc(n, size);
}

class HtabAllocTest : public HtabTest {
 protected:
  void SetUp() override {
    HtabTest::SetUp();
    g_log = AllocLog();
    g_tab_calls = 0;
  }
  // The base class deletes the table first. Checking before that would report the table's own
  // blocks as left over.
  void TearDown() override {
    HtabTest::TearDown();
    EXPECT_TRUE(g_log.live.empty()) << "blocks left: " << g_log.live.size();
  }
};

// The record is allocated first (call 0) and the slots second (call 1), so fail_at picks which of
// the two fails. Each part starts from a fresh log to keep these numbers valid.
TEST_F(HtabAllocTest, CreationFormsAndTheirFailures) {
  // Record and slots from the caller's allocator, released with its free.
  t_ = htab_create_alloc(8, elem_hash, elem_eq, nullptr, log_alloc, log_free);
  ASSERT_NE(t_, nullptr);
  EXPECT_EQ(htab_size(t_), 13u);
  EXPECT_EQ(g_log.calls, 2);
  htab_delete(t_);
  t_ = nullptr;
  EXPECT_EQ(g_log.frees, 2);

  // The record fails: nothing else is asked for.
  g_log = AllocLog();
  g_log.fail_at = 0;
  EXPECT_EQ(htab_create_alloc(8, elem_hash, elem_eq, nullptr, log_alloc, log_free), nullptr);
  EXPECT_EQ(g_log.calls, 1);

  // The slots fail: the record is given back.
  g_log = AllocLog();
  g_log.fail_at = 1;
  EXPECT_EQ(htab_create_alloc(8, elem_hash, elem_eq, nullptr, log_alloc, log_free), nullptr);
  EXPECT_EQ(g_log.frees, 1);

  // Typed: the record from its own allocator, the slots from the other.
  g_log = AllocLog();
  t_ = htab_create_typed_alloc(100, elem_hash, elem_eq, nullptr, tab_alloc, log_alloc,
                               log_free);
  ASSERT_NE(t_, nullptr);
  EXPECT_EQ(g_tab_calls, 1);
  EXPECT_EQ(g_log.calls, 2);
  EXPECT_EQ(htab_size(t_), 127u);
  // 200 elements do not fit the 127 slots, which forces growth and shows which allocator it uses.
  for (unsigned i = 0; i < 200; i++)
    insert(&elems_[i]);
  EXPECT_EQ(g_tab_calls, 1) << "growth must use the slot allocator";
  htab_delete(t_);
  t_ = nullptr;

  // Typed, slots fail, no free function: the record cannot be returned.
  g_log = AllocLog();
  g_log.fail_at = 1;
  EXPECT_EQ(htab_create_typed_alloc(8, elem_hash, elem_eq, nullptr, tab_alloc, log_alloc,
                                    nullptr),
            nullptr);
  EXPECT_EQ(g_log.frees, 0);
  ASSERT_EQ(g_log.live.size(), 1u);
  // With no free function the record stays with the test, which releases it and clears the list so
  // that the check in TearDown holds.
  free(g_log.live[0]);
  g_log.live.clear();

  // With an argument: passed first to every allocation and release.
  g_log = AllocLog();
  // Its address is what counts; the value is not read.
  int arg;
  t_ = htab_create_alloc_ex(0, elem_hash, elem_eq, nullptr, &arg, log_alloc_arg,
                            log_free_arg);
  ASSERT_NE(t_, nullptr);
  EXPECT_EQ(g_log.arg_seen, &arg);
  EXPECT_EQ(htab_size(t_), 7u);
  for (unsigned i = 0; i < 20; i++)
    insert(&elems_[i]);
  EXPECT_EQ(htab_size(t_), 31u);
  // Reset so that the check after htab_delete proves the release passed the argument, and not an
  // earlier allocation.
  g_log.arg_seen = nullptr;
  htab_delete(t_);
  t_ = nullptr;
  EXPECT_EQ(g_log.arg_seen, &arg);

  g_log = AllocLog();
  g_log.fail_at = 1;
  EXPECT_EQ(htab_create_alloc_ex(0, elem_hash, elem_eq, nullptr, &arg, log_alloc_arg,
                                 log_free_arg),
            nullptr);
  EXPECT_EQ(g_log.frees, 1);
}

TEST_F(HtabAllocTest, FailedGrowthLeavesTheTableUsable) {
  t_ = htab_create_alloc(0, elem_hash, elem_eq, nullptr, log_alloc, log_free);
  for (unsigned i = 0; i < 6; i++)
    insert(&elems_[i]);
  void **entries = t_->entries;
  // The next call has the number held in calls, so this makes exactly the allocation for the
  // growth fail. The counter then moves past it, and the insertion at the end of the test
  // succeeds.
  g_log.fail_at = g_log.calls;
  // Six of seven slots are used, so this insertion has to grow first. The null result must leave
  // array, size and elements as they were.
  EXPECT_EQ(htab_find_slot(t_, &elems_[6], INSERT), nullptr);
  EXPECT_EQ(htab_size(t_), 7u);
  EXPECT_EQ(t_->entries, entries);
  EXPECT_EQ(htab_elements(t_), 6u);
  for (unsigned i = 0; i < 6; i++)
    EXPECT_EQ(htab_find(t_, &elems_[i]), &elems_[i]);
  // Looking up never grows, so it still works.
  EXPECT_NE(htab_find_slot(t_, &elems_[0], NO_INSERT), nullptr);
  // Once memory is back the insertion succeeds.
  ASSERT_NE(insert(&elems_[6]), nullptr);
  EXPECT_EQ(htab_size(t_), 13u);
}

// Emptying a table this large asks for a smaller array. When that request fails, the old array has
// to be cleared and kept together with its size and row, since slots and row must match.
TEST_F(HtabAllocTest, EmptyWithoutAReplacementArrayClearsTheOldOne) {
  t_ = htab_create_alloc(131073, elem_hash, elem_eq, elem_del, log_alloc, log_free);
  ASSERT_NE(t_, nullptr);
  for (unsigned i = 0; i < 10; i++)
    insert(&elems_[i]);
  void **entries = t_->entries;
  g_log.fail_at = g_log.calls;
  htab_empty(t_);
  EXPECT_EQ(g_deleted.size(), 10u);
  EXPECT_EQ(t_->entries, entries);
  EXPECT_EQ(htab_size(t_), 262139u);
  EXPECT_EQ(t_->size_prime_index, 15u);
  EXPECT_EQ(htab_elements(t_), 0u);
  for (size_t i = 0; i < t_->size; i++)
    ASSERT_EQ(t_->entries[i], nullptr);
  insert(&elems_[3]);
  EXPECT_EQ(htab_find(t_, &elems_[3]), &elems_[3]);
}

// The table is created with the default allocator and pointer callbacks, which are then swapped
// before anything is stored. Swapping the hash with elements inside would leave them on the wrong
// paths.
TEST_F(HtabAllocTest, SetFunctionsExReplacesTheCallbacks) {
  t_ = htab_create(0, htab_hash_pointer, htab_eq_pointer, nullptr);
  int arg;
  htab_set_functions_ex(t_, elem_hash, elem_eq, elem_del, &arg, log_alloc_arg,
                        log_free_arg);
  Elem probe = elems_[5];
  for (unsigned i = 0; i < 10; i++)
    insert(&elems_[i]);
  // Growth used the with-argument allocator.
  EXPECT_EQ(g_log.calls, 1);
  EXPECT_EQ(g_log.arg_seen, &arg);
  EXPECT_EQ(htab_find(t_, &probe), &elems_[5]);
  htab_remove_elt(t_, &probe);
  ASSERT_EQ(g_deleted.size(), 1u);
  // The deletion function gets the stored element, not the probe that was used to look it up.
  EXPECT_EQ(g_deleted[0], &elems_[5]);
  // The table's plain free function releases what the with-argument
  // allocator gave (both are the C library's here).
  g_log.live.clear();
}

TEST_F(HtabTest, SearchesAndCollisions) {
  // Hash 2 in 13 slots has home slot 2 and step 1 + 2 % 11 = 3, so the elements land in 2, 5 and
  // 8. Each occupied slot passed on the way is one collision: 0 + 1 + 2 = 3.
  make(13);
  EXPECT_EQ(htab_collisions(t_), 0.0);
  for (unsigned i = 0; i < 3; i++)
    elems_[i].hash = 2;
  insert(&elems_[0]); // 1 search
  insert(&elems_[1]); // 1 search, 1 collision
  insert(&elems_[2]); // 1 search, 2 collisions
  EXPECT_EQ(t_->searches, 3u);
  EXPECT_EQ(t_->collisions, 3u);
  htab_find(t_, &elems_[2]); // 1 search, 2 collisions
  EXPECT_EQ(t_->searches, 4u);
  EXPECT_EQ(t_->collisions, 5u);
  EXPECT_DOUBLE_EQ(htab_collisions(t_), 5.0 / 4.0);
  elems_[3].hash = 2;
  EXPECT_EQ(htab_find(t_, &elems_[3]), nullptr); // 3 collisions, then empty
  EXPECT_EQ(t_->collisions, 8u);
}

// Here an element is identified by its address, so its key and hash play no part.
TEST_F(HtabTest, PointerTable) {
  t_ = htab_create(0, htab_hash_pointer, htab_eq_pointer, nullptr);
  for (unsigned i = 0; i < 1000; i++) {
    // The slot must be filled before the next insertion, because growth replaces the array it
    // points into.
    void **slot = htab_find_slot(t_, &elems_[i], INSERT);
    ASSERT_EQ(*slot, nullptr);
    *slot = &elems_[i];
  }
  EXPECT_EQ(htab_elements(t_), 1000u);
  for (unsigned i = 0; i < 1000; i++)
    ASSERT_EQ(htab_find(t_, &elems_[i]), &elems_[i]);
  EXPECT_EQ(htab_find(t_, &elems_[1000]), nullptr);
  EXPECT_TRUE(htab_eq_pointer(&elems_[1], &elems_[1]));
  EXPECT_FALSE(htab_eq_pointer(&elems_[1], &elems_[2]));
}

// htab_hash_pointer is a public variable a client may read or replace.
static_assert(std::is_same_v<decltype(htab_hash_pointer), htab_hash>);

// Each byte c turns the running value r into r * 67 + c - 113 modulo 2^32. For "a" that is 97 -
// 113 = -16, which wraps to 4294967280.
TEST(HtabHash, StringHashEdgeCases) {
  EXPECT_EQ(htab_hash_string(""), 0u);
  EXPECT_EQ(htab_hash_string("a"), 4294967280u);
  EXPECT_EQ(htab_hash_string("ab"), (97u - 113u) * 67u + 98u - 113u);
  // Bytes above 127 count as unsigned.
  EXPECT_EQ(htab_hash_string("\xff"), 255u - 113u);
}

// ---------------------------------------------------------------------------
// The prime table and its reductions.

TEST(HtabPrimes, TableRows) {
  EXPECT_EQ(prime_tab[0].prime, 7u);
  EXPECT_EQ(prime_tab[0].inv, 0x24924925u);
  EXPECT_EQ(prime_tab[0].inv_m2, 0x9999999bu);
  EXPECT_EQ(prime_tab[0].shift, 2u);
  EXPECT_EQ(prime_tab[29].prime, 4294967291u);
  EXPECT_EQ(prime_tab[29].inv, 6u);
  EXPECT_EQ(prime_tab[29].inv_m2, 8u);
  EXPECT_EQ(prime_tab[29].shift, 31u);
  for (unsigned k = 0; k < HTAB_PRIME_TAB_ROWS; k++) {
    // Row k holds the largest prime below 2^(k + 3): 7 below 8 in row 0. The last row's limit is
    // 2^32, which needs a 64-bit type.
    std::uint64_t limit = std::uint64_t(1) << (k + 3);
    hashval_t p = prime_tab[k].prime;
    EXPECT_LT(p, limit);
    // The largest prime below the power of two: no prime in between.
    for (std::uint64_t q = std::uint64_t(p) + 1; q < limit; q++) {
      bool prime = true;
      for (std::uint64_t d = 2; d * d <= q && prime; d++)
        prime = q % d != 0;
      EXPECT_FALSE(prime) << q;
    }
    // Trial division up to the square root shows that the entry itself is prime. The 64-bit
    // divisor keeps d * d from wrapping.
    for (std::uint64_t d = 2; d * d <= p; d++)
      ASSERT_NE(p % d, 0u) << p;
  }
}

TEST(HtabPrimes, ReductionsEqualTheRemainder) {
  // The fixed seed makes each run test the same values, so a failure can be repeated.
  std::mt19937 rng(12345);
  for (unsigned k = 0; k < HTAB_PRIME_TAB_ROWS; k++) {
    const prime_ent &e = prime_tab[k];
    std::vector<hashval_t> xs = {0u, 1u, 2u, 0x7fffffffu, 0x80000000u, 0xfffffffeu,
                                 0xffffffffu};
    // A row serves two divisors, the prime and the prime minus 2, each with its own inverse but a
    // common shift.
    for (hashval_t d : {e.prime, e.prime - 2}) {
      // A quotient that is off by one shows at the edges of a multiple, so each multiple is tested
      // with both neighbours. The bound on m keeps the products within 32 bits.
      for (std::uint64_t m = 1; m <= 0xffffffffu / d && m < 50; m++) {
        xs.push_back(static_cast<hashval_t>(m * d - 1));
        xs.push_back(static_cast<hashval_t>(m * d));
        xs.push_back(static_cast<hashval_t>(m * d + 1));
      }
      std::uint64_t top = (0xffffffffu / d) * std::uint64_t(d);
      // Covers the values from just below the last multiple up to the largest hash. The counter
      // has 64 bits because a 32-bit one could not exceed the end value, and the loop would not
      // finish.
      for (std::uint64_t x = top > 3 ? top - 3 : 0; x <= 0xffffffffu; x++)
        xs.push_back(static_cast<hashval_t>(x));
    }
    for (int i = 0; i < 100000; i++)
      xs.push_back(rng());
    for (hashval_t x : xs) {
      ASSERT_EQ(htab_mod_1(x, e.prime, e.inv, e.shift), x % e.prime)
          << "row " << k << " x " << x;
      ASSERT_EQ(htab_mod_1(x, e.prime - 2, e.inv_m2, e.shift), x % (e.prime - 2))
          << "row " << k << " x " << x;
    }
  }
}

// htab_mod gives the home slot and htab_mod_m2 the step. The step lies between 1 and size - 2, so
// it is not zero and, the size being prime, a path reaches every slot. For 8190 they are 8190 and
// 1 + 1 = 2.
TEST(HtabPrimes, TableReductionsUseTheCurrentRow) {
  htab_t t = htab_create(5000, elem_hash, elem_eq, nullptr);
  EXPECT_EQ(htab_size(t), 8191u);
  for (hashval_t x : {0u, 8190u, 8191u, 123456789u, 0xffffffffu}) {
    EXPECT_EQ(htab_mod(x, t), x % 8191u);
    EXPECT_EQ(htab_mod_m2(x, t), 1 + x % 8189u);
  }
  htab_delete(t);
}

// The index is that of the first prime not below n. 131072 is one more than the prime 131071 and
// so moves on to row 15.
TEST(HtabPrimes, HigherPrimeIndex) {
  struct Case {
    unsigned long n;
    unsigned index;
  } cases[] = {{0, 0},   {7, 0},           {8, 1},           {13, 1},
               {14, 2},  {131072, 15},     {2147483648ul, 29}, {4294967291ul, 29}};
  for (const Case &c : cases)
    EXPECT_EQ(higher_prime_index(c.n), c.index) << c.n;
}

// ---------------------------------------------------------------------------
// Programming errors that end the process.

using HtabDeathTest = HtabTest;

// 4294967292 is one more than the largest prime in the table. The abort happens in a child
// process, so the test can check its message and go on.
TEST_F(HtabDeathTest, NoPrimeBeyondTheTable) {
  EXPECT_EXIT(higher_prime_index(4294967292ul), ::testing::KilledBySignal(SIGABRT),
              "Cannot find prime bigger than 4294967292\n");
  EXPECT_EXIT(htab_create(5000000000ul, elem_hash, elem_eq, nullptr),
              ::testing::KilledBySignal(SIGABRT), "Cannot find prime bigger than 5000000000");
}

// Rejected slots are those outside the array, the one just past its end, an empty one and one
// already deleted. Clearing any of them would corrupt memory or the counters.
TEST_F(HtabDeathTest, ClearSlotRejectsBadSlots) {
  make(7);
  insert(&elems_[1]);
  size_t live = slot_of(&elems_[1]);
  // With a single element stored, any slot other than its own is empty.
  size_t empty = live == 0 ? 1 : 0;
  void *outside = nullptr;
  EXPECT_EXIT(htab_clear_slot(t_, &outside), ::testing::KilledBySignal(SIGABRT), "");
  EXPECT_EXIT(htab_clear_slot(t_, t_->entries + t_->size), ::testing::KilledBySignal(SIGABRT),
              "");
  EXPECT_EXIT(htab_clear_slot(t_, t_->entries + empty), ::testing::KilledBySignal(SIGABRT),
              "");
  // Runs in this process and not in a child, so the marker it leaves is there for the last check
  // to be refused.
  htab_clear_slot(t_, t_->entries + live);
  EXPECT_EQ(t_->n_deleted, 1u);
  EXPECT_EQ(htab_elements(t_), 0u);
  EXPECT_EXIT(htab_clear_slot(t_, t_->entries + live), ::testing::KilledBySignal(SIGABRT), "");
}

} // namespace
