// The global allocation operators of support/: they allocate through
// xmalloc, so an impossible size is the out-of-memory message and status 1,
// not an exception.
#include <cstddef>
#include <cstring>
#include <new>

#include <gtest/gtest.h>

namespace {

// No allocator can satisfy this.
const std::size_t huge = std::size_t(1) << 62;

// The sanitizer's run time brings operators of its own, which take
// precedence over the library's; its out-of-memory report is its own.
bool sanitizer_operators() {
#if defined(__has_feature)
#if __has_feature(address_sanitizer)
  return true;
#endif
#endif
  return false;
}

TEST(NewDelete, BlocksAreUsable) {
  char *p = new char[16];
  std::memcpy(p, "fifteen chars..", 16);
  EXPECT_STREQ(p, "fifteen chars..");
  delete[] p;
  int *q = new int(7);
  EXPECT_EQ(*q, 7);
  delete q;
  // A zero-sized request still gives a distinct block.
  void *a = ::operator new(0);
  void *b = ::operator new(0);
  EXPECT_NE(a, b);
  ::operator delete(a);
  ::operator delete(b);
}

TEST(NewDeleteDeathTest, ImpossibleSizeIsOutOfMemory) {
  if (sanitizer_operators())
    GTEST_SKIP() << "the sanitizer's operators are in use";
  // volatile: the compiler may not fold away an allocation it can see.
  volatile std::size_t size = huge;
  EXPECT_EXIT(::operator delete(::operator new(size)), testing::ExitedWithCode(1),
              "^\nout of memory allocating 4611686018427387904 bytes after a total of [0-9]+ bytes\n$");
  EXPECT_EXIT(::operator delete[](::operator new[](size)), testing::ExitedWithCode(1),
              "^\nout of memory allocating 4611686018427387904 bytes after a total of [0-9]+ bytes\n$");
}

}  // namespace
