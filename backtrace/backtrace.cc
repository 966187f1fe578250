// The stack walk.
#include "backtrace/backtrace.h"

#include <unwind.h>

#include "backtrace/mmap.h"
#include "backtrace/state.h"

namespace {

// What one walk carries from frame to frame.
struct backtrace_data {
  int skip;  // frames still to skip
  backtrace_state *state;
  backtrace_full_callback callback;
  backtrace_error_callback error_callback;
  void *data;
  int ret;        // the last callback result
  int can_alloc;  // memory could be had at the start of the walk
};

}  // namespace

static _Unwind_Reason_Code unwind(_Unwind_Context *context, void *vdata) {
  backtrace_data *bdata = static_cast<backtrace_data *>(vdata);
  int ip_before_insn = 0;
  uintptr_t pc = _Unwind_GetIPInfo(context, &ip_before_insn);

  if (bdata->skip > 0) {
    --bdata->skip;
    return _URC_NO_REASON;
  }

  // A return address points after the call; step back into it, except for
  // a signal frame, whose address is the exact instruction.
  if (!ip_before_insn)
    --pc;

  if (!bdata->can_alloc)
    bdata->ret = bdata->callback(bdata->data, pc, NULL, 0, NULL);
  else
    bdata->ret = backtrace_pcinfo(bdata->state, pc, bdata->callback,
                                  bdata->error_callback, bdata->data);
  if (bdata->ret != 0)
    return _URC_END_OF_STACK;
  return _URC_NO_REASON;
}

__attribute__((noinline)) int
backtrace_full(backtrace_state *state, int skip,
               backtrace_full_callback callback,
               backtrace_error_callback error_callback, void *data) {
  backtrace_data bdata;
  bdata.skip = skip + 1;
  bdata.state = state;
  bdata.callback = callback;
  bdata.error_callback = error_callback;
  bdata.data = data;
  bdata.ret = 0;

  // Without even a page of memory no lookup can work: report addresses only.
  void *p = backtrace_alloc(state, 4096, NULL, NULL);
  if (p != NULL) {
    backtrace_free(state, p, 4096, NULL, NULL);
    bdata.can_alloc = 1;
  } else {
    bdata.can_alloc = 0;
  }

  _Unwind_Backtrace(unwind, &bdata);
  return bdata.ret;
}
