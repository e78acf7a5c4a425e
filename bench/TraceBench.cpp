// What --trace costs: a 64 KiB download on the simulated console with and without the wire
// trace, taken in turns within one run so that both see the same machine, and the size of
// the trace for each byte moved.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "cli/WireTrace.h"
#include "link/LptLink.h"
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

void BM_DownloadTraced(benchmark::State& state) {
  const auto count = static_cast<uint32_t>(state.range(0));
  const std::string path =
      (std::filesystem::temp_directory_path() / "korvane-bench-trace.vcd").string();
  std::vector<uint8_t> buffer(count + 4);
  SimConsole console;
  double plain = 0, traced = 0;
  uint64_t traceBytes = 0;
  bool plainFirst = true;
  for (auto _ : state) {
    // Each goes first every other time, so that neither gains from the order.
    if (plainFirst) plain += Download(console.Port(), count, buffer);
    std::string error;
    auto trace = TracingPortIo::Open(console.Port(), path, error);
    if (!trace) {
      state.SkipWithError(error.c_str());
      return;
    }
    traced += Download(*trace, count, buffer);
    trace->Close(error);
    traceBytes += trace->BytesWritten();
    if (!plainFirst) plain += Download(console.Port(), count, buffer);
    plainFirst = !plainFirst;
  }
  std::filesystem::remove(path);
  const double runs = static_cast<double>(state.iterations());
  state.counters["plain_ms"] = plain / runs * 1e3;
  state.counters["traced_ms"] = traced / runs * 1e3;
  state.counters["traced_over_plain"] = traced / plain;
  state.counters["trace_bytes_per_byte"] = static_cast<double>(traceBytes) / (runs * count);
  state.SetBytesProcessed(static_cast<int64_t>(runs * 2 * count));
}
BENCHMARK(BM_DownloadTraced)->Arg(65536)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
