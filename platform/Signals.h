#pragma once

#include <csignal>

// The signals with which an operator stops a run (Ctrl-C, kill, a closed terminal), handled
// in one place: a transfer they land in ends at its next change of clock-out, the console
// gets its quiet time, and only then does the program end as the signal would have ended it.
// Code that must not be cut short by one of them (a file written in place, a terminal to
// put back) takes the set from here.
namespace korvane::signals {

#ifdef _WIN32
inline constexpr int kHandled[] = {SIGINT, SIGTERM, SIGBREAK};
#else
inline constexpr int kHandled[] = {SIGINT, SIGTERM, SIGHUP};
#endif

// Set by the handler to the signal that asked the run to stop; 0 while none has. A link
// polls it (CLink::StopWhen).
extern volatile std::sig_atomic_t g_stopSignal;

// While one exists, a handled signal (one the program does not ignore) only records itself
// in g_stopSignal; a second one ends the program at once, as no handler is left for it.
// The destructor puts back what was there before.
class StopOnSignal {
 public:
  StopOnSignal();
  ~StopOnSignal();
  StopOnSignal(const StopOnSignal&) = delete;
  StopOnSignal& operator=(const StopOnSignal&) = delete;
};

// The signal that asked to stop, or 0.
inline int StopSignal() {
  return static_cast<int>(g_stopSignal);
}

// Ends the program as signal would have: its default action, delivered now.
[[noreturn]] void EndAsSignalled(int signal);

}  // namespace korvane::signals
