// The driver's public interface: the driver class, whose one object runs
// the program, and the configure-time option defaults.  xol-main.cc needs
// only this; the driver's own files use driver/xol-internal.h.
#ifndef XOL_DRIVER_XOL_H
#define XOL_DRIVER_XOL_H

#include "options/opt-suggestions.h"
#include "options/opts-common.h"

// The one driver of a run; it lives on the stack of main.
class driver {
 public:
  // Both flags go to the environment manager: CAN_FINALIZE lets finalize
  // restore the environment, DEBUG traces the environment calls.
  driver(bool can_finalize, bool debug);
  ~driver();
  driver(const driver &) = delete;
  driver &operator=(const driver &) = delete;

  // The whole run; the exit status.
  int main(int argc, char **argv);
  // Returns every driver global to its initial value, so that another run
  // can follow in the same process.
  void finalize();

 private:
  void set_progname(const char *argv0) const;
  void expand_at_files(int *argc, char ***argv) const;
  void decode_argv(int argc, const char **argv);
  void global_initializations();
  void build_multilib_strings() const;
  void set_up_specs() const;
  void putenv_COLLECT_XOL(const char *argv0) const;
  void maybe_putenv_COLLECT_TEMBRA() const;
  void maybe_putenv_OFFLOAD_TARGETS() const;
  void handle_unrecognized_options();
  int maybe_print_and_exit() const;
  int prepare_infiles();
  void do_spec_on_infiles() const;
  void maybe_run_linker(const char *argv0) const;
  void final_actions() const;
  int get_exit_code() const;

  // Per input: 1 when it is linker input only.
  char *explicit_link_files;
  cl_decoded_option *decoded_options;
  unsigned int decoded_options_count;
  option_proposer m_option_proposer;
};

// Begins the argument and option obstacks, would hand each configure-time
// option default to CALLBACK, and frees both again.  This configuration
// has no such defaults.
void driver_get_configure_time_options(void (*callback)(const char *, void *), void *user_data);

#endif
