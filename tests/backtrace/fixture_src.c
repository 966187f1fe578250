/* The program the backtrace reader's fixture tests read: two levels of
   always-inlined calls inside a function, called from a loop.  The MARK
   comments name lines that the tests look up. */
volatile int fixture_sink;

static inline __attribute__((always_inline)) int inl2(int x) {
  fixture_sink += x; /* MARK:inl2-body */
  return x * 7;
}

static inline __attribute__((always_inline)) int inl1(int x) {
  return inl2(x) + 3; /* MARK:call-inl2 */
}

__attribute__((noinline)) int outer(int x) {
  return inl1(x) * 5; /* MARK:call-inl1 */
}

__attribute__((noinline)) int second(int x) {
  int s = 0;
  for (int i = 0; i < x; ++i)
    s += outer(i); /* MARK:call-outer */
  return s;
}

int main(int argc, char **argv) {
  (void)argv;
  return second(argc) & 1;
}
