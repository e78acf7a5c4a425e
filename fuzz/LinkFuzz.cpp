// The link against a console that is nothing but a fuzz input: any status bytes at any
// timing. Only LinkExceptions may leave a command, every wait ends within its time-out
// (FuzzedCable), nothing is written outside the caller's buffer, and a command that returns
// has made exactly the changes of clock-out its transaction has.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <vector>

#include "fuzz/FuzzInput.h"
#include "fuzz/FuzzedCable.h"
#include "link/Cable.h"

namespace cable = korvane::cable;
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

// A command's frame: code, then the address fields and bytes it carries.
std::vector<uint8_t> Frame(uint8_t code, std::initializer_list<uint32_t> words,
                           const uint8_t* tail = nullptr, size_t tailLength = 0,
                           std::optional<uint8_t> count = std::nullopt) {
  std::vector<uint8_t> frame{code};
  for (const uint32_t w : words) {
    for (int shift = 24; shift >= 0; shift -= 8) frame.push_back(static_cast<uint8_t>(w >> shift));
  }
  if (count) frame.push_back(*count);
  frame.insert(frame.end(), tail, tail + tailLength);
  return frame;
}

bool Holds(GuardedBuffer& buffer, const std::vector<uint8_t>& bytes) {
  return buffer.Size() == bytes.size() && std::equal(bytes.begin(), bytes.end(), buffer.Data());
}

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

// Runs a call whose reply lands in buffer (filled with fill) after `sent` bytes. If it
// fails, the buffer holds the reply bytes the link acknowledged and is otherwise as it was.
template <typename Call>
void IntoReply(const FuzzedCable& cable, GuardedBuffer& buffer, uint8_t fill, uint64_t sent,
               Call&& call) {
  try {
    Into(buffer, call);
  } catch (CLink::LinkException) {
    const std::vector<uint8_t> stored = cable.Current().Acknowledged(sent);
    const size_t n = std::min(stored.size(), buffer.Size());
    Check(std::equal(stored.begin(), stored.begin() + n, buffer.Data()),
          "a failed command left other bytes than those received");
    Check(std::all_of(buffer.Data() + n, buffer.Data() + buffer.Size(),
                      [fill](uint8_t b) { return b == fill; }),
          "a failed command wrote past the bytes received");
    throw;
  }
}

// Runs one command. frame receives what it must send, before it is sent.
Traffic RunCommand(FuzzedLink& link, const FuzzedCable& cable, FuzzInput& command,
                   std::vector<uint8_t>& frame) {
  const uint8_t kind = command.Byte() % 5;
  const uint32_t address = command.Long();
  const uint32_t length = command.Word() % kMaxBlock;
  switch (kind) {
    case 0: {  // ReadMemory of length + 1 bytes, then the CRC
      GuardedBuffer buffer(length + 5);
      frame = Frame(cable::kReadMemory, {address, address + length});
      IntoReply(cable, buffer, GuardedBuffer::kFill, 9,
                [&] { link.ReadMemory(address, address + length, buffer.Data()); });
      Check(Holds(buffer, cable.Current().Reply(9, length + 5)),
            "ReadMemory returned bytes other than those on the wire");
      return {9, length + 5};
    }
    case 1: {  // WriteMemory of length bytes (none: end = start - 1), room for the CRC
      GuardedBuffer buffer(length < 4 ? 4 : length, 0x5A);
      frame = Frame(cable::kWriteMemory, {address, address + length - 1}, buffer.Data(), length);
      IntoReply(cable, buffer, 0x5A, 9 + uint64_t{length},
                [&] { link.WriteMemory(address, address + length - 1, buffer.Data()); });
      const std::vector<uint8_t> crc = cable.Current().Reply(9 + uint64_t{length}, 4);
      Check(std::equal(crc.begin(), crc.end(), buffer.Data()),
            "WriteMemory's CRC reply is not in the first four bytes of the buffer");
      Check(std::all_of(buffer.Data() + 4, buffer.Data() + buffer.Size(),
                        [](uint8_t b) { return b == 0x5A; }),
            "WriteMemory changed the caller's data past the CRC");
      return {9 + uint64_t{length}, 4};
    }
    case 2:
      frame = Frame(cable::kExecute, {address});
      link.Execute(address);
      return {5, 0};
    case 3: {  // Poke of 1 to 255 bytes
      const uint32_t count = length % 255 + 1;
      GuardedBuffer bytes(count, 0x3C);
      frame = Frame(cable::kPoke, {address}, bytes.Data(), count, static_cast<uint8_t>(count));
      Into(bytes, [&] { link.Poke(address, count, bytes.Data()); });
      return {6 + uint64_t{count}, 0};
    }
    default: {  // Peek of 1 to 255 bytes
      const uint32_t count = length % 255 + 1;
      GuardedBuffer out(count);
      frame = Frame(cable::kPeek, {address}, nullptr, 0, static_cast<uint8_t>(count));
      IntoReply(cable, out, GuardedBuffer::kFill, 6,
                [&] { link.Peek(address, count, out.Data()); });
      Check(Holds(out, cable.Current().Reply(6, count)),
            "Peek returned bytes other than those on the wire");
      return {6, count};
    }
  }
}

// What went out whole, a failure or not, is the start of the command's frame.
void CheckSent(const FuzzedCable& cable, const std::vector<uint8_t>& frame) {
  const std::vector<uint8_t> sent = cable.Current().Sent(frame.size());
  Check(std::equal(sent.begin(), sent.end(), frame.begin()), "the link sent another frame");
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
    std::vector<uint8_t> frame;
    try {
      const Traffic t = RunCommand(link, cable, command, frame);
      CheckSent(cable, frame);
      Check(cable.ClockChanges() - changesBefore == ChangesOf(t.sent, t.received),
            "a command returned without all the changes of its transaction");
    } catch (CLink::LinkException e) {
      CheckSent(cable, frame);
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
