// The operations over a link whose console is the fuzz input (FuzzedCable), on real files in
// a private temporary folder: every outcome is reported to the operator exactly once and as
// what it is, the link is left reset, a download lands whole or leaves what was there, and
// no temporary file stays behind.
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "fuzz/FuzzInput.h"
#include "fuzz/FuzzedCable.h"
#include "link/Cable.h"
#include "ops/Operations.h"

namespace fs = std::filesystem;
using korvane::Message;
using korvane::Operations;
using korvane::Outcome;
namespace cable = korvane::cable;
using korvane::fuzz::Check;
using korvane::fuzz::Fail;
using korvane::fuzz::FuzzedCable;
using korvane::fuzz::FuzzedLink;
using korvane::fuzz::FuzzInput;

namespace {

// Each operation is kOperationBytes of the input: pause, kind, file, flags, address, length.
constexpr size_t kOperationBytes = 10;
constexpr uint32_t kMaxBlock = 600;
const std::vector<uint8_t> kOld = {'O', 'L', 'D'};

// What the operator was told during one operation.
class Recorder final : public korvane::OperatorUi {
 public:
  explicit Recorder(CLink& link) : m_link(link) {}
  void Show(const Message& message) override { shown.push_back(&message); }
  void ReportLinkFailure(CLink::LinkException e) override {
    failures.push_back(e);
    m_link.Reset();
  }
  void BeginLongTransfer(uint64_t) override { ++begun; }
  void EndLongTransfer() override { ++ended; }
  void ReportVerifyDifference(uint32_t) override { ++differences; }

  size_t Reports() const { return shown.size() + failures.size() + differences; }
  bool Showed(const Message& m) const {
    return shown.size() == 1 && failures.empty() && differences == 0 && shown[0] == &m;
  }

  std::vector<const Message*> shown;
  std::vector<CLink::LinkException> failures;
  int begun = 0;
  int ended = 0;
  int differences = 0;

 private:
  CLink& m_link;
};

// A fresh folder with the files the operations are pointed at; removed with all in it.
class Folder {
 public:
  Folder() {
    std::string pattern = (fs::temp_directory_path() / "korvane-fuzz-XXXXXX").string();
    Check(::mkdtemp(pattern.data()) != nullptr, "mkdtemp");
    m_path = pattern;
    Write("existing.bin", kOld);
    Write("target.bin", kOld);
    Write("empty.bin", {});
    fs::create_directory(m_path / "dir");
    fs::create_symlink("target.bin", m_path / "link.bin");
    Check(::mkfifo((m_path / "fifo").c_str(), 0600) == 0, "mkfifo");
  }
  ~Folder() {
    std::error_code ignored;
    fs::remove_all(m_path, ignored);
  }
  Folder(const Folder&) = delete;
  Folder& operator=(const Folder&) = delete;

  std::string operator/(const std::string& name) const { return (m_path / name).string(); }
  void Write(const std::string& name, const std::vector<uint8_t>& bytes) const {
    std::ofstream out(m_path / name, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
    Check(static_cast<bool>(out), "writing a fixture file");
  }
  // A regular file's bytes (through a symbolic link); nothing for anything else, which is
  // never opened: a FIFO would wait for a writer.
  std::optional<std::vector<uint8_t>> Read(const std::string& name) const {
    std::error_code error;
    if (!fs::is_regular_file(m_path / name, error)) return std::nullopt;
    std::ifstream in(m_path / name, std::ios::binary);
    if (!in) return std::nullopt;
    return std::vector<uint8_t>{std::istreambuf_iterator<char>(in),
                                std::istreambuf_iterator<char>()};
  }
  std::set<std::string> Names() const {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(m_path)) names.insert(entry.path().filename());
    return names;
  }

