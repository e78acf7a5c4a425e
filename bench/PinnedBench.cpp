// Figures that hold beyond one lucky placement of two threads: the link against the
// cable's limit with both threads pinned and the limit measured around every transfer; the
// link behind a port that costs what a real one does; the memory a 16 MiB transfer takes.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <malloc.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "bench/Echo.h"
#include "bench/Pinning.h"
#include "link/LptLink.h"
#include "ops/Operations.h"
#include "platform/LptPorts.h"
#include "sim/SimConsole.h"

namespace {

using Clock = std::chrono::steady_clock;
using korvane::SimConsole;
using korvane::VirtualCable;

// The mean time of one bare change of clock-out and its answer, in seconds.
double RoundTrip(VirtualCable& cable, int count) {
  static uint8_t out = 0xF7;
  const auto start = Clock::now();
  for (int i = 0; i < count; ++i) {
    out ^= 0x02;
    cable.WritePort(korvane::kDataPort, out);
    const uint16_t awaited = (out & 0x02) ? 0x20 : 0;
    while ((cable.ReadPort(korvane::kStatusPort) & 0x20) != awaited) {
    }
  }
  return std::chrono::duration<double>(Clock::now() - start).count() / count;
}

double Min(const std::vector<double>& v) {
  return *std::min_element(v.begin(), v.end());
}
double Max(const std::vector<double>& v) {
  return *std::max_element(v.begin(), v.end());
}

// The link through CLptLink on the simulated console, against the cable's limit (nine
// round trips a byte) measured on a bare cable whose answering thread shares the console's
// core, just before and just after each transfer. Arguments: block size, pinned (0 or 1).
// Reported time is the transfer's alone.
template <bool kRead>
void LinkVsLimit(benchmark::State& state) {
  const auto count = static_cast<uint32_t>(state.range(0));
  const bool pinned = state.range(1) != 0;
  ThreadPin pin;
  if (pinned && !(g_cores.Given() && pin.To(g_cores.console))) {
    state.SkipWithError("needs --pc_core and --console_core (two idle cores)");
    return;
  }
  // Both answering threads start here, so when pinned they run on the console's core.
  SimConsole console;
  VirtualCable bare;
  Echo echo(bare);
  if (pinned) pin.To(g_cores.pc);

  CLptLink link(console.Port());
  std::vector<uint8_t> buffer(count + 4);
  std::mt19937 rng(1);
  for (auto& b : buffer) b = static_cast<uint8_t>(rng());
  RoundTrip(bare, 20000);  // warm both threads up
  double ratioSum = 0;
  double limitSum = 0;
  for (auto _ : state) {
    const double before = RoundTrip(bare, 20000);
    const auto start = Clock::now();
    if (kRead) {
      link.ReadMemory(0x100000, 0x100000 + count - 1, buffer.data());
    } else {
      link.WriteMemory(0x100000, 0x100000 + count - 1, buffer.data());
    }
    link.Reset();
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    const double after = RoundTrip(bare, 20000);
    state.SetIterationTime(seconds);
    const double limit = 1.0 / (9 * (before + after) / 2);  // bytes per second
    limitSum += limit;
    ratioSum += (count / seconds) / limit;
  }
  const auto n = static_cast<double>(state.iterations());
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * count);
  state.counters["limit_Bps"] = limitSum / n;
  state.counters["of_limit"] = ratioSum / n;
}

void BM_ReadVsLimit(benchmark::State& state) {
  LinkVsLimit<true>(state);
}
void BM_WriteVsLimit(benchmark::State& state) {
  LinkVsLimit<false>(state);
}
void VsLimitArgs(benchmark::internal::Benchmark* b) {
  b->ArgNames({"bytes", "pinned"})
      ->Args({16384, 1})
      ->Args({16384, 0})
      ->UseManualTime()
      ->Repetitions(9)
      ->ComputeStatistics("min", Min)
      ->ComputeStatistics("max", Max)
      ->Unit(benchmark::kMillisecond);
}
BENCHMARK(BM_ReadVsLimit)->Apply(VsLimitArgs);
BENCHMARK(BM_WriteVsLimit)->Apply(VsLimitArgs);

