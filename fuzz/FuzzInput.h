#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace korvane::fuzz {

// Reads a fuzz input from the front; once it is used up every read gives 0, so any input,
// however short, is a complete run.
class FuzzInput {
 public:
  FuzzInput(const uint8_t* data, size_t size) : m_data(data), m_size(size) {}

  bool Empty() const { return m_at >= m_size; }
  uint8_t Byte() { return m_at < m_size ? m_data[m_at++] : 0; }
  uint16_t Word() { return static_cast<uint16_t>(Byte() << 8 | Byte()); }
  uint32_t Long() { return static_cast<uint32_t>(Word()) << 16 | Word(); }
  // Splits off the next n bytes (fewer if the input ends sooner) as an input of their own.
  FuzzInput Take(size_t n) {
    const size_t count = m_size - m_at < n ? m_size - m_at : n;
    FuzzInput part(m_data + m_at, count);
    m_at += count;
    return part;
  }
  // What is left, as an input of its own.
  FuzzInput Rest() { return Take(m_size - m_at); }

 private:
  const uint8_t* m_data;
  size_t m_size;
  size_t m_at = 0;
};

// A broken property: says which, and aborts, so that libFuzzer keeps the input and a replay
// test fails.
[[noreturn]] inline void Fail(const char* what) {
  std::fprintf(stderr, "fuzz check failed: %s\n", what);
  std::abort();
}

inline void Check(bool ok, const char* what) {
  if (!ok) Fail(what);
}

}  // namespace korvane::fuzz
