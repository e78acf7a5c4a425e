// What --trace costs: a 64 KiB download on the simulated console with and without the wire
// trace, taken in turns within one run so that both see the same machine, and the size of
// the trace for each byte moved.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/Pinning.h"
#include "link/LptLink.h"
#include "platform/WireTrace.h"
#include "sim/SimConsole.h"

namespace {

using korvane::SimConsole;
using korvane::cli::TracingPortIo;
using Clock = std::chrono::steady_clock;

double Download(PortIo& port, uint32_t count, std::vector<uint8_t>& buffer) {
  CLptLink link(port);
  const auto start = Clock::now();
  link.ReadMemory(0x100000, 0x100000 + count - 1, buffer.data());
  link.Reset();
  return std::chrono::duration<double>(Clock::now() - start).count();
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

// Each iteration is a pair: the download plain and traced, in alternating order. The ratio
// is taken within each pair, so that a load that comes and goes on the machine moves both
// sides of it alike; the median of the pairs is reported.
void BM_DownloadTraced(benchmark::State& state) {
  const auto count = static_cast<uint32_t>(state.range(0));
  const std::string path =
      (std::filesystem::temp_directory_path() / "korvane-bench-trace.vcd").string();
  std::vector<uint8_t> buffer(count + 4);
  // Pinned as the link benchmarks are, when cores are given: the console's thread starts
  // on its core, then the PC's moves to its own.
  ThreadPin pin;
  const bool pinned = g_cores.Given() && pin.To(g_cores.console);
  SimConsole console;
  if (pinned) pin.To(g_cores.pc);
  std::vector<double> plain, traced, ratio;
  uint64_t traceBytes = 0;
  bool plainFirst = true;
  for (auto _ : state) {
    double p = 0, t = 0;
    if (plainFirst) p = Download(console.Port(), count, buffer);
    std::string error;
    auto trace = TracingPortIo::Open(console.Port(), path, error);
    if (!trace) {
      state.SkipWithError(error.c_str());
      return;
    }
    t = Download(*trace, count, buffer);
    trace->Close(error);
    traceBytes += trace->BytesWritten();
    if (!plainFirst) p = Download(console.Port(), count, buffer);
    plainFirst = !plainFirst;
    plain.push_back(p);
    traced.push_back(t);
    ratio.push_back(t / p);
  }
  std::filesystem::remove(path);
  state.counters["plain_ms"] = Median(plain) * 1e3;
  state.counters["traced_ms"] = Median(traced) * 1e3;
  state.counters["traced_over_plain"] = Median(ratio);
  state.counters["ratio_min"] = *std::min_element(ratio.begin(), ratio.end());
  state.counters["ratio_max"] = *std::max_element(ratio.begin(), ratio.end());
  state.counters["pinned"] = pinned ? 1 : 0;
  state.counters["trace_bytes_per_byte"] =
      static_cast<double>(traceBytes) / (static_cast<double>(state.iterations()) * count);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * 2 * count);
}
BENCHMARK(BM_DownloadTraced)->Arg(65536)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace
