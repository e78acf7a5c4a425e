/*
 * Times the cable and CRC code with Google Benchmark. The cable benchmark toggles clock-out by
 * hand against an Echo thread, while the memory benchmark drives a CLptLink through a SimConsole
 * and divides the cable's own access counters by the bytes moved. Both also report how many cores
 * the process kept busy. The CRC pair runs Crc32 and zlib's crc32 over identical blocks, so their
 * rates compare directly.
 */
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <atomic>
#include <cstdint>
#include <ctime>
#include <random>
#include <thread>
#include <vector>

#include "bench/Echo.h"
#include "link/Crc32.h"
#include "link/LptLink.h"
#include "platform/LptPorts.h"
#include "sim/SimConsole.h"

namespace {

using korvane::SimConsole;
using korvane::VirtualCable;

// Process CPU time over wall time: about 2 while both ends spin, nearer 1 when the
// console's end blocks between changes.
class CoresBusy {
 public:
  CoresBusy() : m_cpu(std::clock()), m_wall(std::chrono::steady_clock::now()) {}
  double Get() const {
    // The process's CPU clock sums its threads, so two spinning threads can make this grow twice
    // as fast as wall time.
    const double cpu = static_cast<double>(std::clock() - m_cpu) / CLOCKS_PER_SEC;
    const double wall =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - m_wall).count();
    return wall > 0 ? cpu / wall : 0;
  }

 private:
  std::clock_t m_cpu;
  std::chrono::steady_clock::time_point m_wall;
};

// One bare change of clock-out and the wait for its answer: the cable's own limit.
// Argument: how often the console's end polls before it blocks.
void BM_CableRoundTrip(benchmark::State& state) {
  VirtualCable cable;
  // Declared after the cable so that it is destroyed first: its thread is joined while the cable
  // still exists.
  Echo echo(cable, static_cast<uint32_t>(state.range(0)));
  uint8_t out = 0xF7;
  const CoresBusy cores;
  for (auto _ : state) {
    // Starting from 0xF7, the first pass writes 0xF5 and waits for 0, the second writes 0xF7 and
    // waits for 0x20.
    out ^= 0x02;
    cable.WritePort(korvane::kDataPort, out);
    const uint16_t awaited = (out & 0x02) ? 0x20 : 0;  // handshake-in follows clock-out
    while ((cable.ReadPort(korvane::kStatusPort) & 0x20) != awaited) {
    }
  }
  state.SetItemsProcessed(state.iterations());
  state.counters["cores_busy"] = cores.Get();
}
// Timed by the wall clock, since part of each round trip is spent on the other thread.
BENCHMARK(BM_CableRoundTrip)
    ->Arg(VirtualCable::kDefaultSpinPolls)
    ->Arg(0)
    ->ArgName("spin")
    ->UseRealTime();

template <bool kRead>
void MemoryTransfer(benchmark::State& state, uint32_t spinPolls) {
  SimConsole console(SimConsole::Options{.spinPolls = spinPolls});
  CLptLink link(console.Port());
  const auto count = static_cast<uint32_t>(state.range(0));
  std::vector<uint8_t> buffer(count + 4);
  std::mt19937 rng(1);
  for (auto& b : buffer) b = static_cast<uint8_t>(rng());
  const VirtualCable& cable = console.Cable();
  // Taken after the link is built, so only accesses from here on count towards port_ops_per_byte.
  const uint64_t opsBefore = cable.StatusReads() + cable.DataWrites();
  const CoresBusy cores;
  for (auto _ : state) {
    if (kRead) {
      // The second address is the last byte's: 65536 bytes run from 0x100000 to 0x10FFFF.
      link.ReadMemory(0x100000, 0x100000 + count - 1, buffer.data());
    } else {
      link.WriteMemory(0x100000, 0x100000 + count - 1, buffer.data());
    }
    link.Reset();
  }
  const double bytes = static_cast<double>(state.iterations()) * count;
  state.SetBytesProcessed(static_cast<int64_t>(bytes));
  state.counters["port_ops_per_byte"] =
      static_cast<double>(cable.StatusReads() + cable.DataWrites() - opsBefore) / bytes;
  state.counters["cores_busy"] = cores.Get();
}

// The console's end blocks at once instead of polling first.
void BM_ReadMemoryBlocking(benchmark::State& state) {
  MemoryTransfer<true>(state, 0);
}
BENCHMARK(BM_ReadMemoryBlocking)->Arg(65536)->UseRealTime()->Unit(benchmark::kMillisecond);

// The fixed seed gives the same bytes on each call, so both CRC benchmarks hash the same data.
std::vector<uint8_t> Block(size_t size) {
  std::vector<uint8_t> block(size);
  std::mt19937 rng(2);
  for (auto& b : block) b = static_cast<uint8_t>(rng());
  return block;
}

void BM_Crc32(benchmark::State& state) {
  const std::vector<uint8_t> block = Block(static_cast<size_t>(state.range(0)));
  // Crc32 takes the index of the last byte where zlib takes a length: 1048575 against 1048576 for
  // a 1 MiB block.
  const auto last = static_cast<int32_t>(block.size()) - 1;
  // Checked once outside the timed loop; after SkipWithError the loop runs no iterations, so a
  // wrong checksum yields no speed figure.
  if (Crc32(0, block.data(), last) != crc32(0, block.data(), static_cast<uInt>(block.size()))) {
    state.SkipWithError("Crc32 differs from zlib's crc32");
  }
  for (auto _ : state) benchmark::DoNotOptimize(Crc32(0, block.data(), last));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}

void BM_ZlibCrc32(benchmark::State& state) {
  const std::vector<uint8_t> block = Block(static_cast<size_t>(state.range(0)));
  for (auto _ : state) {
    benchmark::DoNotOptimize(crc32(0, block.data(), static_cast<uInt>(block.size())));
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}
BENCHMARK(BM_Crc32)->Arg(1 << 20);
BENCHMARK(BM_ZlibCrc32)->Arg(1 << 20);

}  // namespace
