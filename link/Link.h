#pragma once

#include <csignal>
#include <cstdint>
#include <initializer_list>

// The PC side of the four-wire cable protocol. Subclasses bind the line model to
// hardware by implementing ReadLines and WriteLines; everything above the lines lives here.
//
// m_in and m_out hold the console's and the PC's lines, a line's bit (link/Cable.h) set
// while it is active.
class CLink {
 public:
  // Thrown by value; carries nothing but its value.
  enum LinkException {
    LINK_DATA_ERROR = 0,  // a received parity bit does not match its byte
    LINK_TIMEOUT = 1,     // an awaited change of handshake-in did not come within 500 ms
  };

  // Thrown when the stop flag (StopWhen) is found set at a change of clock-out: the
  // transaction is abandoned there, and the console needs its quiet time as after any failure.
  struct Stopped {};

  // Why the latest LINK_TIMEOUT came: the console did not answer in time, or the PC itself
  // was held up (a stopped or descheduled process) for longer than the console or the PC's
  // own time-out allows, so that the console's answer, if any, could not count.
  enum class TimeoutCause { Console, PcPaused };

  // Told as bytes of a transaction cross the cable. Optional; the window uses none.
  class ProgressObserver {
   public:
    virtual ~ProgressObserver() = default;
    // done and total count every byte of the transaction: command, payload and reply.
    virtual void OnProgress(uint64_t done, uint64_t total) = 0;
  };

  static constexpr uint32_t kTimeoutMs = 500;
  // The lines carry no framing: after a failed transaction the console returns to its
  // start only once clock-out has been quiet this long. The simulated console keeps the
  // same time.
  static constexpr uint32_t kQuietTimeMs = 600;
  // Slack for the tick's precision and the console's own reaction, on both sides of the
  // quiet time: the PC gives up on a transaction after a pause of its own of more than
  // kQuietTimeMs - kQuietMarginMs, and after a failure begins the next one only once
  // kQuietTimeMs + kQuietMarginMs have passed.
  static constexpr uint32_t kQuietMarginMs = 50;
  static_assert(kQuietTimeMs - kQuietMarginMs > kTimeoutMs,
                "a console answering just in time must not look like a pause of the PC");
  // A poke or peek count travels as one byte.
  static constexpr uint32_t kMaxCount = 255;

  CLink() = default;
  virtual ~CLink() = default;
  CLink(const CLink&) = delete;
  CLink& operator=(const CLink&) = delete;

  // Returns the lines to idle. This base version only forgets the line state.
  virtual void Reset();

  // Commands. Each is one transaction; each may throw LinkException. Ranges are
  // inclusive; a block's length N = end - start + 1 is taken modulo 2^32, exactly as the
  // console computes it, and everything derived from it in 64 bits.
  // buffer needs N + 4 bytes: the data, then the console's CRC-32.
  void ReadMemory(uint32_t start, uint32_t end, uint8_t* buffer);
  // data holds N bytes (room for at least 4), sent straight from there; its first four
  // bytes receive the console's CRC-32 of what it received.
  void WriteMemory(uint32_t start, uint32_t end, uint8_t* data);
  void Execute(uint32_t address);
  // count is 0 to kMaxCount; a larger one throws std::length_error before anything is
  // sent, as its frame cannot carry it.
  void Poke(uint32_t address, uint32_t count, const uint8_t* bytes);
  void Peek(uint32_t address, uint32_t count, uint8_t* out);

  // One transaction: the code and payload out, then the reply in when replyLength > 0.
  void Transact(uint8_t code, uint64_t payloadLength, const uint8_t* payload, uint64_t replyLength,
                uint8_t* reply);

  // Bit-level transfer, most significant bit first, each bit one handshake.
  void SendByte(uint8_t value, bool withParity);
  uint8_t ReceiveByte();
  void Turnaround();
  void WaitAck();