 private:
  fs::path m_path;
};

// Where a download goes, and where an upload comes from.
const char* const kDownloadNames[] = {"new.bin", "existing.bin",   "link.bin",
                                      "dir",     "nofolder/x.bin", "fifo"};
const char* const kUploadNames[] = {"upload.bin", "empty.bin", "missing.bin", "dir", "fifo"};

// The bytes an upload of length bytes sends (make_seeds.py knows them too).
std::vector<uint8_t> UploadBytes(uint32_t length) {
  std::vector<uint8_t> bytes(length);
  for (uint32_t i = 0; i < length; ++i) bytes[i] = static_cast<uint8_t>(0x5A + 0x1F * i);
  return bytes;
}

bool Is(const Message* m, std::initializer_list<const Message*> any) {
  return std::find(any.begin(), any.end(), m) != any.end();
}

// Every outcome but Ok is told exactly once, by the report that belongs to it.
void CheckReported(Outcome outcome, const Recorder& ui, bool execute) {
  using namespace korvane;
  switch (outcome) {
    case Outcome::Ok:
      Check(execute ? ui.Showed(kExecuteSent) : ui.Reports() == 0,
            "a successful operation told the operator something else");
      return;
    case Outcome::Timeout:
    case Outcome::DataError: {
      const auto e = outcome == Outcome::Timeout ? CLink::LINK_TIMEOUT : CLink::LINK_DATA_ERROR;
      Check(
          ui.failures.size() == 1 && ui.failures[0] == e && ui.shown.empty() && ui.differences == 0,
          "a link failure not reported once as itself");
      return;
    }
    default:
      break;
  }
  Check(ui.Reports() == 1, "an operation that failed told the operator not exactly once");
  if (ui.differences == 1) {
    Check(outcome == Outcome::CrcMismatch, "a verify difference with another outcome");
    return;
  }
  Check(ui.shown.size() == 1, "an operation that failed showed no message");
  const Message* m = ui.shown[0];
  bool fits = false;
  switch (outcome) {
    case Outcome::Refused:
      fits = Is(m, {&kEndBelowStart, &kOddAddress});
      break;
    case Outcome::CrcMismatch:
      fits = Is(m, {&kDownloadCrcError, &kUploadCrcError, &kVerifyCrcError});
      break;
    case Outcome::FileError:
      fits = Is(m, {&kCannotWrite, &kFileNotFound, &kCannotRead});
      break;
    case Outcome::TooLarge:
      fits = Is(m, {&kBlockTooLarge, &kRangeTooLarge, &kFileTooLarge});
      break;
    default:
      break;
  }
  Check(fits, "an operation that failed showed a message that does not fit its outcome");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzInput input(data, size);
  const unsigned operations = input.Byte() % 4 + 1;
  FuzzInput program = input.Take(operations * kOperationBytes);
  FuzzedCable cable(input.Rest());
  FuzzedLink link(cable);
  Folder folder;
  std::set<std::string> names = folder.Names();

  for (unsigned i = 0; i < operations; ++i) {
    FuzzInput op = program.Take(kOperationBytes);
    cable.Pass(uint64_t{op.Byte()} * 4000);
    const uint8_t kind = op.Byte() % 5;
    const uint8_t file = op.Byte();
    const uint8_t flags = op.Byte();
    const uint32_t address = op.Long();
    const uint32_t length = op.Word() % kMaxBlock;
    const int width = flags % 3;

    Recorder ui(link);
    Operations ops(link, ui);
    // A range of gigabytes is refused as too large to hold, not allocated.
    ops.SetBlockLimit(1 << 20);
    const uint64_t changesBefore = cable.ClockChanges();
    Outcome outcome = Outcome::Ok;
    if (kind == 0) {
      const std::string name = kDownloadNames[file % std::size(kDownloadNames)];
      // The file the name leads to, and what it held.
      const std::string held = name == "link.bin" ? "target.bin" : name;
      const bool fifo = name == "fifo";
      const auto before = folder.Read(held);
      // flags bit 2: an end below the start (where there is room below it).
      // Bit 4: a range of a quarter of the address space, or of all of it (end = start - 1).
      uint32_t end = address + length;
      if ((flags & 4) && address > 0) end = address - 1 - length % address;
      if (flags & 16) end = (flags & 32) ? address - 1 : address + 0x40000000u + length;
      outcome = ops.Download(address, end, folder / name);
      const auto after = folder.Read(held);
      if (outcome == Outcome::Ok && !fifo) {
        // Exactly the bytes that crossed the cable, the CRC not among them.
        const uint64_t count = uint64_t{end - address} + 1;
        std::vector<uint8_t> data = cable.Previous().Reply(9, count + 4);
        data.resize(count);
        Check(after == data, "a download that did not write exactly the bytes received");
        names.insert(held);
      } else if (outcome != Outcome::Ok) {
        Check(after == before, "a failed download changed the file");
      }
    } else if (kind == 1) {
      const std::string name = kUploadNames[file % std::size(kUploadNames)];
      const std::vector<uint8_t> bytes = UploadBytes(length);
      if (name == "upload.bin") {
        folder.Write(name, bytes);
        names.insert(name);
      }
      const bool verify = (flags & 8) != 0;
      outcome = ops.Upload(address, folder / name, verify);
      if (name == "upload.bin") {
        Check(folder.Read(name) == bytes, "an upload changed its file");
        if (outcome == Outcome::Ok && !verify) {
          std::vector<uint8_t> frame = {cable::kWriteMemory};
          for (const uint32_t a : {address, address + length - 1}) {
            for (int shift = 24; shift >= 0; shift -= 8)
              frame.push_back(static_cast<uint8_t>(a >> shift));
          }
          frame.insert(frame.end(), bytes.begin(), bytes.end());
          Check(cable.Previous().Sent(frame.size()) == frame,
                "an upload sent other bytes than the file's");
        }
      }
    } else if (kind == 2) {
      outcome = ops.Execute(address);
    } else if (kind == 3) {
      outcome = ops.Poke(address, address * 0x9E3779B1u, width);
    } else {
      uint32_t result = 0xDEADBEEF;
      outcome = ops.Peek(address, width, &result);
      if (outcome != Outcome::Ok) Check(result == 0xDEADBEEF, "a failed peek changed the result");
      if (outcome == Outcome::Ok) {
        const uint32_t count = korvane::ByteCount(width);
        uint32_t wire = 0;
        for (const uint8_t b : cable.Previous().Reply(6, count)) wire = wire << 8 | b;
        Check(result == wire << (8 * (4 - count)),
              "a peek's result is not the bytes received, first byte leftmost");
      }
    }

    CheckReported(outcome, ui, kind == 2);
    Check(ui.begun == ui.ended && ui.begun <= 1, "the busy box not ended exactly as begun");
    Check(cable.AtRest(), "an operation left the link without a reset");
    if (outcome == Outcome::Refused) {
      Check(cable.ClockChanges() == changesBefore, "a refused operation sent something");
    }
    Check(folder.Names() == names, "a file left behind, or one that vanished");
  }
  return 0;
}
