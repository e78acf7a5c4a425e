// The link against a console that is nothing but a fuzz input: any status bytes at any
// timing. Only LinkExceptions may leave a command, every wait ends within its time-out
// (FuzzedCable), nothing is written outside the caller's buffer, and a command that returns
// has made exactly the changes of clock-out its transaction has.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "fuzz/FuzzInput.h"
#include "fuzz/FuzzedCable.h"

using korvane::fuzz::Check;
using korvane::fuzz::Fail;
using korvane::fuzz::FuzzedCable;
using korvane::fuzz::FuzzedLink;
using korvane::fuzz::FuzzInput;
using korvane::fuzz::GuardedBuffer;

namespace {

// Each command is kCommandBytes of the input: kind, address, length, a pause before it.
constexpr size_t kCommandBytes = 8;
constexpr uint32_t kMaxBlock = 600;

// Changes of clock-out in a whole transaction: nine for each byte sent, and when a reply
// comes, nine for each byte received plus the turnaround.
uint64_t ChangesOf(uint64_t sent, uint64_t received) {
  return 9 * sent + (received == 0 ? 0 : 9 * received + 1);
}

// What a command's transaction carries, in bytes each way.
struct Traffic {
  uint64_t sent = 0;
  uint64_t received = 0;
};

// Runs a call that writes into buffer, and checks the guards however the call ends.
template <typename Call>
void Into(GuardedBuffer& buffer, Call&& call) {
  try {
    call();
  } catch (...) {
    buffer.CheckGuards();
    throw;
  }
  buffer.CheckGuards();
}

Traffic RunCommand(FuzzedLink& link, FuzzInput& command) {
  const uint8_t kind = command.Byte() % 5;
  const uint32_t address = command.Long();
  const uint32_t length = command.Word() % kMaxBlock;
  switch (kind) {
    case 0: {  // ReadMemory of length + 1 bytes, then the CRC
      GuardedBuffer buffer(length + 5);
      Into(buffer, [&] { link.ReadMemory(address, address + length, buffer.Data()); });
      return {9, length + 5};
    }
    case 1: {  // WriteMemory of length bytes (none: end = start - 1), room for the CRC
      GuardedBuffer buffer(length < 4 ? 4 : length, 0x5A);
      Into(buffer, [&] { link.WriteMemory(address, address + length - 1, buffer.Data()); });
      return {9 + uint64_t{length}, 4};
    }
    case 2:
      link.Execute(address);
      return {5, 0};
    case 3: {  // Poke of 1 to 255 bytes
      const uint32_t count = length % 255 + 1;
      GuardedBuffer bytes(count, 0x3C);
      Into(bytes, [&] { link.Poke(address, count, bytes.Data()); });
      return {6 + uint64_t{count}, 0};
    }
    default: {  // Peek of 1 to 255 bytes
      const uint32_t count = length % 255 + 1;
      GuardedBuffer out(count);
      Into(out, [&] { link.Peek(address, count, out.Data()); });
      return {6, count};
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzInput input(data, size);
  const unsigned commands = input.Byte() % 4 + 1;
  FuzzInput program = input.Take(commands * kCommandBytes);
  FuzzedCable cable(input.Rest());
  FuzzedLink link(cable);

  for (unsigned i = 0; i < commands; ++i) {
    FuzzInput command = program.Take(kCommandBytes);
    const uint8_t pause = command.Byte();
    cable.Pass(uint64_t{pause} * 4000);  // up to a second between commands
    const uint64_t changesBefore = cable.ClockChanges();
    try {
      const Traffic t = RunCommand(link, command);
      Check(cable.ClockChanges() - changesBefore == ChangesOf(t.sent, t.received),
            "a command returned without all the changes of its transaction");
    } catch (CLink::LinkException e) {
      if (e == CLink::LINK_TIMEOUT) {
        // Exactly 500 ms is still in time; the tick count's whole milliseconds allow one less.
        Check(cable.SinceLastWriteUs() >= (CLink::kTimeoutMs - 1) * 1000ull,
              "a time-out before 500 ms had passed");
      } else {
        Check(e == CLink::LINK_DATA_ERROR, "a LinkException of no known value");
      }
    } catch (...) {
      Fail("an exception other than a LinkException left the link");
    }
    link.Reset();
  }
  return 0;
}
