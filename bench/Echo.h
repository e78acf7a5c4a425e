#pragma once

#include <atomic>
#include <cstdint>
#include <optional>
#include <thread>

#include "sim/VirtualCable.h"

// Answers every change of clock-out on a bare cable with one change of handshake-in, nothing
// else: the far end of the cable's own limit. Its thread starts with the constructing
// thread's affinity.
class Echo {
 public:
  explicit Echo(korvane::VirtualCable& cable,
                uint32_t spinPolls = korvane::VirtualCable::kDefaultSpinPolls)
      : m_cable(cable) {
    m_thread = std::thread([this, spinPolls] {
      uint32_t seen = 0;
      while (!m_stop.load()) {
        if (m_cable.AwaitChange(seen, std::nullopt, spinPolls) !=
            korvane::VirtualCable::WaitResult::kChanged) {
          continue;
        }
        const korvane::VirtualCable::Change latest = m_cable.LatestChange();
        seen = latest.count;
        m_cable.Answer({.handshakeIn = latest.clockActive});
      }
    });
  }
  ~Echo() {
    m_stop.store(true);
    m_cable.Wake();
    m_thread.join();
  }
  Echo(const Echo&) = delete;
  Echo& operator=(const Echo&) = delete;

 private:
  korvane::VirtualCable& m_cable;
  std::atomic<bool> m_stop{false};
  std::thread m_thread;
};