// The link with the PC's and the console's threads on one processor (--pc_core), against
// the same with the console's on a processor of its own (--console_core): one transfer of
// each in every iteration, the order alternating. Counters: both rates, the one-CPU rate as
// a share of the two-CPU one, and as a share of the real cable's 20 000 bytes a second.
// Arguments: block size, 0 read or 1 write.
void BM_OneCpuVsTwo(benchmark::State& state) {
  const auto count = static_cast<uint32_t>(state.range(0));
  const bool read = state.range(1) == 0;
  ThreadPin pin;
  if (!(g_cores.Given() && pin.To(g_cores.console))) {
    state.SkipWithError("needs --pc_core and --console_core (two idle cores)");
    return;
  }
  SimConsole twoCpus;
  pin.To(g_cores.pc);
  SimConsole oneCpu;
  CLptLink linkTwo(twoCpus.Port());
  CLptLink linkOne(oneCpu.Port());
  std::vector<uint8_t> buffer(count + 4);
  std::mt19937 rng(4);
  for (auto& b : buffer) b = static_cast<uint8_t>(rng());
  const auto transfer = [&](CLptLink& link) {
    const auto start = Clock::now();
    if (read) {
      link.ReadMemory(0x100000, 0x100000 + count - 1, buffer.data());
    } else {
      link.WriteMemory(0x100000, 0x100000 + count - 1, buffer.data());
    }
    link.Reset();
    return std::chrono::duration<double>(Clock::now() - start).count();
  };
  transfer(linkTwo);
  transfer(linkOne);
  double oneSum = 0;
  double twoSum = 0;
  double ratioSum = 0;
  bool oneFirst = false;
  for (auto _ : state) {
    double one = 0;
    double two = 0;
    if (oneFirst) {
      one = transfer(linkOne);
      two = transfer(linkTwo);
    } else {
      two = transfer(linkTwo);
      one = transfer(linkOne);
    }
    oneFirst = !oneFirst;
    state.SetIterationTime(one);
    oneSum += count / one;
    twoSum += count / two;
    ratioSum += two / one;
  }
  if (oneCpu.TurnViolations() != 0 || twoCpus.TurnViolations() != 0) {
    state.SkipWithError("the PC broke the rule of turns");
  }
  const auto n = static_cast<double>(state.iterations());
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * count);
  state.counters["one_cpu_Bps"] = oneSum / n;
  state.counters["two_cpu_Bps"] = twoSum / n;
  state.counters["one_of_two"] = ratioSum / n;
  state.counters["of_cable"] = oneSum / n / 20000;
}
BENCHMARK(BM_OneCpuVsTwo)
    ->ArgNames({"bytes", "write"})
    ->Args({16384, 0})
    ->Args({16384, 1})
    ->UseManualTime()
    ->Repetitions(5)
    ->ComputeStatistics("min", Min)
    ->ComputeStatistics("max", Max)
    ->Unit(benchmark::kMillisecond);

// A port that costs what a real parallel port does: every access takes cost (spun, so the
// time is real).
class CostlyPort final : public PortIo {
 public:
  CostlyPort(PortIo& inner, std::chrono::nanoseconds cost) : m_inner(inner), m_cost(cost) {}
  uint16_t ReadPort(uint16_t port) override {
    Spend();
    return m_inner.ReadPort(port);
  }
  void WritePort(uint16_t port, uint16_t value) override {
    Spend();
    m_inner.WritePort(port, value);
  }

 private:
  void Spend() {
    const auto until = Clock::now() + m_cost;
    while (Clock::now() < until) {
    }
  }
  PortIo& m_inner;
  std::chrono::nanoseconds m_cost;
};

// Counts by port, so the reads and writes a byte costs show apart.
class CountedPort final : public PortIo {
 public:
  explicit CountedPort(PortIo& inner) : m_inner(inner) {}
  uint16_t ReadPort(uint16_t port) override {
    ++reads;
    return m_inner.ReadPort(port);
  }
  void WritePort(uint16_t port, uint16_t value) override {
    ++writes;
    m_inner.WritePort(port, value);
  }
  uint64_t reads = 0;
  uint64_t writes = 0;

 private:
  PortIo& m_inner;
};

