#pragma once

#include <cstdint>

// The PC side of the four-wire cable protocol. Subclasses bind the line model to
// hardware by implementing ReadLines and WriteLines; everything above the lines lives here.
//
// m_in  bit 0x10: data-in active, bit 0x20: handshake-in active.
// m_out bit 0x01: data-out active, bit 0x02: clock-out active.
class CLink {
 public:
  // Thrown by value; carries nothing but its value.
  enum LinkException {
    LINK_DATA_ERROR = 0,  // a received parity bit does not match its byte
    LINK_TIMEOUT = 1,     // an awaited change of handshake-in did not come within 500 ms
  };

  // Told as bytes of a transaction cross the cable. Optional; the window uses none.
  class ProgressObserver {
   public:
    virtual ~ProgressObserver() = default;
    // done and total count every byte of the transaction: command, payload and reply.
    virtual void OnProgress(uint64_t done, uint64_t total) = 0;
  };

  static constexpr uint32_t kTimeoutMs = 500;

  CLink() = default;
  virtual ~CLink() = default;
  CLink(const CLink&) = delete;
  CLink& operator=(const CLink&) = delete;

  // Returns the lines to idle. This base version only forgets the line state.
  virtual void Reset();

  // Commands. Each is one transaction; each may throw LinkException. Ranges are
  // inclusive and lengths are computed modulo 2^32, exactly as they go on the wire.
  // buffer needs end - start + 5 bytes: the data, then the console's CRC-32.
  void ReadMemory(uint32_t start, uint32_t end, uint8_t* buffer);
  // data holds end - start + 1 bytes (room for at least 4); its first four bytes
  // receive the console's CRC-32 of what it received.
  void WriteMemory(uint32_t start, uint32_t end, uint8_t* data);
  void Execute(uint32_t address);
  void Poke(uint32_t address, uint32_t count, const uint8_t* bytes);
  void Peek(uint32_t address, uint32_t count, uint8_t* out);

  // One transaction: the code and payload out, then the reply in when replyLength > 0.
  void Transact(uint8_t code, uint32_t payloadLength, const uint8_t* payload, uint32_t replyLength,
                uint8_t* reply);

  // Bit-level transfer, most significant bit first, each bit one handshake.
  void SendByte(uint8_t value, bool withParity);
  uint8_t ReceiveByte();
  void Turnaround();
  void WaitAck();

  void SetProgressObserver(ProgressObserver* observer) { m_progress = observer; }

 protected:
  virtual void ReadLines() = 0;
  virtual void WriteLines() = 0;
  // The millisecond clock the time-outs are measured on; tests drive their own.
  virtual uint32_t TickCount();

  uint8_t m_in = 0;
  uint8_t m_out = 0;

 private:
  void AwaitHandshakeChange(uint8_t reference, uint32_t start);
  void ToggleClock() { m_out ^= 0x02; }

  ProgressObserver* m_progress = nullptr;
};