  // After a command that failed: returns once the lines have been quiet long enough for
  // the console to be back at its start (kQuietTimeMs and the margin since the PC's last
  // change of clock-out, or the console's latest answer if it came later); at once
  // otherwise. Every command begins with it; a program that ends
  // after a failure calls it last, so that the next program finds the console at its
  // start.
  void AwaitQuiet();

  void SetProgressObserver(ProgressObserver* observer) { m_progress = observer; }

  // A flag (a signal handler's) that ends a transaction under way at its next change of
  // clock-out with Stopped, and keeps a new one from starting; null for none.
  void StopWhen(const volatile std::sig_atomic_t* flag) { m_stop = flag; }
  // True when a command failed and the quiet time has not been kept since.
  bool QuietPending() const { return m_failed; }
  // Another run may have left the console inside a frame (it was killed, or its end is not
  // known): the next command, or AwaitQuiet, keeps the quiet time first, counted as if the
  // lines had been quiet for quietForMs already.
  void AssumeMidFrame(uint32_t quietForMs = 0);

  TimeoutCause LastTimeoutCause() const { return m_timeoutCause; }
  // For TimeoutCause::PcPaused: how long the PC was away, in milliseconds.
  uint32_t PcPauseMs() const { return m_pcPauseMs; }

 protected:
  virtual void ReadLines() = 0;
  virtual void WriteLines() = 0;
  // The millisecond clock the time-outs are measured on; tests drive their own.
  virtual uint32_t TickCount();
  virtual void SleepMs(uint32_t milliseconds);

  // True while a handshake wait is in progress and has run past its time: a
  // ReadLines that cannot settle on a value gives up when it sees this, leaving m_in as
  // it was. Always false outside a wait.
  bool WaitOverdue();
  // For a Reset that takes clock-out from active to inactive: the console counts that
  // change too when it waits for quiet.
  void NoteClockChange();

  uint8_t m_in = 0;
  uint8_t m_out = 0;

 private:
  struct Piece {
    const uint8_t* data;
    uint64_t length;
  };
  void Run(uint8_t code, std::initializer_list<Piece> payload, uint64_t replyLength,
           uint8_t* reply);
  void AwaitHandshakeChange(uint8_t reference, uint32_t start);
  // Toggles clock-out and writes the lines; returns the tick of the change.
  uint32_t ChangeClock();

  ProgressObserver* m_progress = nullptr;
  uint32_t m_lastChange = 0;  // tick of the PC's latest change of clock-out
  bool m_failed = false;      // the latest command ended in an exception
  bool m_inTransaction = false;
  bool m_changedInTransaction = false;
  uint32_t m_lastHandshakeChange = 0;  // tick of the latest change of handshake-in seen
  const volatile std::sig_atomic_t* m_stop = nullptr;
  TimeoutCause m_timeoutCause = TimeoutCause::Console;
  uint32_t m_pcPauseMs = 0;
  [[noreturn]] void PcPaused(uint32_t ms);

  // A wait on the lines with a limit, open for as long as it lives: WaitOverdue asks the
  // open one, and there is none outside a wait, whatever path left it.
  class ScopedWait {
   public:
    ScopedWait(CLink& link, uint32_t start, uint32_t limit);
    ~ScopedWait() { m_link.m_wait = nullptr; }
    ScopedWait(const ScopedWait&) = delete;
    ScopedWait& operator=(const ScopedWait&) = delete;

    // Before each sample: what the previous one saw is forgotten.
    void NewSample(uint32_t now) {
      unsettled = false;
      lastLook = now;
      lookGap = 0;
    }

    const uint32_t start;
    const uint32_t limit;
    bool unsettled = false;  // the latest sample gave up on a status that did not settle
    uint32_t lastLook;       // the tick of the PC's latest look at the clock
    uint32_t lookGap = 0;    // the longest time between two looks in the latest sample

   private:
    CLink& m_link;
  };
  ScopedWait* m_wait = nullptr;
};
