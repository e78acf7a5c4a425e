// The simulated console with both of its threads on one processor, as on a one-core PC or
// under `taskset -c N`: a console that polls for the PC's next change there keeps the PC
// from making it. This program also runs the fault table (FaultsTest.cpp) pinned.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "tests/support/SimTestSupport.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <sched.h>
#endif

namespace {

using korvane::SimConsole;

// Pins the process to the first processor it may use: every thread started afterwards, the
// consoles' included, shares that one.
bool PinToOneCpu() {
#ifdef _WIN32
  DWORD_PTR process = 0;
  DWORD_PTR system = 0;
  if (!GetProcessAffinityMask(GetCurrentProcess(), &process, &system) || process == 0) return false;
  return SetProcessAffinityMask(GetCurrentProcess(), process & (~process + 1)) != 0;
#else
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) != 0) return false;
  for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
    if (!CPU_ISSET(cpu, &set)) continue;
    CPU_ZERO(&set);
    CPU_SET(cpu, &set);
    return sched_setaffinity(0, sizeof set, &set) == 0;
  }
  return false;
#endif
}

int CpusAllowed() {
#ifdef _WIN32
  DWORD_PTR process = 0;
  DWORD_PTR system = 0;
  if (!GetProcessAffinityMask(GetCurrentProcess(), &process, &system)) return -1;
  int n = 0;
  for (; process != 0; process &= process - 1) ++n;
  return n;
#else
  cpu_set_t set;
  CPU_ZERO(&set);
  return sched_getaffinity(0, sizeof set, &set) == 0 ? CPU_COUNT(&set) : -1;
#endif
}

class OneCpu : public ::testing::Environment {
 public:
  void SetUp() override { ASSERT_TRUE(PinToOneCpu()) << "cannot pin the process to one CPU"; }
};
const auto* const kOneCpu = ::testing::AddGlobalTestEnvironment(new OneCpu);

class OneCpuTransfer : public ::testing::Test, protected simtest::LinkFixture {};

// 64 KiB each way took minutes before the console gave the processor away; the ctest time
// limit (60 s) is what fails here.
TEST_F(OneCpuTransfer, A64KiBDownloadAndUploadEnd) {
  ASSERT_EQ(CpusAllowed(), 1);
  constexpr uint32_t kCount = 0x10000;
  std::vector<uint8_t> buffer(kCount + 4);
  link.ReadMemory(0, kCount - 1, buffer.data());
  link.Reset();
  buffer.resize(kCount);
  EXPECT_EQ(buffer, simtest::InitialBytes(0, kCount));

  const std::vector<uint8_t> bytes = simtest::RandomBytes(kCount, 18);
  buffer = bytes;
  buffer.resize(kCount + 4);
  link.WriteMemory(0x200000, 0x200000 + kCount - 1, buffer.data());
  link.Reset();
  EXPECT_EQ(console.Read(0x200000, kCount), bytes);
}

}  // namespace
