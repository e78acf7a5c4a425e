#include "platform/Signals.h"

#include <cstdlib>
#include <iterator>

#ifndef _WIN32
#include <signal.h>
#endif

namespace korvane::signals {

volatile std::sig_atomic_t g_stopSignal = 0;

namespace {

// One call each: the disposition is the default again afterwards (SA_RESETHAND; the C
// runtime on Windows does so by itself), so a second signal ends the program at once.
extern "C" void RecordStop(int signal) {
  g_stopSignal = signal;
}

#ifdef _WIN32
using Previous = void (*)(int);
#else
using Previous = struct sigaction;
#endif
Previous g_previous[std::size(kHandled)];
bool g_installed[std::size(kHandled)];

}  // namespace

StopOnSignal::StopOnSignal() {
  for (size_t i = 0; i < std::size(kHandled); ++i) {
    g_installed[i] = false;
#ifdef _WIN32
    g_previous[i] = std::signal(kHandled[i], RecordStop);
    if (g_previous[i] == SIG_ERR) continue;
    // Not for a signal the program ignores: it would not have ended on it.
    if (g_previous[i] == SIG_IGN) {
      std::signal(kHandled[i], SIG_IGN);
      continue;
    }
    g_installed[i] = true;
#else
    if (::sigaction(kHandled[i], nullptr, &g_previous[i]) != 0) continue;
    if (!(g_previous[i].sa_flags & SA_SIGINFO) && g_previous[i].sa_handler == SIG_IGN) continue;
    struct sigaction action {};
    action.sa_handler = RecordStop;
    sigemptyset(&action.sa_mask);
    for (int s : kHandled) sigaddset(&action.sa_mask, s);
    // Interrupted system calls go on; one handler call each, then the default again.
    action.sa_flags = SA_RESTART | SA_RESETHAND;
    g_installed[i] = ::sigaction(kHandled[i], &action, nullptr) == 0;
#endif
  }
}

StopOnSignal::~StopOnSignal() {
  for (size_t i = 0; i < std::size(kHandled); ++i) {
    if (!g_installed[i]) continue;
#ifdef _WIN32
    std::signal(kHandled[i], g_previous[i]);
#else
    ::sigaction(kHandled[i], &g_previous[i], nullptr);
#endif
    g_installed[i] = false;
  }
}

void EndAsSignalled(int signal) {
#ifdef _WIN32
  std::signal(signal, SIG_DFL);
  std::raise(signal);
#else
  struct sigaction action {};
  action.sa_handler = SIG_DFL;
  sigemptyset(&action.sa_mask);
  ::sigaction(signal, &action, nullptr);
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, signal);
  ::pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
  ::raise(signal);
#endif
  // A signal whose default is not to end the program (none of the handled ones).
  std::_Exit(128 + signal);
}

}  // namespace korvane::signals
