#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "link/LptLink.h"
#include "ops/Operations.h"

namespace korvane::testing {

// One shared log, so that a test sees resets, messages and the busy box in their order.
using Events = std::vector<std::string>;

// How RecordingUi logs a message.
inline std::string Shown(const Message& m) {
  return std::string("show:") + m.text;
}

class CountingLink final : public CLptLink {
 public:
  CountingLink(PortIo& port, Events& events) : CLptLink(port), m_events(events) {}
  void Reset() override {
    m_events.push_back("reset");
    CLptLink::Reset();
  }

 private:
  Events& m_events;
};

// Does what the window's front end does, and writes it down.
class RecordingUi final : public OperatorUi {
 public:
  RecordingUi(CLink& link, Events& events) : m_link(link), m_events(events) {}
  void Show(const Message& message) override {
    // Built in place: gcc 12 (mingw, -O2) warns falsely (-Warray-bounds) about moving a
    // short string into the vector here.
    m_events.emplace_back("show:").append(message.text);
  }
  void ReportLinkFailure(CLink::LinkException e) override {
    m_events.push_back(e == CLink::LINK_TIMEOUT ? "failure:timeout" : "failure:data");
    m_link.Reset();
    Show(MessageOf(e));
  }
  void BeginLongTransfer(uint64_t bytes) override {
    m_events.push_back("begin:" + std::to_string(bytes));
  }
  void EndLongTransfer() override { m_events.push_back("end"); }
  void ReportVerifyDifference(uint32_t address) override {
    char text[32];
    std::snprintf(text, sizeof text, "difference:%08X", static_cast<unsigned>(address));
    m_events.push_back(text);
  }

 private:
  CLink& m_link;
  Events& m_events;
};

}  // namespace korvane::testing
