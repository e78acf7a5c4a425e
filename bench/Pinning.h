#pragma once

#include <sched.h>

// The two cores the pinned benchmarks run on: the PC's thread on one, the simulated
// console's thread on the other. -1 until given on the command line.
struct BenchCores {
  int pc = -1;
  int console = -1;
  bool Given() const { return pc >= 0 && console >= 0; }
};
extern BenchCores g_cores;

// Moves the calling thread to one core, and back to where it was allowed to run when the
// object goes. A thread inherits its creator's affinity, so a console started while the
// calling thread sits on the console's core runs there.
class ThreadPin {
 public:
  ThreadPin();
  ~ThreadPin();
  ThreadPin(const ThreadPin&) = delete;
  ThreadPin& operator=(const ThreadPin&) = delete;
  bool To(int core);

 private:
  cpu_set_t m_saved;
  bool m_haveSaved;
};
