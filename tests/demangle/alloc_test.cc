// The demangler with an allocator that fails: a test build of the unit,
// its heap use routed through counting hooks.

#include <stdlib.h>

#include <string>

namespace {

int g_calls;       // Allocations made so far.
int g_fail_at = -1;  // The allocation that fails (counting from 0), or -1.
long g_live;       // Blocks not yet freed.

bool ShouldFail() { return g_fail_at >= 0 && g_calls++ == g_fail_at; }

void *TestMalloc(size_t size) {
  if (ShouldFail()) return nullptr;
  if (g_fail_at < 0) g_calls++;
  void *p = malloc(size);
  if (p != nullptr) g_live++;
  return p;
}

void *TestRealloc(void *old, size_t size) {
  if (ShouldFail()) return nullptr;
  if (g_fail_at < 0) g_calls++;
  void *p = realloc(old, size);
  if (p != nullptr && old == nullptr) g_live++;
  return p;
}

void TestFree(void *p) {
  if (p != nullptr) g_live--;
  free(p);
}

}  // namespace

#define DEMANGLE_MALLOC TestMalloc
#define DEMANGLE_REALLOC TestRealloc
#define DEMANGLE_FREE TestFree
#include "demangle/cp-demangle.cc"
#include "demangle/cp-demangle-print.cc"

#include <gtest/gtest.h>

namespace {

// How many allocations a successful call makes, with none failing.
int CountAllocations(const std::string &name, int options) {
  g_fail_at = -1;
  g_calls = 0;
  char *r = cplus_demangle_v3(name.c_str(), options);
  EXPECT_NE(r, nullptr);
  TestFree(r);
  return g_calls;
}

TEST(FailingAllocator, EveryFailureGivesNullAndLeaksNothing) {
  const std::string long_text = "_Z1f600" + std::string(600, 'x') + "ii";
  const std::string over_limit = "_Z1f1100" + std::string(1100, 'y') + "i";
  // 41 references to a template parameter and 42 templates: the
  // printer's arrays come from the heap.
  std::string many_scopes = "_Z1fIiEv";
  for (int i = 0; i < 41; i++) many_scopes += "RT_1aIiE";
  // 170 references each copy one template: the copies outgrow the
  // frame's chunk.
  std::string many_copies = "_Z1fIiEv";
  for (int i = 0; i < 170; i++) many_copies += "RT_";
  struct {
    std::string name;
    int options;
  } cases[] = {
      {"_ZN1A1fEv", DEMANGLE_OPT_PARAMS},
      {long_text, DEMANGLE_OPT_PARAMS},
      // Beyond the input limit the pool and table come from the heap too.
      {over_limit, DEMANGLE_OPT_PARAMS | DEMANGLE_OPT_NO_LIMITS},
      {many_scopes, DEMANGLE_OPT_PARAMS},
      {many_copies, DEMANGLE_OPT_PARAMS},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name.substr(0, 20));
    g_live = 0;
    int n = CountAllocations(c.name, c.options);
    ASSERT_GT(n, 0);
    EXPECT_EQ(g_live, 0);
    for (int fail = 0; fail < n; fail++) {
      SCOPED_TRACE(fail);
      g_fail_at = fail;
      g_calls = 0;
      EXPECT_EQ(cplus_demangle_v3(c.name.c_str(), c.options), nullptr);
      EXPECT_EQ(g_live, 0);
    }
    g_fail_at = -1;
  }
}

TEST(FailingAllocator, CtorDtorTestOverTheLimit) {
  std::string name = "_ZN1100" + std::string(1100, 'a') + "C1Ev";
  g_live = 0;
  g_calls = 0;
  g_fail_at = 0;
  EXPECT_EQ(is_zub_v3_mangled_ctor(name.c_str()), 0);
  g_calls = 0;
  g_fail_at = 1;
  EXPECT_EQ(is_zub_v3_mangled_ctor(name.c_str()), 0);
  EXPECT_EQ(g_live, 0);
  g_fail_at = -1;
  EXPECT_EQ(is_zub_v3_mangled_ctor(name.c_str()), zub_v3_complete_object_ctor);
  EXPECT_EQ(g_live, 0);
}

TEST(FailingAllocator, PrintReportsTheFailureInAllocated) {
  const char *name = "_ZN1A1fEv";
  size_t len = strlen(name);
  demangle_component comps[32];
  demangle_component *subs[16];
  d_info di;
  cplus_demangle_init_info(name, DEMANGLE_OPT_PARAMS, len, &di);
  di.comps = comps;
  di.subs = subs;
  demangle_component *dc = cplus_demangle_mangled_name(&di, 1);
  ASSERT_NE(dc, nullptr);

  // The first allocation, sized by the estimate, fails: the print itself
  // succeeds, the string does not.
  g_live = 0;
  g_calls = 0;
  g_fail_at = 0;
  size_t allocated = 12345;
  EXPECT_EQ(cplus_demangle_print(DEMANGLE_OPT_PARAMS, dc, 64, &allocated),
            nullptr);
  EXPECT_EQ(allocated, 1u);
  EXPECT_EQ(g_live, 0);

  // A later growth fails.
  g_calls = 0;
  g_fail_at = 1;
  EXPECT_EQ(cplus_demangle_print(DEMANGLE_OPT_PARAMS, dc, 1, &allocated),
            nullptr);
  EXPECT_EQ(allocated, 1u);
  EXPECT_EQ(g_live, 0);
  g_fail_at = -1;
}

}  // namespace