// The link behind a port access of 1 µs: port operations per byte (the floor is 45: one
// write and one four-read sample for each of nine changes) and the bytes per second that
// gives. Pinned when cores are given. Argument: block size.
template <bool kRead>
void SlowPort(benchmark::State& state) {
  const auto count = static_cast<uint32_t>(state.range(0));
  ThreadPin pin;
  const bool pinned = g_cores.Given() && pin.To(g_cores.console);
  SimConsole console;
  if (pinned) pin.To(g_cores.pc);
  CostlyPort costly(console.Port(), std::chrono::microseconds(1));
  CountedPort port(costly);
  CLptLink link(port);
  std::vector<uint8_t> buffer(count + 4, 0x5A);
  port.reads = port.writes = 0;
  for (auto _ : state) {
    if (kRead) {
      link.ReadMemory(0x100000, 0x100000 + count - 1, buffer.data());
    } else {
      link.WriteMemory(0x100000, 0x100000 + count - 1, buffer.data());
    }
    link.Reset();
  }
  const double bytes = static_cast<double>(state.iterations()) * count;
  state.SetBytesProcessed(static_cast<int64_t>(bytes));
  state.counters["port_ops_per_byte"] = static_cast<double>(port.reads + port.writes) / bytes;
  state.counters["reads_per_byte"] = static_cast<double>(port.reads) / bytes;
  state.counters["writes_per_byte"] = static_cast<double>(port.writes) / bytes;
  state.counters["pinned"] = pinned ? 1 : 0;
}
void BM_ReadSlowPort(benchmark::State& state) {
  SlowPort<true>(state);
}
void BM_WriteSlowPort(benchmark::State& state) {
  SlowPort<false>(state);
}
void SlowPortArgs(benchmark::internal::Benchmark* b) {
  b->Arg(4096)
      ->UseRealTime()
      ->Repetitions(5)
      ->ComputeStatistics("min", Min)
      ->ComputeStatistics("max", Max)
      ->Unit(benchmark::kMillisecond);
}
BENCHMARK(BM_ReadSlowPort)->Apply(SlowPortArgs);
BENCHMARK(BM_WriteSlowPort)->Apply(SlowPortArgs);

// The process's resident set, now and at its highest since the last ResetPeak, in bytes.
uint64_t StatusField(const char* name) {
  std::ifstream in("/proc/self/status");
  std::string line;
  const std::string key = std::string(name) + ":";
  while (std::getline(in, line)) {
    if (line.rfind(key, 0) == 0)
      return std::strtoull(line.c_str() + key.size(), nullptr, 10) * 1024;
  }
  return 0;
}
bool ResetPeak() {
  const int fd = ::open("/proc/self/clear_refs", O_WRONLY);
  if (fd < 0) return false;
  const bool ok = ::write(fd, "5", 1) == 1;
  ::close(fd);
  return ok;
}

class QuietUi final : public korvane::OperatorUi {
 public:
  explicit QuietUi(CLink& link) : m_link(link) {}
  void Show(const korvane::Message& m) override { shown = m.text; }
  void ReportLinkFailure(CLink::LinkException e) override {
    m_link.Reset();
    shown = korvane::MessageOf(e).text;
  }
  std::string shown;

 private:
  CLink& m_link;
};

// A 16 MiB download into a file, or upload from one, through the operations core on the
// simulated console: the resident set's high-water mark during the operation, above what
// the process held just before it (the console's own 16 MiB memory included in neither).
// Argument: 0 download, 1 upload.
void BM_PeakMemory16MiB(benchmark::State& state) {
  constexpr uint32_t kSize = 16u << 20;
  const bool upload = state.range(0) != 0;
  ThreadPin pin;
  const bool pinned = g_cores.Given() && pin.To(g_cores.console);
  SimConsole console;
  if (pinned) pin.To(g_cores.pc);
  CLptLink link(console.Port());
  QuietUi ui(link);
  korvane::Operations ops(link, ui);
  const std::filesystem::path file =
      std::filesystem::temp_directory_path() / ("korvane-bench-" + std::to_string(::getpid()));
  if (upload) {
    std::vector<uint8_t> bytes(kSize);
    std::mt19937 rng(3);
    for (auto& b : bytes) b = static_cast<uint8_t>(rng());
    std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), kSize);
  }
  for (auto _ : state) {
    // Memory freed before (the file's bytes) would otherwise be reused unseen by the peak.
    ::malloc_trim(0);
    if (!ResetPeak()) {
      state.SkipWithError("cannot reset the peak resident set (/proc/self/clear_refs)");
      break;
    }
    const uint64_t before = StatusField("VmRSS");
    const korvane::Outcome outcome =
        upload ? ops.Upload(0, file.string()) : ops.Download(0, kSize - 1, file.string());
    const uint64_t peak = StatusField("VmHWM");
    if (outcome != korvane::Outcome::Ok) {
      state.SkipWithError(("the operation failed: " + ui.shown).c_str());
      break;
    }
    state.counters["rss_before_MiB"] = static_cast<double>(before) / (1 << 20);
    state.counters["peak_above_MiB"] = static_cast<double>(peak - before) / (1 << 20);
    state.counters["block_MiB"] = static_cast<double>(kSize) / (1 << 20);
  }
  std::error_code ignored;
  std::filesystem::remove(file, ignored);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kSize);
  state.counters["pinned"] = pinned ? 1 : 0;
}
BENCHMARK(BM_PeakMemory16MiB)
    ->ArgName("upload")
    ->Arg(0)
    ->Arg(1)
    ->Iterations(1)
    ->UseRealTime()
    ->Unit(benchmark::kSecond);

}  // namespace
