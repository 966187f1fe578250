// Demangler micro-benchmarks: a short name, the longest name of the
// LLVM 14 shared library's exported symbols, and a name whose text doubles
// with every step (D1 with k = 12).  bench/demangle-list times the whole
// symbol list through the demangle-names tool.

#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <string.h>

#include <string>

#include "demangle/demangle.h"

namespace {

const char kShort[] = "_ZN2ns3vecIiE9push_backERKi";

// The longest _Z symbol exported by /usr/lib/llvm-14/lib/libLLVM-14.so.
const char kLongest[] =
    "_ZN15LiveDebugValues16InstrRefBasedLDV21depthFirstVLocAndEmitEjRKN4llv"
    "m8DenseMapIPKNS1_12LexicalScopeEPKNS1_10DILocationENS1_12DenseMapInfoI"
    "S5_vEENS1_6detail12DenseMapPairIS5_S8_EEEERKNS2_IS5_NS1_8SmallSetINS1_"
    "13DebugVariableELj4ESt4lessISI_EEESA_NSC_IS5_SL_EEEERNS2_IS5_NS1_11Sma"
    "llPtrSetIPNS1_17MachineBasicBlockELj4EEESA_NSC_IS5_ST_EEEERNS1_11Small"
    "VectorINSX_ISt4pairISI_NS_8DbgValueEELj8EEELj8EEEPPNS_10ValueIDNumES16"
    "_RNS1_15SmallVectorImplINS_11VLocTrackerEEERNS1_15MachineFunctionERNS2"
    "_ISI_jNS9_ISI_vEENSC_ISI_jEEEERKNS1_16TargetPassConfigE";

std::string SeqId(int n) {
  if (n == 0) return "S_";
  static const char digits[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";
  std::string s;
  for (int v = n - 1;; v /= 36) {
    s.insert(s.begin(), digits[v % 36]);
    if (v < 36) break;
  }
  return "S" + s + "_";
}

std::string D1(int k) {
  std::string s = "_Z1fIiEvRT_";
  for (int i = 0, e = 2; i < k; i++, e += 2) {
    std::string r = SeqId(e);
    s += "1BI" + r + r + "E";
  }
  return s;
}

void Run(benchmark::State &state, const char *name) {
  size_t bytes = 0;
  for (auto _ : state) {
    char *r = cplus_demangle_v3(name, DEMANGLE_OPT_PARAMS);
    if (r == nullptr) {
      state.SkipWithError("the name did not demangle");
      break;
    }
    bytes += strlen(r);
    benchmark::DoNotOptimize(r);
    free(r);
  }
  state.SetBytesProcessed(static_cast<int64_t>(bytes));
}

void BM_Short(benchmark::State &state) { Run(state, kShort); }
void BM_Longest(benchmark::State &state) { Run(state, kLongest); }
void BM_D1_12(benchmark::State &state) {
  std::string name = D1(12);
  Run(state, name.c_str());
}

BENCHMARK(BM_Short);
BENCHMARK(BM_Longest);
BENCHMARK(BM_D1_12);

}  // namespace

BENCHMARK_MAIN();
