#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

// How the last run on a port ended, kept for the next run: the cable carries no framing,
// so a run that was killed in the middle of a frame (SIGKILL, a crash, a power cut) leaves
// the console waiting for the rest of it, and only the quiet time brings it back. A run
// reads the record before its first command, marks it "running" and, at its end, "clean"
// (the console at its start) or "unclean" with the time. The record is locked (flock) for
// as long as the run holds it.
//
// One small file a port, in a folder of the user's own, mode 0700: $XDG_RUNTIME_DIR/korvane
// when that is set, else /tmp/korvane-<uid>. A folder that is not the user's, or is open to
// others, or a record that is a symbolic link, another's file or no regular file, is not
// used: the run then knows nothing, and keeps the quiet time.
namespace korvane {

class PortRecord {
 public:
  // How the last run ended: clean, or not with quietForMs the time since its end when that
  // is known (an unclean end recorded with its time); nothing known reads as unclean, 0.
  struct LastEnd {
    bool clean = false;
    uint32_t quietForMs = 0;
  };

  // The record of the port named key (a device path; another name for the same device
  // shares it), locked for this run. Null, with why set, when none can be kept.
  static std::unique_ptr<PortRecord> Open(const std::string& key, std::string& why);
  virtual ~PortRecord() = default;

  // As read when opened.
  virtual LastEnd Last() const = 0;
  // Before the first command: an end not recorded means the run was cut short.
  virtual void Started() = 0;
  virtual void Ended(bool clean) = 0;
};

// The folder the records go in (not created).
std::string PortRecordFolder();

}  // namespace korvane
