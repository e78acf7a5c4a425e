// korvane_bench's main: Google Benchmark's flags, and the cores of the pinned benchmarks.
//   korvane_bench --pc_core=3 --console_core=4 [--benchmark_...]
#include <benchmark/benchmark.h>
#include <pthread.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "bench/Pinning.h"

BenchCores g_cores;

// Saves the calling thread's allowed cores; if that fails, the destructor leaves the affinity as
// it is.
ThreadPin::ThreadPin() {
  m_haveSaved = pthread_getaffinity_np(pthread_self(), sizeof m_saved, &m_saved) == 0;
}

// Acts on whichever thread runs it, so the object must be destroyed on the thread that made it.
ThreadPin::~ThreadPin() {
  if (m_haveSaved) pthread_setaffinity_np(pthread_self(), sizeof m_saved, &m_saved);
}

// Returns false without moving the thread if core is negative, as when not given, or too large for
// a cpu_set_t.
bool ThreadPin::To(int core) {
  if (core < 0 || core >= CPU_SETSIZE) return false;
  cpu_set_t set;
  CPU_ZERO(&set);
  CPU_SET(core, &set);
  return pthread_setaffinity_np(pthread_self(), sizeof set, &set) == 0;
}

int main(int argc, char** argv) {
  // Collects what the two core options don't claim, program name included, for the benchmark
  // library to parse.
  std::vector<char*> rest;
  for (int i = 0; i < argc; ++i) {
    int* into = nullptr;
    const char* value = nullptr;
    if (std::strncmp(argv[i], "--pc_core=", 10) == 0) {
      into = &g_cores.pc;
      value = argv[i] + 10;
    } else if (std::strncmp(argv[i], "--console_core=", 15) == 0) {
      into = &g_cores.console;
      value = argv[i] + 15;
    }
    if (into == nullptr) {
      rest.push_back(argv[i]);
      continue;
    }
    // std::stoi throws on text without a leading number and on values beyond int; either ends the
    // run with status 64.
    try {
      *into = std::stoi(value);
    } catch (...) {
      std::fprintf(stderr, "%s: not a core number: %s\n", argv[0], argv[i]);
      return 64;
    }
  }
  if (!g_cores.Given()) {
    std::fprintf(stderr,
                 "%s: no --pc_core and --console_core: the pinned benchmarks will be skipped\n",
                 argv[0]);
  }
  int count = static_cast<int>(rest.size());
  // Initialize removes the flags it knows and lowers count, so whatever remains after the program
  // name is unrecognized.
  benchmark::Initialize(&count, rest.data());
  if (benchmark::ReportUnrecognizedArguments(count, rest.data())) return 64;
  benchmark::AddCustomContext("pc_core", std::to_string(g_cores.pc));
  benchmark::AddCustomContext("console_core", std::to_string(g_cores.console));
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
